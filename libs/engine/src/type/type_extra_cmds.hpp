// The Type menu's further commands: anti-aliasing, orientation and OpenType feature toggles,
// point and paragraph conversion, warping, type to a work path or a shape, rasterising, the
// missing-font commands, placeholder text and the default type styles.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "corvanthel_doc/text.hpp"
#include "corvanthel_doc/vector.hpp"
#include "corvanthel_engine/commands.hpp"
#include "corvanthel_engine/interface_support.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_text/layout.hpp"

namespace corvanthel_engine::type_extra_cmds {

namespace text = corvanthel_doc::text;

// The active document's active type layer, or "no document open" / "the active layer is not a
// type layer".
[[nodiscard]] std::expected<const text::TextLayer*, std::string> active_text(
    const Session& session);

// Enabled rules.
std::optional<std::string> has_text(const Session& session);
std::optional<std::string> any_text(const Session& session);
std::optional<std::string> has_point_text(const Session& session);
std::optional<std::string> has_box_text(const Session& session);
std::optional<std::string> has_defaults(const Session& session);


// The layer laid out under the text engine's lock.
[[nodiscard]] corvanthel_text::layout::TextLayout layout(const text::TextLayer& layer,
                                                         float resolution);

// The glyph outlines of a type layer as a path in document pixels: outer contours combined,
// counters subtracted, warp and transform applied.
[[nodiscard]] corvanthel_doc::vector::Path text_path(const Document& doc,
                                                     const text::TextLayer& layer);

// The families that character runs of the document name and that no installed font renders, in
// walk order, each once.
[[nodiscard]] std::vector<std::string> missing_fonts(const Document& doc);

// The 31 records.
[[nodiscard]] std::vector<CommandSpec> specs();

}  // namespace corvanthel_engine::type_extra_cmds
