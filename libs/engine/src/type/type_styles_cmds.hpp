// The text style sheet commands: creating, duplicating, renaming, deleting, editing, applying,
// redefining and listing the document's character and paragraph style sheets; the translation of
// "attrs" maps from model fields or panel keys; the choice of targeted text; and the restyling of
// every type layer after a sheet changed, committed as one undo step.
//
// Runs hold fully resolved formatting and a link to their sheet; whatever a run holds beyond what
// its sheets give is an override, kept through every change of the sheets unless cleared.
// Positions in parameters count characters; everything here works on UTF-8 byte offsets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "corvanthel_doc/text.hpp"
#include "corvanthel_doc/text_styles.hpp"
#include "corvanthel_engine/commands.hpp"
#include "corvanthel_engine/session.hpp"

namespace corvanthel_engine::type_styles_cmds {

namespace text = corvanthel_doc::text;
using corvanthel_doc::text_styles::AttrMap;
using corvanthel_doc::text_styles::ParagraphStyleDef;
using corvanthel_doc::text_styles::TextStyles;

// ---- attribute maps ----

// The "attrs" of a command split into a sparse character map and a sparse paragraph map of model
// keys. Panel keys are recognised by applying them to two probe styles that differ in every
// attribute: an attribute counts when it came out equal in both.
struct ParsedAttrs {
  AttrMap character;
  AttrMap paragraph;
};
[[nodiscard]] Result<ParsedAttrs> parse_attrs(std::string_view command, const json::Value& attrs);
// The entries of a's object (without "style_sheet") that b's object holds with an equal value.
[[nodiscard]] AttrMap touched(const text::CharStyle& a, const text::CharStyle& b);
[[nodiscard]] AttrMap touched(const text::ParagraphStyle& a, const text::ParagraphStyle& b);

// ---- targets and restyling ----

using ByteRange = std::pair<std::size_t, std::size_t>;

struct StyleTarget {
  LayerId layer;
  std::optional<ByteRange> range;  // none: the whole text
};

// A link change: none keeps the run's own link; a present empty value removes it; a present id
// sets it.
using LinkChange = std::optional<std::optional<std::uint32_t>>;

struct StyleAssignment {
  LinkChange character;
  LinkChange paragraph;
  bool clear_character = false;
  bool clear_paragraph = false;
};

// The formatting at the start of the targeted text and the character run holding it.
struct StyleSample {
  text::CharStyle character;
  LayerId layer;
  text::ParagraphStyle paragraph;
  std::size_t run_start = 0;
  std::size_t run_end = 0;
};

// The type layers "layer", else "layers", else the layer selection names, in that order.
[[nodiscard]] std::vector<LayerId> targets(const Session& session, const json::Value& params);
// The targets with the byte range of "range" (only when "layers" is not given).
[[nodiscard]] Result<std::vector<StyleTarget>> target_ranges(const Session& session,
                                                             const json::Value& params);
// Enabled rule: a document with a selected type layer.
[[nodiscard]] std::optional<std::string> has_target(const Session& session);
[[nodiscard]] std::optional<StyleSample> sample(const Session& session, const json::Value& params);
// {"character", "characterOverride", "paragraph", "paragraphOverride"} of the targeted text.
[[nodiscard]] std::optional<json::Value> current(const Session& session, const json::Value& params);
// Re-resolves the layer's runs from `old_sheets` to `new_sheets`, applying `assignment` inside
// `range`; true when the runs changed.
bool restyle(text::TextLayer& layer, const TextStyles& old_sheets, const TextStyles& new_sheets,
             const std::optional<ByteRange>& range, const StyleAssignment& assignment);
// Gives the active document `sheets`, restyles every type layer (the targets with `assignment`,
// the others keeping their links and overrides), renders the changed ones again and records one
// undo step labelled `label`. Gives the number of layers rendered again.
[[nodiscard]] Result<std::size_t> commit(Session& session, const RunCtx& run,
                                         std::string_view label, TextStyles sheets,
                                         const std::vector<StyleTarget>& targets,
                                         const StyleAssignment& assignment);

// ---- commands ----

// The invalid-parameters error of command `id`.
[[nodiscard]] EngineError bad(std::string_view id, std::string message);
// The checked "id" parameter; `allow_zero` admits "None" or the basic paragraph sheet.
[[nodiscard]] Result<std::uint32_t> lookup_id(std::string_view command, const TextStyles& styles,
                                              const json::Value& params, bool paragraph,
                                              bool allow_zero);
// {"styles": [...], "current": ...} of one kind.
[[nodiscard]] Result<json::Value> list(Session& session, const json::Value& params, bool paragraph);
[[nodiscard]] json::Value para_json(const ParagraphStyleDef& def, const TextStyles& styles);

// The eighteen records: the character commands, then the paragraph commands.
[[nodiscard]] std::vector<CommandSpec> specs();

}  // namespace corvanthel_engine::type_styles_cmds
