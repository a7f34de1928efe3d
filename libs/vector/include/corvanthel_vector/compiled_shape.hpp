// Shape layers compiled for rendering: the interior and stroke outline as rasterisers, their
// paints, the stroke-alignment clip and the pixel bounds; rendered as straight sRGB pixels or
// into a new surface of any pixel format, band by band on the shared pool.
// A compiled shape is immutable and may be rendered from several threads at once.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "corvanthel_raster/surface.hpp"
#include "corvanthel_vector/paint.hpp"
#include "corvanthel_vector/raster.hpp"
#include "corvanthel_vector/shape.hpp"

namespace corvanthel_vector {

using corvanthel_geom::Rect;
using raster::Rasterizer;

struct CompiledShape {
  std::optional<std::pair<Rasterizer, Paint>> fill;    // absent without a fill
  std::optional<std::pair<Rasterizer, Paint>> stroke;  // absent without a visible stroke
  float stroke_opacity = 0.0f;                         // at most 1
  std::optional<Rasterizer> stroke_clip;               // the interior, for Inside and Outside strokes
  bool clip_inside = false;                            // Inside: the stroke shows where the clip covers
  std::optional<Rect> bounds;                          // the pixels the shape can touch

  // Compiles `shape`; `frame` lays out gradients of inverted or knot-less paths, and curves are
  // flattened within `flatness` pixels. With `visible`, stroke pieces that cannot reach it are
  // left out: the compiled shape then renders rectangles inside `visible` only.
  [[nodiscard]] static CompiledShape new_in(const corvanthel_vector::ShapeLayer& shape,
                                            const std::optional<Rect>& frame, double flatness,
                                            const std::optional<Rect>& visible = std::nullopt);

  // Straight sRGB RGBA of every pixel of `rect`, rows top to bottom.
  [[nodiscard]] std::vector<gradient::Rgba> render_rgba(const Rect& rect) const;

  // A new surface of `format` holding the shape's pixels inside `rect` (zero default pixel, no
  // tiles elsewhere; all-zero tile pieces are not written).
  [[nodiscard]] corvanthel_raster::Surface render(const corvanthel_raster::PixelFormat& format, const Rect& rect) const;
};

// A rectangle and its working values, row by row.
using Piece = std::pair<Rect, std::vector<float>>;

// Calls `band` concurrently on the shared pool for each tile row of `rect` (at most twice the
// pool's threads at a time) and writes the returned pieces in band order on the calling thread.
void render_bands(corvanthel_raster::Surface& surface, const Rect& rect,
                  const std::function<std::vector<Piece>(const Rect&)>& band);

// CompiledShape::new_in(shape, rect, 0.01, rect).render(format, rect).
[[nodiscard]] corvanthel_raster::Surface render_shape(const corvanthel_vector::ShapeLayer& shape,
                                                      const corvanthel_raster::PixelFormat& format,
                                                      const Rect& rect);

}  // namespace corvanthel_vector
