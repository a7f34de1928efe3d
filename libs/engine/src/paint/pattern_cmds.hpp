// The session's pattern library and the commands on it: defining a pattern from the visible
// image, listing, renaming, deleting, reading and writing .pat files, pattern fill layers and the
// brush texture; and what every pattern user shares: finding a pattern for a key, binding a
// pattern overlay to its pattern, carrying a pattern into a document and reading a placement.
// Everything here runs on the session's thread but `read_pattern_file`, which may run anywhere.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "corvanthel_base/json.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_doc/effects.hpp"
#include "corvanthel_doc/pattern.hpp"
#include "corvanthel_engine/commands.hpp"
#include "corvanthel_engine/error.hpp"
#include "corvanthel_engine/param_decl.hpp"

namespace corvanthel_engine {

class Session;

namespace pattern_cmds {

namespace decls {
using namespace params;

inline constexpr Decl kPattern = typed("pattern", "id|name");
inline constexpr Decl kName = typed("name", "str");
inline constexpr Decl kRect =
    typed("rect", "[x0,y0,x1,y1]").opt().noted("(default: selection bounds, else the canvas)");
inline constexpr Decl kDefine[] = {kName.opt(), kRect};
inline constexpr std::string_view kDefineNote =
    R"(→ {"pattern":id} (added to the library; samples the visible composite))";
inline constexpr Decl kRename[] = {kPattern, kName};
inline constexpr Decl kDelete[] = {kPattern};
inline constexpr std::string_view kDeleteNote = "(library only; documents keep their copy)";
inline constexpr Decl kPath = typed("path", R"(".pat file")");
inline constexpr Decl kImport[] = {kPath};
inline constexpr Decl kPatterns =
    typed("patterns", "[id|name]").opt().noted("(default: the whole library)");
inline constexpr Decl kExport[] = {kPath, kPatterns};
// How a pattern is laid over the layer (`placement`).
inline constexpr Decl kScale = number("scale", 1, 1000, 100);
inline constexpr Decl kAngle = typed("angle", "deg", 0);
inline constexpr Decl kLink = flag("link", true);
inline constexpr Decl kPhase = typed("phase", "[x,y]").opt();
inline constexpr Decl kNewFillLayer[] = {
    kPattern.opt().otherwise("first library pattern"), kScale, kAngle, kLink, kPhase,
};
inline constexpr Decl kTextureScale = number("scale", 1, 1000).opt();
inline constexpr Decl kTextureEnabled = flag("enabled", true);
inline constexpr Decl kBrushTexture[] = {kPattern, kTextureScale, kTextureEnabled};
inline constexpr std::string_view kBrushTextureNote =
    "(sets the session brush's Texture to that pattern)";

}  // namespace decls

// The record "pattern.list" and "edit.definePattern" give for a pattern: its id, shown and
// stored names, size, colour mode, depth, alpha and where it is held.
[[nodiscard]] json::Value info(const corvanthel_doc::Pattern& pattern, bool in_document,
                               bool in_library);

// The position in `library` of the pattern the "pattern" text of `params` names (by id, stored
// name or shown name); the invalid-parameters error of `command` when it is no text or names no
// library pattern. Documents are never searched.
[[nodiscard]] Result<std::size_t> library_index(const std::vector<corvanthel_doc::Pattern>& library,
                                                std::string_view command,
                                                const json::Value& params);

// The enabled rule of the commands that need a pattern: one in the library or in the active
// document, else the reason "no patterns".
[[nodiscard]] std::optional<std::string> has_pattern(const Session& session);

// Merges `patterns` into the library (a pattern whose id the library holds replaces it in its
// place) and lists their ids as the group `group`, at the end of the groups, in place of any
// group of that name.
void attach_group(Session& session, const std::string& group,
                  std::vector<corvanthel_doc::Pattern> patterns);

// The patterns of a .pat file, or "{path}: {system error}" or the reader's message. Reads only
// the file system: safe from any thread.
[[nodiscard]] std::expected<std::vector<corvanthel_doc::Pattern>, std::string> read_pattern_file(
    std::string_view path);

// The eight pattern commands, in table order.
[[nodiscard]] std::vector<CommandSpec> specs();

// The pattern a text key names: in the active document's patterns, then in the library, by id,
// stored name or shown name; an empty key gives the selected library pattern, else the first.
[[nodiscard]] std::optional<corvanthel_doc::Pattern> resolve(const Session& session,
                                                             std::string_view key);
// The pattern the "pattern" text of `params` names (empty when it is no text), or the
// invalid-parameters error of `command` naming the key.
[[nodiscard]] Result<corvanthel_doc::Pattern> resolve_param(
    const Session& session, std::string_view command, const corvanthel_base::json::Value& params);

// Where a pattern fill lies: "scale" in percent as a factor within 0.01..10, "angle" in
// degrees, "link" and the "phase" offset in pixels.
struct Placement {
  float scale = 1.0f;
  float angle = 0.0f;
  bool link = true;
  float phase_x = 0.0f;
  float phase_y = 0.0f;
  friend bool operator==(const Placement&, const Placement&) = default;
};
[[nodiscard]] Placement placement(const corvanthel_base::json::Value& params);

// `effect`, a pattern overlay bound to the pattern its reference names (by id, then name) with
// a copy of that pattern; any other effect as it is. A pattern not found is the
// invalid-parameters error of "layer.layerStyle.patternOverlay".
[[nodiscard]] Result<
    std::pair<corvanthel_doc::effects::Effect, std::optional<corvanthel_doc::Pattern>>>
resolve_effect(const Session& session, corvanthel_doc::effects::Effect effect);

// The seven patterns the program draws itself, so that the library is never empty: each a
// small 8-bit RGB tile that repeats without a seam. Drawn afresh on every call, always with the
// same pixels and ids.
[[nodiscard]] std::vector<corvanthel_doc::Pattern> builtin();

// Adds a copy of `pattern` to the document's patterns unless one of them has its id.
void ensure_in_doc(corvanthel_doc::Document& doc, const corvanthel_doc::Pattern& pattern);

}  // namespace pattern_cmds
}  // namespace corvanthel_engine
