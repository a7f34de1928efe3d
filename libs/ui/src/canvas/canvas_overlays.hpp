// What the canvas draws over the document image itself, apart from the Parts it calls in the
// fixed overlay order (canvas_view.cpp): the CPU path's pixel grid, the active layer's edges,
// the shift of the selection's ants while it is moved, and the outline of a polygonal or
// magnetic lasso being drawn. Screen points throughout; interface thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "corvanthel_geom/geom.hpp"
#include "corvanthel_ui/canvas.hpp"
#include "corvanthel_uikit/shape.hpp"

namespace corvanthel_ui::canvas_overlays {

using canvas::Rect;
using canvas::Vec2;
using canvas::ViewXform;

// The CPU path draws the pixel grid from this zoom on.
inline constexpr float kPixelGridZoom = 12.0f;

// The pixel grid of a `width` × `height` document: one vertical line per whole document x and
// one horizontal line per whole document y, from the whole part of the near edge of the
// document's visible part to that of its far edge, each across the visible part (the
// document's screen rectangle within the canvas). None below `kPixelGridZoom` or when nothing
// of the document shows.
[[nodiscard]] std::vector<std::array<Vec2, 2>> pixel_grid_lines(const ViewXform& xf,
                                                                std::uint32_t width,
                                                                std::uint32_t height);
// The grid's lines, 1 point wide in white at alpha 40.
[[nodiscard]] std::vector<corvanthel_uikit::Shape> pixel_grid(const ViewXform& xf,
                                                              std::uint32_t width,
                                                              std::uint32_t height);

// The active layer's edges: the layer's non-transparent pixels `bounds` on screen, outlined
// with a 1-point opaque (45, 140, 235) line just outside; none for empty bounds.
[[nodiscard]] std::optional<corvanthel_uikit::Shape> layer_edges(const ViewXform& xf,
                                                                 corvanthel_geom::Rect bounds);

// The whole-pixel shift of a selection being dragged from `start` to `last`: each axis
// truncated towards zero and held within ±10,000,000 pixels.
[[nodiscard]] std::array<std::int32_t, 2> drag_offset(std::array<double, 2> start,
                                                      std::array<double, 2> last);

// A lasso outline being drawn, in document pixels: the placed points, the magnetic lasso's live
// segment (from its last anchor towards the pointer; empty for a polygonal lasso) and the
// indices of the magnetic anchors among the placed points followed by the live segment.
struct Lasso {
  std::vector<std::array<double, 2>> points;
  std::vector<std::array<double, 2>> live;
  std::vector<std::size_t> anchors;
};

// The lasso preview at ants phase `phase`. With a live segment: the placed points and the live
// segment as open marching ants, then a 5 × 5-point white square with a 1-point black outline
// just outside it on every anchor that lies within that polyline. Otherwise, with placed points:
// the placed points followed by the pointer (when over the window) as open ants, then such a
// square on every placed point. Nothing for an empty lasso.
[[nodiscard]] std::vector<corvanthel_uikit::Shape> lasso_preview(const ViewXform& xf,
                                                                 const Lasso& lasso,
                                                                 std::optional<Vec2> pointer,
                                                                 float phase);

}  // namespace corvanthel_ui::canvas_overlays
