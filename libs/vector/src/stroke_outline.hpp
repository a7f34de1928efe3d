// What the outline builder's two halves share: point arithmetic, the vertex budget, and the
// stroke of one polyline into an outline.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <optional>

#include "stroke_parts.hpp"

namespace corvanthel_vector::stroke {

inline constexpr double kPi = std::numbers::pi;

inline Point add(Point a, Point b) { return {a.x + b.x, a.y + b.y}; }
inline Point sub(Point a, Point b) { return {a.x - b.x, a.y - b.y}; }
inline Point mul(Point a, double s) { return {a.x * s, a.y * s}; }
inline double dot(Point a, Point b) { return a.x * b.x + a.y * b.y; }
inline double len(Point a) { return std::sqrt(a.x * a.x + a.y * a.y); }
inline Point normalise(Point a) {
  const double l = len(a);
  if (!(l > 0)) return {0, 0};
  return {a.x / l, a.y / l};
}

// The vertices an outline may still take, and the box outside which pieces are not kept.
struct Budget {
  std::uint64_t vertices = std::numeric_limits<std::uint64_t>::max();
  std::optional<VisibleBox> visible;
  // Set once a piece has covered the whole visible box (grown by the clipping margin): the
  // outline is the union of its pieces, so no later piece can change anything inside it.
  bool full = false;
  // True when nothing within r of p can change the visible box: it lies outside, or the box is
  // covered already.
  [[nodiscard]] bool far(Point p, double r) const {
    if (full) return true;
    if (!visible) return false;
    const VisibleBox& v = *visible;
    return p.x < v.x0 - r || p.x > v.x1 + r || p.y < v.y0 - r || p.y > v.y1 + r;
  }
};

// Appends the pieces of one polyline (ribbons, joins, caps) to `out` while `budget` lasts. With
// `point_runs` (the run of the edge each point was reached along) and `runs`, the run of each
// piece appended is appended to `runs`, which then stays as long as `out`.
void stroke_into(const Polyline& line, const StrokeParams& params, Outline& out, double tol,
                 Budget& budget, const std::vector<std::uint32_t>* point_runs = nullptr,
                 std::vector<std::uint32_t>* runs = nullptr);

}  // namespace corvanthel_vector::stroke
