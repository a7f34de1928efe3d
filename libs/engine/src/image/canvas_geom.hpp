// Canvas geometry: what the commands that change the canvas as a whole (flips, quarter turns,
// image and canvas size, crop, arbitrary rotation) do to everything stored in document
// coordinates: pixel surfaces of layers, masks and channels, vector paths, guides, slices,
// notes and measurement marks, text transforms and smart-object placements.
//
// Everything here works in place on the copy of the document that a command edits, and none
// of it fails.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "corvanthel_base/json.hpp"
#include "corvanthel_doc/layer_list.hpp"
#include "corvanthel_engine/error.hpp"
#include "corvanthel_geom/geom.hpp"
#include "corvanthel_raster/surface.hpp"

namespace corvanthel_doc {
struct Document;
struct Layer;
}  // namespace corvanthel_doc

namespace corvanthel_engine {

class Session;
struct RunCtx;
struct CommandSpec;

// A flip or quarter turn of a canvas `width` × `height` (the size before the change). Kinds:
// 0 flip horizontal, 1 flip vertical, 2 half turn, 3 quarter turn clockwise, 4 counter-clockwise.
struct QuarterTurn {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint8_t kind = 0;
  friend bool operator==(const QuarterTurn&, const QuarterTurn&) = default;
};

namespace pixels {

// A new surface of the same format and default pixel holding every pixel of the content bounds
// at its new place: kind 0 (W − 1 − x, y), 1 (x, H − 1 − y), 2 (W − 1 − x, H − 1 − y),
// 3 (H − 1 − y, x), 4 (y, W − 1 − x). Pixels beyond the canvas move by the same formulas. Bytes
// are copied unchanged, so any sample type maps exactly.
[[nodiscard]] corvanthel_raster::Surface remap_surface(const corvanthel_raster::Surface& surface, const QuarterTurn& map);

}  // namespace pixels

namespace layer_multi_cmds {

// A new surface of the same format and default pixel with every pixel of the content bounds
// moved by (dx, dy). Pixels that would leave the 32-bit coordinate plane are not kept.
[[nodiscard]] corvanthel_raster::Surface shift_surface(const corvanthel_raster::Surface& surface, std::int32_t dx,
                                                       std::int32_t dy);

}  // namespace layer_multi_cmds

namespace canvas_geom {

using corvanthel_geom::Affine;
using corvanthel_geom::Rect;

// The affine map of a flip or quarter turn, in document coordinates (pixel corners map onto
// pixel corners).
[[nodiscard]] Affine turn_affine(const QuarterTurn& map);

// The bounding box of the four mapped corners, rounded half away from zero and clamped to
// ±2^30; an empty rectangle stays as it is.
[[nodiscard]] Rect map_rect(const Affine& affine, const Rect& rect);

// Saved and work paths, notes, count marks, the ruler, slices and guides, in place.
void transform_doc_marks(corvanthel_doc::Document& doc, const Affine& affine);

// One layer (for a group, its children too): vector mask, effect reference point, fill cache,
// gradient angles, artboard frame, text transform, shape geometry and smart-object placement.
// `with_content` is false for an arbitrary rotation, whose command handles contents itself.
void transform_layer_geometry(corvanthel_doc::Layer& layer, const Affine& affine, bool with_content, float resolution);

// The angle and offset a gradient takes under the linear part of `affine`.
void map_gradient_angle(const Affine& affine, float& angle, std::pair<float, float>& offset);

namespace refresh {
// Renders the cached renderings of the list's layers again after a geometry change of `doc`:
// shape layers always (over the canvas); with `full`, also text layers and smart objects where
// their renderers are available (they otherwise keep their renderings).
void rec(const corvanthel_doc::Document& doc, corvanthel_doc::LayerList& layers, bool full);
}  // namespace refresh

}  // namespace canvas_geom

namespace commands {

// Moves a layer's content by whole pixels, in place: the effects' reference point, a linked
// mask, raster pixels, a group's artboard frame (saturating) and children, a text transform
// (with its rendered pixels, which cannot be laid out again here) and a smart object's
// placement, rendered pixels and filter mask. Vector data is moved by the callers.
void translate_layer(const corvanthel_doc::Document& doc, corvanthel_doc::Layer& layer, std::int32_t dx,
                     std::int32_t dy);

// Flips or turns the whole canvas (kinds of `QuarterTurn`) as one undo step labelled `label`:
// every layer surface, alpha channel, the quick mask and the selection are remapped, the canvas
// sides swap for quarter turns, and vector data, guides, slices and marks follow the affine map.
[[nodiscard]] Result<corvanthel_base::json::Value> turn(Session& session, const RunCtx& run, std::string_view label, std::uint8_t kind);

// Appends the records of the canvas rotation commands and Desaturate, in table order.
void append_canvas_specs(std::vector<CommandSpec>& specs);

}  // namespace commands

}  // namespace corvanthel_engine
