// Marching ants, selection-mode badges, halo paths and ellipse outlines.
#include "canvas/tool_feedback.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "corvanthel_uikit/context.hpp"
#include "corvanthel_uikit/input.hpp"
#include "corvanthel_uikit/painter.hpp"

namespace corvanthel_ui::tool_feedback {

namespace ui = corvanthel_uikit;
using ui::Color32;

float ants_phase(ui::Context& ctx) {
  ctx.request_repaint_after(0.1);
  // The dashes move 10 points a second. Wrapping at 8, one dash and one gap, makes the jump back
  // to 0 invisible.
  return float(std::fmod(10.0 * ctx.input().time, 8.0));
}

std::vector<ui::Shape> ants(const std::vector<Vec2>& points, bool closed, float phase) {
  std::vector<ui::Shape> out;
  if (points.size() < 2) return out;
  std::vector<Vec2> line = points;
  // Repeating the first point lets the dash loop cover the closing edge, so the white path is
  // passed as open.
  if (closed) line.push_back(points.front());
  out.push_back(ui::Shape{ui::shape::PathShape{line, false, Color32::transparent(),
                                               ui::Stroke{1.0f, Color32::white()}}});
  const ui::Stroke black{1.0f, Color32::black()};
  // Distance from the start of the line, carried over the corners so that the pattern doesn't
  // restart at each segment.
  float along = 0.0f;
  for (std::size_t i = 0; i + 1 < line.size(); ++i) {
    const Vec2 a = line[i], d = line[i + 1] - line[i];
    const float len = std::sqrt(d.length_sq());
    // Avoids dividing by a length near zero below.
    if (len < 0.001f) continue;
    // Dashes where (s − phase) mod 8 lies in [0, 4): they start at phase + 8 m.
    float start = phase + 8.0f * std::floor((along - phase) / 8.0f);
    // With phase 3, `along` 10 and `len` 10, `start` is 3: the dash 3 to 7 ends before the segment
    // and is dropped, 11 to 15 is drawn whole, and 19 to 23 is cut at 20, to go on in the next
    // segment.
    for (; start < along + len; start += 8.0f) {
      const float from = std::max(start, along), to = std::min(start + 4.0f, along + len);
      if (to > from) {
        out.push_back(ui::Shape{ui::shape::LineSegment{a + d * ((from - along) / len),
                                                       a + d * ((to - along) / len), black}});
      }
    }
    along += len;
  }
  return out;
}

std::uint8_t badge(Badge kind, const ui::Modifiers& m, std::uint8_t selection_mode) {
  switch (kind) {
    case Badge::QuickSelection: return m.alt ? kSubtract : kAdd;
    // Alt wins when Shift is held as well.
    case Badge::ObjectSelection: return m.alt ? kSubtract : m.shift ? kAdd : kNoBadge;
    case Badge::Selection:
      // Modifiers come before the mode, and both keys before either alone.
      if (m.shift && m.alt) return kIntersect;
      if (m.shift) return kAdd;
      if (m.alt) return kSubtract;
      switch (selection_mode) {
        case 1: return kAdd;
        case 2: return kSubtract;
        case 3: return kIntersect;
        default: return kNoBadge;
      }
    default: return kNoBadge;
  }
}

std::vector<std::array<Vec2, 2>> badge_glyph(std::uint8_t kind, float x, float y, float r) {
  if (kind == kAdd) return {{Vec2{x - r, y}, Vec2{x + r, y}}, {Vec2{x, y - r}, Vec2{x, y + r}}};
  if (kind == kSubtract) return {{Vec2{x - r, y}, Vec2{x + r, y}}};
  // Reached for any kind but add and subtract, so callers must rule out `kNoBadge` first, as
  // `draw_badge` does.
  const float s = 0.8f * r;
  return {{Vec2{x - s, y - s}, Vec2{x + s, y + s}}, {Vec2{x - s, y + s}, Vec2{x + s, y - s}}};
}

void draw_badge(const ui::Painter& painter, std::uint8_t kind, bool placed, float x, float y) {
  if (kind == kNoBadge) return;
  if (!placed) x += 30.0f, y += 11.0f;
  for (const auto& [a, b] : badge_glyph(kind, x, y, 3.5f)) {
    painter.line_segment(a, b, {3.0f, Color32::from_rgba_unmultiplied(0, 0, 0, 200)});
    painter.line_segment(a, b, {1.2f, Color32::white()});
  }
}

std::array<ui::Shape, 2> contrast_path(const std::vector<Vec2>& points, bool closed,
                                       Color32 color) {
  // A fully transparent `color` gives the line no width and leaves just the halo.
  const float width = color.a == 0 ? 0.0f : 1.0f;
  return {ui::Shape{ui::shape::PathShape{points, closed, Color32::transparent(),
                                         {3.0f, Color32::from_rgba_unmultiplied(0, 0, 0, 150)}}},
          ui::Shape{ui::shape::PathShape{points, closed, Color32::transparent(), {width, color}}}};
}

std::vector<Vec2> ellipse_points(Vec2 min, Vec2 max) {
  const Vec2 c{(min.x + max.x) / 2.0f, (min.y + max.y) / 2.0f};
  const float rx = (max.x - min.x) / 2.0f, ry = (max.y - min.y) / 2.0f;
  // A box of 100 × 60 has radii 50 and 30 and gets 40 points. Clamping before the cast keeps a
  // huge ellipse within range, and `abs` allows for swapped corners.
  const auto n = std::size_t(std::clamp((std::abs(rx) + std::abs(ry)) / 2.0f, 16.0f, 256.0f));
  std::vector<Vec2> out;
  out.reserve(n);
  // Stops one step short of the full turn, so the first point is not repeated and the outline has
  // to be drawn closed.
  for (std::size_t i = 0; i < n; ++i) {
    const double t = 2.0 * std::numbers::pi * double(i) / double(n);
    out.push_back({c.x + rx * float(std::cos(t)), c.y + ry * float(std::sin(t))});
  }
  return out;
}

}  // namespace corvanthel_ui::tool_feedback
