#include "corvanthel_vector/flatten.hpp"

#include <algorithm>
#include <cmath>

namespace corvanthel_vector::flatten {

namespace {

double length(Point v) { return std::sqrt(v.x * v.x + v.y * v.y); }

bool near(Point a, Point b, double eps) { return std::abs(a.x - b.x) < eps && std::abs(a.y - b.y) < eps; }

// True when the control point c lies on the chord p0 -> p3 (within 1e-9, not beyond its ends).
bool on_chord(Point p0, Point p3, Point c) {
  const Point d{p3.x - p0.x, p3.y - p0.y};
  const double l2 = d.x * d.x + d.y * d.y;
  const Point v{c.x - p0.x, c.y - p0.y};
  const double dist = std::abs(d.x * v.y - d.y * v.x) / std::sqrt(l2);
  const double s = (d.x * v.x + d.y * v.y) / l2;
  return dist < 1e-9 && s >= -1e-9 && s <= 1.000000001;
}

bool is_straight(Point p0, Point c1, Point c2, Point p3) {
  const Point d{p3.x - p0.x, p3.y - p0.y};
  if (d.x * d.x + d.y * d.y < 1e-24) return near(c1, p0, 1e-9) && near(c2, p0, 1e-9);
  return on_chord(p0, p3, c1) && on_chord(p0, p3, c2);
}

void append(Polyline& out, Point p, bool anchor) {
  if (!out.points.empty() && std::abs(p.x - out.points.back().x) < 1e-12 &&
      std::abs(p.y - out.points.back().y) < 1e-12) {
    if (anchor) out.is_anchor.back() = true;
    return;
  }
  out.points.push_back(p);
  out.is_anchor.push_back(anchor);
}

// Number of equal parameter steps for a curved segment (Wang's formula for cubics).
std::size_t piece_count(Point p0, Point c1, Point c2, Point p3, double flatness) {
  const double m = std::max(length({p0.x - 2 * c1.x + c2.x, p0.y - 2 * c1.y + c2.y}),
                            length({c1.x - 2 * c2.x + p3.x, c1.y - 2 * c2.y + p3.y}));
  const double lc = length({c1.x - p0.x, c1.y - p0.y}) + length({c2.x - c1.x, c2.y - c1.y}) +
                    length({p3.x - c2.x, p3.y - c2.y});
  const double tol = std::max(std::min(flatness, 0.001 * lc), 0.0001);
  const double n = std::ceil(std::sqrt(0.75 * m / tol));
  if (!std::isfinite(n)) return 1;
  return static_cast<std::size_t>(std::clamp(n, 1.0, 65536.0));
}

}  // namespace

Polyline flatten_subpath(const corvanthel_doc::vector::Subpath& subpath, double flatness) {
  std::size_t budget = kMaxCurvePoints;
  return flatten_subpath(subpath, flatness, budget);
}

Polyline flatten_subpath(const corvanthel_doc::vector::Subpath& subpath, double flatness,
                         std::size_t& curve_budget) {
  Polyline out;
  out.closed = subpath.closed;
  if (subpath.knots.empty()) return out;
  append(out, subpath.knots.front().anchor, true);
  for (const auto& seg : subpath.segments()) {
    const auto [p0, c1, c2, p3] = seg;
    if (is_straight(p0, c1, c2, p3)) {
      append(out, p3, true);
      continue;
    }
    std::size_t n = piece_count(p0, c1, c2, p3, flatness);
    if (n > curve_budget) n = 1;
    curve_budget -= std::min(n, curve_budget);
    for (std::size_t i = 1; i <= n; ++i) {
      const double t = static_cast<double>(i) / static_cast<double>(n);
      const double mt = 1 - t;
      const double a = mt * mt * mt, b = 3 * mt * mt * t, c = 3 * mt * t * t, d = t * t * t;
      const Point p{a * p0.x + b * c1.x + c * c2.x + d * p3.x, a * p0.y + b * c1.y + c * c2.y + d * p3.y};
      append(out, p, i == n);
    }
  }
  if (out.closed && out.points.size() >= 2 && near(out.points.back(), out.points.front(), 1e-12)) {
    out.points.pop_back();
    out.is_anchor.pop_back();
  }
  return out;
}

}  // namespace corvanthel_vector::flatten
