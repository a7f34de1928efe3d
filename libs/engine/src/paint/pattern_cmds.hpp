// What the layer-style commands need of the patterns: binding a pattern overlay to the pattern
// its reference names, and carrying that pattern into the document it is applied to. Patterns
// are found among the active document's own so far.
#pragma once

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "corvanthel_base/json.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_doc/effects.hpp"
#include "corvanthel_doc/pattern.hpp"
#include "corvanthel_engine/error.hpp"

namespace corvanthel_engine {

class Session;

namespace pattern_cmds {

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
