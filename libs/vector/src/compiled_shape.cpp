/*
 * Compiles a shape layer into coverage rasterisers paired with paints, then renders them to float
 * RGBA or into a surface. new_in settles the paint box, the stroke geometry and the pixel bounds
 * once; the render methods are const and only read that result. Surface rendering clips to the
 * bounds, cuts the area into bands along 256-pixel rows, computes bands in parallel and writes
 * their pieces from the calling thread. A shape compiled with a visible rectangle holds only the
 * geometry needed there, so it must be rendered inside that rectangle.
 */
#include "corvanthel_vector/compiled_shape.hpp"

#include <tbb/task_arena.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "corvanthel_base/pool_for.hpp"
#include "corvanthel_raster/pixel.hpp"
#include "corvanthel_vector/vector.hpp"

namespace corvanthel_vector {

namespace {

using corvanthel_vector::ShapeLayer;
using corvanthel_vector::StrokeAlign;

// Clamps before the cast because converting an out-of-range double to an integer is undefined; NaN
// passes through clamp unchanged, so it is caught first.
std::int32_t saturate(double v) {
  if (std::isnan(v)) return 0;
  return static_cast<std::int32_t>(std::clamp(v, double(std::numeric_limits<std::int32_t>::min()),
                                              double(std::numeric_limits<std::int32_t>::max())));
}

// The pixels a rasteriser's accepted segments can touch.
std::optional<Rect> pixel_box(const Rasterizer& r) {
  if (!r.bounds()) return std::nullopt;
  const auto& b = *r.bounds();
  // The far edges are exclusive and get one extra pixel: x from 2.3 to 5.0 gives 2 to 6. A
  // vertical line at x = 5 thus still has the non-empty span 5 to 6.
  const Rect box{saturate(std::floor(b.min_x)), saturate(std::floor(b.min_y)),
                 corvanthel_geom::saturating_add(saturate(std::ceil(b.max_x)), 1),
                 corvanthel_geom::saturating_add(saturate(std::ceil(b.max_y)), 1)};
  if (box.is_empty()) return std::nullopt;
  return box;
}

}  // namespace

CompiledShape CompiledShape::new_in(const ShapeLayer& shape, const std::optional<Rect>& frame, double flatness,
                                    const std::optional<Rect>& visible) {
  CompiledShape out;
  const auto& path = shape.path;
  const auto control = path.control_bounds();
  std::array<double, 4> box{0, 0, 0, 0};
  // The paint is laid out over the control bounds. An inverted or empty path takes the frame
  // instead when there is one; an empty path without a frame keeps the all-zero box.
  if (frame && (path.inverted || !control)) {
    box = {double(frame->x0), double(frame->y0), double(frame->x1), double(frame->y1)};
  } else if (control) {
    box = *control;
  }

  Rasterizer interior = fill_rasterizer(path, flatness, visible);
  std::optional<Rect> pixels;
  if (shape.fill) {
    if (!path.inverted) pixels = pixel_box(interior);
    // The rasteriser is copied, not moved, since an aligned stroke may still need it as its clip.
    out.fill.emplace(interior, Paint::from_fill(*shape.fill, box));
  }

  if (shape.stroke && shape.stroke->width > 0 && shape.stroke->opacity > 0) {
    const auto& s = *shape.stroke;
    const double w = s.width;
    stroke::StrokeParams params;
    // Dashes are scaled by the nominal width, before alignment may double it: a dash of 3 at width
    // 4 stays 12 pixels long for an inside stroke too.
    for (float d : s.dashes) params.dashes.push_back(double(d) * w);
    params.width = w;
    params.miter_limit = std::max(double(s.miter_limit), 1.0);
    params.dash_offset = double(s.dash_offset) * w;
    params.cap = s.cap;
    params.join = s.join;
    const bool all_closed =
        std::all_of(path.subpaths.begin(), path.subpaths.end(), [](const auto& sp) { return sp.closed; });
    // A centred stroke of twice the width puts the full width on each side of the path, and the
    // clip then keeps one side. With any open subpath the alignment is ignored and the stroke
    // stays centred.
    if (all_closed && s.align != StrokeAlign::Center) {
      params.width = 2 * w;
      out.stroke_clip = interior;
      out.clip_inside = s.align == StrokeAlign::Inside;
    }
    Rasterizer outline = stroke_rasterizer(path, params, flatness, visible);
    if (const auto sb = pixel_box(outline)) pixels = pixels ? pixels->union_(*sb) : *sb;
    out.stroke.emplace(std::move(outline), Paint::from_fill(s.paint, box));
    out.stroke_opacity = std::min(s.opacity, 1.0f);
  }

  // An inverted fill reaches beyond its outline, so segment boxes cannot bound it. These fixed
  // limits replace them and keep width and height within 32 bits.
  if (shape.fill && path.inverted) {
    out.bounds = Rect{-536870912, -536870912, 536870911, 536870911};
  } else {
    out.bounds = pixels;
  }
  return out;
}

// Returns one colour per pixel, row by row, with alpha not multiplied into the colour. The early
// return for an empty rectangle also keeps the index arithmetic from dividing by a zero width.
std::vector<gradient::Rgba> CompiledShape::render_rgba(const Rect& rect) const {
  const auto w = static_cast<std::size_t>(rect.width());
  std::vector<gradient::Rgba> px(static_cast<std::size_t>(rect.area()), gradient::Rgba{0, 0, 0, 0});
  if (px.empty()) return px;
  auto centre = [&](std::size_t i) {
    return std::pair<float, float>{static_cast<float>(double(rect.x0) + double(i % w) + 0.5),
                                   static_cast<float>(double(rect.y0) + double(i / w) + 0.5)};
  };
  if (fill) {
    const auto c = fill->first.render(rect);
    for (std::size_t i = 0; i < px.size(); ++i) {
      if (!(c[i] > 0)) continue;
      const auto [x, y] = centre(i);
      gradient::Rgba col = fill->second.at(x, y);
      col[3] *= c[i];
      px[i] = col;
    }
  }
  if (stroke) {
    auto c = stroke->first.render(rect);
    if (stroke_clip) {
      const auto k = stroke_clip->render(rect);
      // With stroke coverage 1 and interior coverage 0.25, an inside stroke keeps 0.25 and an
      // outside one 0.75, so the two share an edge pixel exactly.
      for (std::size_t i = 0; i < c.size(); ++i) c[i] = clip_inside ? c[i] * k[i] : c[i] * (1 - k[i]);
    }
    for (std::size_t i = 0; i < px.size(); ++i) {
      if (!(c[i] > 0)) continue;
      const auto [x, y] = centre(i);
      const gradient::Rgba s = stroke->second.at(x, y);
      const float sa = stroke_opacity * (c[i] * s[3]);
      gradient::Rgba& d = px[i];
      const float da = d[3];
      // Source-over on unmultiplied colour: stroke alpha 0.5 over fill alpha 0.5 gives 0.75, and
      // the weighted colour sum is divided by that to stay unmultiplied.
      const float a = sa + da * (1 - sa);
      if (a > 0)
        for (int k = 0; k < 3; ++k) d[k] = (s[k] * sa + d[k] * da * (1 - sa)) / a;
      d[3] = a;
    }
  }
  return px;
}

corvanthel_raster::Surface CompiledShape::render(const corvanthel_raster::PixelFormat& format,
                                                 const Rect& rect) const {
  corvanthel_raster::Surface surface(format);
  if (!bounds) return surface;
  const Rect clipped = rect.intersect(*bounds);
  if (clipped.is_empty()) return surface;
  const std::size_t channels = format.samples_per_pixel();
  render_bands(surface, clipped, [&](const Rect& band) {
    const auto p = render_rgba(band);
    const auto w = static_cast<std::size_t>(band.width());
    std::vector<float> values(p.size() * channels, 0.0f);
    for (std::size_t i = 0; i < p.size(); ++i) {
      // Skipped pixels stay zero in every channel, which lets the test below drop blank pieces.
      if (!(p[i][3] > 0)) continue;
      corvanthel_raster::from_rgba_into(format, p[i],
                                        std::span<float>(values.data() + i * channels, channels));
    }
    std::vector<Piece> pieces;
    // The shift rounds down for negative coordinates as well: x0 = -10 starts at column -1, whose
    // piece runs from -10 to at most 0. The 64-bit index keeps the products from overflowing near
    // the coordinate limits.
    for (std::int64_t tx = band.x0 >> 8; tx * 256 < band.x1; ++tx) {
      const auto px0 = static_cast<std::int32_t>(std::max<std::int64_t>(band.x0, tx * 256));
      const auto px1 = static_cast<std::int32_t>(std::min<std::int64_t>(band.x1, tx * 256 + 256));
      const Rect piece{px0, band.y0, px1, band.y1};
      const auto pw = static_cast<std::size_t>(px1 - px0);
      std::vector<float> v;
      v.reserve(static_cast<std::size_t>(piece.area()) * channels);
      bool any = false;
      for (std::int32_t y = band.y0; y < band.y1; ++y) {
        const std::size_t row =
            static_cast<std::size_t>(y - band.y0) * w + static_cast<std::size_t>(px0 - band.x0);
        const float* src = values.data() + row * channels;
        for (std::size_t k = 0; k < pw * channels; ++k) {
          any = any || src[k] != 0.0f;
          v.push_back(src[k]);
        }
      }
      if (any) pieces.emplace_back(piece, std::move(v));
    }
    return pieces;
  });
  return surface;
}

// Rows 200 to 600 become bands 200–256, 256–512 and 512–600. The callback runs on several threads
// at once, so it must not touch the surface or other shared state unguarded.
void render_bands(corvanthel_raster::Surface& surface, const Rect& rect,
                  const std::function<std::vector<Piece>(const Rect&)>& band) {
  if (rect.is_empty()) return;
  std::vector<Rect> bands;
  for (std::int64_t k = rect.y0 >> 8; k * 256 < rect.y1; ++k) {
    bands.push_back({rect.x0, static_cast<std::int32_t>(std::max<std::int64_t>(rect.y0, k * 256)), rect.x1,
                     static_cast<std::int32_t>(std::min<std::int64_t>(rect.y1, k * 256 + 256))});
  }
  // Batching limits how many finished bands wait in memory to two per available thread.
  const std::size_t batch =
      2 * static_cast<std::size_t>(std::max(tbb::this_task_arena::max_concurrency(), 1));
  for (std::size_t start = 0; start < bands.size(); start += batch) {
    const std::size_t count = std::min(batch, bands.size() - start);
    std::vector<std::vector<Piece>> results(count);
    corvanthel_base::pool_for(std::size_t(0), count,
                              [&](std::size_t i) { results[i] = band(bands[start + i]); });
    // Writing happens here, after the parallel loop and in band order, so the surface needs no
    // locking.
    for (const auto& pieces : results)
      for (const auto& [r, values] : pieces) surface.write_region(r, values);
  }
}

corvanthel_raster::Surface render_shape(const corvanthel_vector::ShapeLayer& shape,
                                        const corvanthel_raster::PixelFormat& format,
                                        const Rect& rect) {
  // The rectangle serves as both frame and visible area, so the paint of an inverted or empty path
  // is laid out relative to the requested rectangle.
  return CompiledShape::new_in(shape, rect, 0.01, rect).render(format, rect);
}

}  // namespace corvanthel_vector
