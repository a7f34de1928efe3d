/*
 * Flattens a vector path into straight pieces once, so that mirroring a point is a plain scan over
 * them. from_path builds the list and refuses bad input as a whole; reflect then works on the
 * finished list and changes nothing in it.
 */
#include "paint/symmetry.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace corvanthel_engine {

namespace {

using corvanthel_geom::Point;

// Steps of a curved cubic piece.
constexpr int kCurveSteps = 12;
// Pieces shorter than this (squared) are left out when mirroring.
constexpr double kMinLengthSquared = 2.220446049250313e-16;
constexpr double kMaxCoordinate = 1000000.0;

bool within_canvas_limits(const Point& p) {
  // Written so that NaN fails too.
  return std::abs(p.x) <= kMaxCoordinate && std::abs(p.y) <= kMaxCoordinate;
}

// Weights by the Bernstein polynomials, 1/8, 3/8, 3/8, 1/8 at t = 0.5. At t = 1 all but the last
// are 0, so a curve ends on s[3].
Point bezier(const corvanthel_vector::Segment& s, double t) {
  const double u = 1.0 - t;
  const double a = u * u * u, b = 3.0 * t * u * u, c = 3.0 * t * t * u, d = t * t * t;
  return {a * s[0].x + b * s[1].x + c * s[2].x + d * s[3].x,
          a * s[0].y + b * s[1].y + c * s[2].y + d * s[3].y};
}

}  // namespace

Result<SymmetryAxis> SymmetryAxis::from_path(std::string source,
                                             std::span<const corvanthel_vector::Subpath> subpaths) {
  SymmetryAxis axis;
  axis.source = std::move(source);
  const auto out_of_limits = [] {
    return std::unexpected(
        EngineError::failed("symmetry path coordinates must be finite and within canvas limits"));
  };
  for (const corvanthel_vector::Subpath& sub : subpaths) {
    for (const corvanthel_vector::Segment& seg : sub.segments()) {
      // Straight means that both handles sit on their own end points; handles spread along a line
      // still take the 12 steps.
      const bool straight = seg[1] == seg[0] && seg[2] == seg[3];
      const int steps = straight ? 1 : kCurveSteps;
      Point start = seg[0];
      for (int k = 1; k <= steps; ++k) {
        // Tested before each step, so after 1024 pieces even a step of no length is refused.
        if (axis.segments.size() >= kMaxSegments)
          return std::unexpected(EngineError::failed("symmetry path is too complex"));
        if (!within_canvas_limits(start)) return out_of_limits();
        const Point end = straight ? seg[3] : bezier(seg, double(k) / kCurveSteps);
        if (!within_canvas_limits(end)) return out_of_limits();
        if (!(end == start)) axis.segments.push_back({start.x, start.y, end.x, end.y});
        start = end;
      }
    }
  }
  if (axis.segments.empty())
    return std::unexpected(EngineError::failed("symmetry path needs at least one nonzero segment"));
  return axis;
}

corvanthel_paint::dynamics::StrokePoint SymmetryAxis::reflect(
    const corvanthel_paint::dynamics::StrokePoint& p) const {
  double best = std::numeric_limits<double>::infinity();
  bool found = false;
  double cx = 0, cy = 0, dx = 0, dy = 0;
  for (const auto& [x0, y0, x1, y1] : segments) {
    const double ex = x1 - x0, ey = y1 - y0;
    const double len2 = ex * ex + ey * ey;
    // from_path drops pieces with equal ends, but very short ones can remain, and their tiny
    // length would spoil the division. The negated test skips NaN too.
    if (!(len2 > kMinLengthSquared)) continue;
    const double t = std::clamp(((p.x - x0) * ex + (p.y - y0) * ey) / len2, 0.0, 1.0);
    const double qx = x0 + t * ex, qy = y0 + t * ey;
    const double dist2 = (p.x - qx) * (p.x - qx) + (p.y - qy) * (p.y - qy);
    // Strictly nearer only: on a tie the earlier piece stays.
    if (!found || dist2 < best) {
      found = true;
      best = dist2;
      cx = qx, cy = qy, dx = ex, dy = ey;
    }
  }
  if (!found) return p;
  const double vx = p.x - cx, vy = p.y - cy;
  // The nearest point picks the piece, but the mirror is its endless line. For the piece (0, 0) to
  // (10, 0) and p = (12, 4), the nearest point is (10, 0), v = (2, 4) and m = 0.2, which gives
  // (12, -4).
  const double m = (vx * dx + vy * dy) / (dx * dx + dy * dy);
  auto out = p;
  out.x = cx + 2.0 * m * dx - vx;
  out.y = cy + 2.0 * m * dy - vy;
  return out;
}

}  // namespace corvanthel_engine
