// The canvas's own overlays: pixel grid, layer edges, the dragged selection's shift and the
// lasso preview.
#include "canvas/canvas_overlays.hpp"

#include <algorithm>
#include <cmath>

#include "canvas/tool_feedback.hpp"

namespace corvanthel_ui::canvas_overlays {

namespace ui = corvanthel_uikit;
using ui::Color32;

namespace {

// A 5 × 5-point white square centred on `c` with a 1-point black line just outside it.
void marker(std::vector<ui::Shape>& out, Vec2 c) {
  // 2.5 points either way from `c`, so the white covers 5 points on each axis.
  const Rect r = Rect::from_min_max({c.x - 2.5f, c.y - 2.5f}, {c.x + 2.5f, c.y + 2.5f});
  out.push_back({ui::shape::RectShape{r, {}, Color32::white(), {}}});
  // Grown by half a point because the line is 1 point wide and centred on the rectangle's edge: it
  // covers 2.5 to 3.5 points from `c` and leaves the white whole.
  out.push_back(
      {ui::shape::RectShape{r.expand(0.5f), {}, Color32::transparent(), {1.0f, Color32::black()}}});
}

Vec2 screen_of(const ViewXform& xf, std::array<double, 2> p) {
  return xf.to_screen({float(p[0]), float(p[1])});
}

}  // namespace

std::vector<std::array<Vec2, 2>> pixel_grid_lines(const ViewXform& xf, std::uint32_t width,
                                                  std::uint32_t height) {
  std::vector<std::array<Vec2, 2>> out;
  // Written as a negated `>=` so that a NaN zoom also gives no lines.
  if (!(xf.zoom >= kPixelGridZoom) || width == 0 || height == 0) return out;
  const Rect doc = xf.doc_screen_rect(width, height);
  const Rect seen = doc.intersect(xf.rect);
  if (!(seen.width() > 0.0f) || !(seen.height() > 0.0f)) return out;
  // Sorts two ends and cuts off their fractions: a visible part from x = 3.7 to 9.2 gives 3 and 9,
  // so seven vertical lines, the first of them just outside the visible part.
  const auto near_far = [](double a, double b) {
    return std::array<std::int64_t, 2>{std::int64_t(std::min(a, b)), std::int64_t(std::max(a, b))};
  };
  const auto a = xf.to_doc(seen.min), b = xf.to_doc(seen.max);
  const auto [x0, x1] = near_far(a[0], b[0]);
  const auto [y0, y1] = near_far(a[1], b[1]);
  // The far end is included, so a far edge at exactly 100 gets its closing line as well.
  for (std::int64_t x = x0; x <= x1; ++x) {
    const float sx = xf.to_screen({float(x), 0.0f}).x;
    out.push_back({Vec2{sx, seen.min.y}, Vec2{sx, seen.max.y}});
  }
  for (std::int64_t y = y0; y <= y1; ++y) {
    const float sy = xf.to_screen({0.0f, float(y)}).y;
    out.push_back({Vec2{seen.min.x, sy}, Vec2{seen.max.x, sy}});
  }
  return out;
}

std::vector<ui::Shape> pixel_grid(const ViewXform& xf, std::uint32_t width, std::uint32_t height) {
  const ui::Stroke stroke{1.0f, Color32::from_rgba_premultiplied(40, 40, 40, 40)};
  std::vector<ui::Shape> out;
  for (const auto& [a, b] : pixel_grid_lines(xf, width, height))
    out.push_back({ui::shape::LineSegment{a, b, stroke}});
  return out;
}

std::optional<ui::Shape> layer_edges(const ViewXform& xf, corvanthel_geom::Rect bounds) {
  if (bounds.is_empty()) return std::nullopt;
  const Vec2 a = xf.to_screen({float(bounds.x0), float(bounds.y0)});
  const Vec2 b = xf.to_screen({float(bounds.x1), float(bounds.y1)});
  // Corners are sorted per axis first, so that growing by half a point moves every side outwards
  // and the line stays off the layer's own pixels.
  const Rect r = Rect::from_min_max(a.min(b), a.max(b)).expand(0.5f);
  return ui::Shape{
      ui::shape::RectShape{r, {}, Color32::transparent(), {1.0f, Color32::from_rgb(45, 140, 235)}}};
}

std::array<std::int32_t, 2> drag_offset(std::array<double, 2> start, std::array<double, 2> last) {
  constexpr double kLimit = 10'000'000.0;
  std::array<std::int32_t, 2> out{};
  for (std::size_t i = 0; i < 2; ++i) {
    // Truncation treats both directions alike: from 10.2 to 7.9 is -2.3 and gives -2, where
    // rounding down would give -3.
    const double d = std::trunc(last[i] - start[i]);
    // Clamped while still a double, since converting a value beyond the 32-bit range is undefined.
    // NaN would pass through the clamp unchanged, so it is caught first and becomes no shift.
    out[i] = std::isnan(d) ? 0 : std::int32_t(std::clamp(d, -kLimit, kLimit));
  }
  return out;
}

std::vector<ui::Shape> lasso_preview(const ViewXform& xf, const Lasso& lasso,
                                     std::optional<Vec2> pointer, float phase) {
  std::vector<ui::Shape> out;
  std::vector<Vec2> line;
  // Placed points go in first, because `anchors` counts through them and on into the live segment:
  // with four placed points, index 4 is the first live one.
  for (const auto& p : lasso.points) line.push_back(screen_of(xf, p));
  if (!lasso.live.empty()) {
    for (const auto& p : lasso.live) line.push_back(screen_of(xf, p));
    // This assignment replaces `out`, so the squares can only be added after it.
    out = tool_feedback::ants(line, false, phase);
    for (const std::size_t i : lasso.anchors)
      if (i < line.size()) marker(out, line[i]);
    return out;
  }
  if (lasso.points.empty()) return out;
  // Counted before the pointer joins the line, so that the pointer is linked by ants but gets no
  // square.
  const std::size_t placed = line.size();
  if (pointer) line.push_back(*pointer);
  out = tool_feedback::ants(line, false, phase);
  for (std::size_t i = 0; i < placed; ++i) marker(out, line[i]);
  return out;
}

}  // namespace corvanthel_ui::canvas_overlays
