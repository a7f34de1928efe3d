// Artboards by command: top-level groups that carry a rectangle on the canvas, a background and
// the size preset they were made from; made empty, from a group or from the selected layers,
// edited, cleared of the guides inside them, and written out one file per board or as one PDF
// with a page per board.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "corvanthel_base/json.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/commands.hpp"
#include "corvanthel_engine/error.hpp"
#include "corvanthel_engine/param_read.hpp"

namespace corvanthel_engine {
class Session;
}

namespace corvanthel_engine::artboard_cmds {

using corvanthel_doc::Document;
using corvanthel_geom::Rect;

// The invalid-parameters error of command `id` with `message`.
[[nodiscard]] EngineError bad(std::string_view id, std::string message);

// The keys of a board's rectangle as read: "rect" as it stands, "x" and "y" as 32-bit whole
// numbers (their refusal kept for the command's own order), "width" and "height" as finite
// numbers.
struct RectArgs {
  const corvanthel_base::json::Value* rect = nullptr;
  params::Checked<std::int32_t> x, y;
  std::optional<double> width, height;
};

// The rectangle the keys give over `fallback`, or the invalid-parameters error of `id`.
[[nodiscard]] Result<Rect> rect_param(const RectArgs& args, const Rect& fallback,
                                      std::string_view id);

// The (width, height) of the size preset named `name` (ASCII case aside), or none.
[[nodiscard]] std::optional<std::pair<std::uint32_t, std::uint32_t>> preset_size(
    std::string_view name);

// "background" as it stands and "color" when present (read as a colour, opaque white when it
// names none).
struct BackgroundArgs {
  const corvanthel_base::json::Value* background = nullptr;
  std::optional<std::array<float, 4>> color;
};

// The background the keys choose, none when they choose none; or the invalid-parameters error.
[[nodiscard]] Result<std::optional<corvanthel_doc::comps::ArtboardBackground>> background_param(
    const BackgroundArgs& args, std::string_view id);

// "Artboard N" with the smallest N ≥ 1 that no artboard of the document is named.
[[nodiscard]] std::string next_artboard_name(const Document& document);

// The board with layer id `board` cut out as a document of its own: the board's size, the board
// moved to the origin as its only layer, the guides inside it, no channels, selection, quick
// mask or comps. None when `board` is no artboard.
[[nodiscard]] std::optional<Document> artboard_document(const Document& document, LayerId board);

// The artboards that "artboards" chooses (all when it is no array), top-most first.
[[nodiscard]] std::vector<corvanthel_doc::ArtboardEntry> chosen_artboards(
    const Document& document, const std::optional<std::vector<std::uint64_t>>& ids);

// The enabled rules.
std::optional<std::string> has_plain_group(const Session& session);
std::optional<std::string> has_free_layers(const Session& session);
std::optional<std::string> has_active_artboard(const Session& session);
std::optional<std::string> export_artboards(const Session& session);

// The records of the artboard commands, in the table's order.
[[nodiscard]] std::vector<CommandSpec> specs();

}  // namespace corvanthel_engine::artboard_cmds
