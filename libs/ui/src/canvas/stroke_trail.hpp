// The stroke trail: where a brush that paints only at the release (the Mixer Brush, the retouch
// and toning brushes, Quick Selection) has been during its drag, kept as one coverage byte per
// cell of a grid over the document whose longer side has at most 1024 cells, and drawn over the
// document through one texture that takes only the cells changed since it was last drawn.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "corvanthel_uikit/texture.hpp"
#include "corvanthel_uikit/types.hpp"

namespace corvanthel_uikit {
class Context;
class Painter;
}  // namespace corvanthel_uikit

namespace corvanthel_ui::stroke_trail {

// Cells [x0, x1) × [y0, y1) of the grid.
struct CellRect {
  std::uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  [[nodiscard]] bool empty() const { return x0 >= x1 || y0 >= y1; }
  [[nodiscard]] CellRect united(const CellRect& o) const;
  friend bool operator==(const CellRect&, const CellRect&) = default;
};

struct Trail {
  std::optional<CellRect> dirty;  // changed since the texture last took them
  corvanthel_uikit::TextureHandle texture;
  std::vector<std::uint8_t> coverage;             // one byte per cell, row-major
  std::uint32_t width = 0, height = 0;            // the document's, in pixels
  std::uint32_t grid_width = 1, grid_height = 1;  // in cells
  std::size_t fed = 0;                            // drag points drawn so far
  float cell = 1.0f;                              // document pixels per cell

  // An empty trail over a document of `width` × `height` pixels.
  [[nodiscard]] static Trail over(std::uint32_t width, std::uint32_t height);

  // Draws the drag points (x, y, pressure) not drawn yet with a round tip of `brush_size`
  // pixels, each as the segment from the point before it; points that are not finite are
  // skipped.
  void feed(std::span<const std::array<double, 3>> points, float brush_size);
  // The premultiplied image of the cells of `r`, one pixel each, in `colour` (premultiplied)
  // weighed by their coverage; cells outside the grid are transparent.
  [[nodiscard]] corvanthel_uikit::ColorImage image(const CellRect& r,
                                                   corvanthel_uikit::Color32 colour) const;
  // Brings the texture up to date (the whole grid the first time, then only what changed) and
  // draws it over `doc_rect`, the document's rectangle on the screen, mirrored with the view.
  void draw(corvanthel_uikit::Context& ctx, const corvanthel_uikit::Painter& painter,
            corvanthel_uikit::Rect doc_rect, bool mirrored, corvanthel_uikit::Color32 colour);
};

}  // namespace corvanthel_ui::stroke_trail
