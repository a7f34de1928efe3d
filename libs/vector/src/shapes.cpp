/*
 * Builds filled outlines for basic shapes, each returned as a path with one closed subpath.
 * live_path picks the builder from the alternative held in a shape's variant and passes its
 * numbers on, so range handling such as clamping sides or dropping negative radii happens in the
 * builders. Straight-edged shapes use corner knots, while ellipses and rounded corners use knots
 * with an anchor, an incoming and an outgoing control point. No state is shared between calls.
 */
#include "corvanthel_vector/shapes.hpp"

#include "corvanthel_base/overloaded.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace corvanthel_vector::shapes {

namespace {

using corvanthel_geom::Point;
using corvanthel_vector::Knot;
using corvanthel_vector::Subpath;

Path one_subpath(std::vector<Knot> knots) {
  Path p;
  Subpath s;
  s.closed = true;
  s.knots = std::move(knots);
  p.subpaths.push_back(std::move(s));
  return p;
}

// The tolerance is absolute, not relative to the shape's size; a NaN coordinate makes the points
// differ.
bool same(Point a, Point b) { return std::abs(a.x - b.x) < 1e-12 && std::abs(a.y - b.y) < 1e-12; }

}  // namespace

// A negative w or h is kept, so exactly one negative size reverses the direction of the outline.
Path rect(double x, double y, double w, double h) {
  return one_subpath({Knot::corner({x, y}), Knot::corner({x + w, y}), Knot::corner({x + w, y + h}),
                      Knot::corner({x, y + h})});
}

Path ellipse(double x, double y, double w, double h) {
  const double rx = w / 2, ry = h / 2, cx = x + rx, cy = y + ry;
  // Handle lengths scale with each radius separately, and every handle runs along the box side its
  // anchor touches.
  const double kx = kCircle * rx, ky = kCircle * ry;
  return one_subpath({
      Knot{{cx, cy - ry}, {cx - kx, cy - ry}, {cx + kx, cy - ry}, true},
      Knot{{cx + rx, cy}, {cx + rx, cy - ky}, {cx + rx, cy + ky}, true},
      Knot{{cx, cy + ry}, {cx + kx, cy + ry}, {cx - kx, cy + ry}, true},
      Knot{{cx - rx, cy}, {cx - rx, cy + ky}, {cx - rx, cy - ky}, true},
  });
}

// Radii run top-left, top-right, bottom-right, bottom-left. Unlike rect, a negative size is made
// positive while x and y stay put.
Path rounded_rect(const std::array<double, 4>& radii, double x, double y, double w, double h) {
  const double big_w = std::abs(w), big_h = std::abs(h);
  const double x1 = x + big_w, y1 = y + big_h;
  std::array<double, 4> r{};
  for (int i = 0; i < 4; ++i) r[i] = radii[i] > 0 ? radii[i] : 0.0;  // NaN and negatives give 0
  double s = 1;
  // One factor shrinks all four radii, keeping their proportions: 30 and 30 on a side of 40 give s
  // = 2/3, so each becomes 20.
  auto side = [&](double a, double b, double length) {
    const double sum = a + b;
    if (sum > length && sum > 0) s = std::min(s, length / sum);
  };
  side(r[0], r[1], big_w);
  side(r[1], r[2], big_h);
  side(r[2], r[3], big_w);
  side(r[0], r[3], big_h);
  for (double& v : r) v *= s;
  if (r[0] == 0 && r[1] == 0 && r[2] == 0 && r[3] == 0) return rect(x, y, big_w, big_h);

  std::vector<Knot> knots;
  // Handles facing the straight sides sit on their anchors, which keeps those sides straight.
  auto arc = [&](double radius, Point corner, Point a, Point a_out, Point b, Point b_in) {
    if (radius == 0) {
      knots.push_back(Knot::corner(corner));
      return;
    }
    knots.push_back(Knot{a, a, a_out, false});
    knots.push_back(Knot{b, b_in, b, false});
  };
  const double k = kCircle;
  double q = r[1];  // top-right
  arc(q, {x1, y}, {x1 - q, y}, {x1 - q + k * q, y}, {x1, y + q}, {x1, y + q - k * q});
  q = r[2];  // bottom-right
  arc(q, {x1, y1}, {x1, y1 - q}, {x1, y1 - q + k * q}, {x1 - q, y1}, {x1 - q + k * q, y1});
  q = r[3];  // bottom-left
  arc(q, {x, y1}, {x + q, y1}, {x + q - k * q, y1}, {x, y1 - q}, {x, y1 - q + k * q});
  q = r[0];  // top-left
  arc(q, {x, y}, {x, y + q}, {x, y + q - k * q}, {x + q, y}, {x + q - k * q, y});
  // The corners were added from the top-right on, so this makes the outline start where the
  // top-left corner ends.
  std::rotate(knots.rbegin(), knots.rbegin() + 1, knots.rend());  // last knot to the front

  std::vector<Knot> merged;
  // Arcs that use up a side meet in one point, as radii 20 and 20 do on a width of 40. The merged
  // knot keeps the first one's incoming handle and takes the second's outgoing one.
  for (const Knot& kn : knots) {
    if (!merged.empty() && same(kn.anchor, merged.back().anchor)) {
      merged.back().out_ctrl = kn.out_ctrl;
      continue;
    }
    merged.push_back(kn);
  }
  // The same merge across the closing seam, for instance when the bottom-left radius equals the
  // height and the top-left is 0.
  if (merged.size() > 1 && same(merged.back().anchor, merged.front().anchor)) {
    merged.front().in_ctrl = merged.back().in_ctrl;
    merged.pop_back();
  }
  return one_subpath(std::move(merged));
}

Path polygon(std::uint32_t sides, double x, double y, double w, double h, double star_ratio) {
  const std::uint32_t n = std::clamp<std::uint32_t>(sides, 3, 100);
  const bool star = star_ratio > 0 && star_ratio < 1;
  const std::uint32_t count = star ? 2 * n : n;
  const double cx = x + w / 2, cy = y + h / 2, rx = w / 2, ry = h / 2;
  std::vector<Knot> knots;
  knots.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    // Starts at the top of the box; for a star, odd points are the inner ones.
    const double th = 2 * std::numbers::pi * i / count - std::numbers::pi / 2;
    const double f = star && i % 2 == 1 ? star_ratio : 1.0;
    knots.push_back(Knot::corner({cx + f * rx * std::cos(th), cy + f * ry * std::sin(th)}));
  }
  return one_subpath(std::move(knots));
}

Path line(double x1, double y1, double x2, double y2, double weight) {
  const double hw = (weight > 0 ? weight : 0.0) / 2;
  const double dx = x2 - x1, dy = y2 - y1;
  const double l = std::sqrt(dx * dx + dy * dy);
  // A zero-length line has no direction, so its offset is fixed as vertical.
  Point o{0, hw};
  // From (0, 0) to (10, 0) with weight 4, o is (0, 2) and the corners lie at y = 2 and y = -2.
  if (l != 0) o = {hw * (-dy / l), hw * (dx / l)};
  return one_subpath({Knot::corner({x1 + o.x, y1 + o.y}), Knot::corner({x2 + o.x, y2 + o.y}),
                      Knot::corner({x2 - o.x, y2 - o.y}), Knot::corner({x1 - o.x, y1 - o.y})});
}

Path live_path(const LiveShape& shape) {
  return std::visit(
      corvanthel_base::overloaded{
          [](const LiveShape::Rect& s) { return rounded_rect(s.radii, s.rect[0], s.rect[1], s.rect[2], s.rect[3]); },
          [](const LiveShape::Ellipse& s) { return ellipse(s.rect[0], s.rect[1], s.rect[2], s.rect[3]); },
          [](const LiveShape::Polygon& s) {
            return polygon(s.sides, s.rect[0], s.rect[1], s.rect[2], s.rect[3], s.star_ratio);
          },
          [](const LiveShape::Line& s) { return line(s.from[0], s.from[1], s.to[0], s.to[1], s.weight); },
      },
      shape.kind);
}

}  // namespace corvanthel_vector::shapes
