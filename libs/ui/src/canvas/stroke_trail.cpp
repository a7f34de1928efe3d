/*
 * Rasterises a brush drag into a coarse grid of coverage bytes and shows it as one tinted texture.
 * `over` sizes the grid, `feed` adds the segments that are new since its last call and widens
 * `dirty`, and `draw` takes `dirty` and uploads that rectangle, or the whole grid while there is
 * no texture. `feed` expects the full point list of the drag each time, since `fed` is an index
 * into it.
 */
#include "canvas/stroke_trail.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "corvanthel_uikit/context.hpp"
#include "corvanthel_uikit/painter.hpp"

namespace corvanthel_ui::stroke_trail {

namespace uik = corvanthel_uikit;

namespace {

// The longer side of the grid, in cells at most.
constexpr double kMaxCells = 1024.0;

// The cells from floor(lo) to ceil(hi), within 0..`size`; computed in doubles, so that a far
// point or a huge tip clamps instead of overflowing.
std::array<std::uint32_t, 2> cell_span(double lo, double hi, std::uint32_t size) {
  const double from = std::max(std::floor(lo), 0.0);
  const double to = std::min(std::ceil(hi), double(size));
  // Also catches NaN and spans wholly outside the grid before the casts: lo −5 and hi −2 give 0
  // and −2, so {0, 0}.
  if (!(from < to)) return {0, 0};
  return {std::uint32_t(from), std::uint32_t(to)};
}

}  // namespace

CellRect CellRect::united(const CellRect& o) const {
  // An empty rectangle must not take part in the minimum: {0, 0, 0, 0} would stretch {5, 5, 8, 8}
  // to the grid's origin.
  if (empty()) return o;
  if (o.empty()) return *this;
  return {std::min(x0, o.x0), std::min(y0, o.y0), std::max(x1, o.x1), std::max(y1, o.y1)};
}

Trail Trail::over(std::uint32_t width, std::uint32_t height) {
  Trail t;
  t.width = width;
  t.height = height;
  // A document of 3000 × 1500 gets ceil(3000 / 1024) = 3 pixels per cell and a grid of 1000 × 500.
  const double cell = std::max(1.0, std::ceil(double(std::max(width, height)) / kMaxCells));
  t.cell = float(cell);
  // At least one cell, so that an empty document still has a texture and `draw` never divides by
  // zero.
  t.grid_width = std::uint32_t(std::max(1.0, std::ceil(double(width) / cell)));
  t.grid_height = std::uint32_t(std::max(1.0, std::ceil(double(height) / cell)));
  t.coverage.assign(std::size_t(t.grid_width) * t.grid_height, 0);
  return t;
}

void Trail::feed(std::span<const std::array<double, 3>> points, float brush_size) {
  if (fed >= points.size()) return;
  const double c = double(cell);
  const double radius = std::max(double(brush_size), 1.0) * 0.5 / c;
  // Coverage fades across one cell centred on the tip's rim. A 30-pixel brush at 3 pixels per cell
  // has radius 5, so a cell centre 5 away gets half coverage, byte 128.
  const double edge = radius + 0.5;
  for (std::size_t i = fed; i < points.size(); ++i) {
    // The first point is paired with itself and leaves a dot; later calls start from the last
    // point already fed, which joins the pieces.
    const auto& from = points[i == 0 ? 0 : i - 1];
    const auto& to = points[i];
    const double ax = from[0] / c, ay = from[1] / c, bx = to[0] / c, by = to[1] / c;
    if (!std::isfinite(ax) || !std::isfinite(ay) || !std::isfinite(bx) || !std::isfinite(by))
      continue;
    const auto xs =
        cell_span(std::min(ax, bx) - radius - 1.0, std::max(ax, bx) + radius + 1.0, grid_width);
    const auto ys =
        cell_span(std::min(ay, by) - radius - 1.0, std::max(ay, by) + radius + 1.0, grid_height);
    if (xs[0] >= xs[1] || ys[0] >= ys[1]) continue;
    const double dx = bx - ax, dy = by - ay;
    const double length2 = dx * dx + dy * dy;
    for (std::uint32_t y = ys[0]; y < ys[1]; ++y) {
      for (std::uint32_t x = xs[0]; x < xs[1]; ++x) {
        const double px = x + 0.5 - ax, py = y + 0.5 - ay;
        // The nearest point of the segment, held between its ends, which gives round caps; a zero
        // length would divide by zero.
        const double t = length2 > 0.0 ? std::clamp((px * dx + py * dy) / length2, 0.0, 1.0) : 0.0;
        const double d = std::hypot(px - t * dx, py - t * dy);
        const double value = std::min(std::round(std::clamp(edge - d, 0.0, 1.0) * 255.0), 255.0);
        // A segment too long for its squared length to be finite gives NaN: it draws nothing.
        if (!(value > 0.0)) continue;
        std::uint8_t& byte = coverage[std::size_t(y) * grid_width + x];
        // The maximum keeps overlapping segments from building up.
        byte = std::max(byte, std::uint8_t(value));
      }
    }
    const CellRect reached{xs[0], ys[0], xs[1], ys[1]};
    dirty = dirty ? dirty->united(reached) : reached;
  }
  // Skipped points count as fed too, so they are not tried again.
  fed = points.size();
}

uik::ColorImage Trail::image(const CellRect& r, uik::Color32 colour) const {
  const std::size_t w = r.x1 > r.x0 ? r.x1 - r.x0 : 0, h = r.y1 > r.y0 ? r.y1 - r.y0 : 0;
  uik::ColorImage out(w, h);
  for (std::size_t y = 0; y < h; ++y) {
    const std::size_t gy = r.y0 + y;
    if (gy >= grid_height) continue;
    for (std::size_t x = 0; x < w; ++x) {
      const std::size_t gx = r.x0 + x;
      if (gx >= grid_width) continue;
      const std::uint32_t a = std::uint32_t(coverage[gy * grid_width + gx]) * colour.a / 255;
      if (a == 0) continue;
      // The colour's channels weighed by a, to the nearest integer, over alpha a.
      out.at(x, y) = a == 255 ? colour
                              : uik::Color32::from_rgba_unmultiplied(colour.r, colour.g, colour.b,
                                                                     std::uint8_t(a));
    }
  }
  return out;
}

void Trail::draw(uik::Context& ctx, const uik::Painter& painter, uik::Rect doc_rect, bool mirrored,
                 uik::Color32 colour) {
  // Taken before the texture test, because the first upload covers the whole grid and leaves
  // nothing pending.
  const std::optional<CellRect> changed = std::exchange(dirty, std::nullopt);
  if (!texture) {
    texture =
        ctx.load_texture("stroke-trail", image({0, 0, grid_width, grid_height}, colour),
                         uik::TextureOptions{uik::TextureFilter::Linear, uik::TextureFilter::Linear,
                                             uik::TextureWrap::ClampToEdge});
  } else if (changed && !changed->empty()) {
    texture.set_partial({changed->x0, changed->y0}, image(*changed, colour));
  }
  // The last cells can reach past the document: a width of 1025 makes 513 cells of 2 pixels, so u
  // stops at 1025 / 1026.
  const float u = float(double(width) / (double(cell) * grid_width));
  const float v = float(double(height) / (double(cell) * grid_height));
  const uik::Rect uv =
      mirrored ? uik::Rect::from_min_max({u, 0}, {0, v}) : uik::Rect::from_min_max({0, 0}, {u, v});
  painter.image(texture.id(), doc_rect, uv, uik::Color32::white());
}

}  // namespace corvanthel_ui::stroke_trail
