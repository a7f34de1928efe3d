#include "corvanthel_vector/flatten.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "flatten_parts.hpp"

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

[[gnu::always_inline]] inline void append(Polyline& out, Point p, bool anchor) {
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

struct Cubic {
  Point p0, c1, c2, p3;
};

// Collects the parameter intervals of `c` (a piece [ta, tb] of the whole curve, whose n points
// fall at multiples of 1/n) on which the curve's control polygon lies wholly outside `box`, in
// order. A piece holding fewer than four points, or lying inside the box, is not split further.
// True when the tangents of `c` lie within 60 degrees of one another: every tangent is a
// non-negative combination of the control polygon's edges, so it is enough that those (the ones
// of non-zero length) are pairwise within 60 degrees.
bool narrow_tangents(const Cubic& c) {
  const Point e[3] = {{c.c1.x - c.p0.x, c.c1.y - c.p0.y},
                      {c.c2.x - c.c1.x, c.c2.y - c.c1.y},
                      {c.p3.x - c.c2.x, c.p3.y - c.c2.y}};
  for (int i = 0; i < 3; ++i)
    for (int j = i + 1; j < 3; ++j) {
      const double li = length(e[i]), lj = length(e[j]);
      if (li == 0 || lj == 0) continue;
      if (!((e[i].x * e[j].x + e[i].y * e[j].y) >= 0.5 * li * lj)) return false;  // also NaN
    }
  return true;
}

void hidden_intervals(const Cubic& c, double ta, double tb, double n, const VisibleBox& box,
                      bool for_stroke, std::vector<std::pair<double, double>>& out) {
  const double x0 = std::min({c.p0.x, c.c1.x, c.c2.x, c.p3.x}), x1 = std::max({c.p0.x, c.c1.x, c.c2.x, c.p3.x});
  const double y0 = std::min({c.p0.y, c.c1.y, c.c2.y, c.p3.y}), y1 = std::max({c.p0.y, c.c1.y, c.c2.y, c.p3.y});
  const bool outside = x1 < box.x0 || x0 > box.x1 || y1 < box.y0 || y0 > box.y1;
  if (outside && (!for_stroke || narrow_tangents(c))) {
    // Neighbouring pieces stay apart: a chord across both could pass through the box.
    out.emplace_back(ta, tb);
    return;
  }
  if (!(x0 >= box.x0 && x1 <= box.x1 && y0 >= box.y0 && y1 <= box.y1) && (tb - ta) * n >= 4) {
    auto mid = [](Point a, Point b) { return Point{(a.x + b.x) / 2, (a.y + b.y) / 2}; };
    const Point a = mid(c.p0, c.c1), b = mid(c.c1, c.c2), d = mid(c.c2, c.p3);
    const Point e = mid(a, b), f = mid(b, d), m = mid(e, f);
    const double tm = (ta + tb) / 2;
    hidden_intervals({c.p0, a, e, m}, ta, tm, n, box, for_stroke, out);
    hidden_intervals({m, f, d, c.p3}, tm, tb, n, box, for_stroke, out);
  }
}

}  // namespace

Polyline flatten_subpath(const corvanthel_vector::Subpath& subpath, double flatness) {
  std::size_t budget = kMaxCurvePoints;
  return flatten_subpath(subpath, flatness, budget);
}

Polyline flatten_subpath(const corvanthel_vector::Subpath& subpath, double flatness,
                         std::size_t& curve_budget) {
  return flatten_subpath(subpath, flatness, curve_budget, std::nullopt);
}

Polyline flatten_subpath(const corvanthel_vector::Subpath& subpath, double flatness,
                         std::size_t& curve_budget, const std::optional<VisibleBox>& visible,
                         bool for_stroke, std::vector<std::pair<std::size_t, double>>* chords) {
  Polyline out;
  std::vector<std::pair<double, double>> hidden;
  out.closed = subpath.closed;
  if (subpath.knots.empty()) return out;
  append(out, subpath.knots.front().anchor, true);
  for (const auto& seg : subpath.segments()) {
    const auto [p0, c1, c2, p3] = seg;
    if (is_straight(p0, c1, c2, p3)) {
      append(out, p3, true);
      continue;
    }
    // A curve with a coordinate that is not a number or infinite cannot be placed: every point
    // past its start is not finite (and its end too, 0 times the bad coordinate), and the edges
    // to and from such points are dropped. One step leaves the same edges as many.
    const bool finite = std::isfinite(p0.x) && std::isfinite(p0.y) && std::isfinite(c1.x) &&
                        std::isfinite(c1.y) && std::isfinite(c2.x) && std::isfinite(c2.y) &&
                        std::isfinite(p3.x) && std::isfinite(p3.y);
    std::size_t n = finite ? piece_count(p0, c1, c2, p3, flatness) : 1;
    if (n > curve_budget) n = 1;
    curve_budget -= std::min(n, curve_budget);
    hidden.clear();
    const double nd = static_cast<double>(n);
    if (visible && n > 4 && std::isfinite(p0.x + p0.y + c1.x + c1.y + c2.x + c2.y + p3.x + p3.y))
      hidden_intervals({p0, c1, c2, p3}, 0, 1, nd, *visible, for_stroke, hidden);
    if (!visible) {
      // Every point of the curve is kept (but repeats): room for them at once, growing as the
      // vectors would.
      const std::size_t room = out.points.size() + n;
      if (out.points.capacity() < room) {
        out.points.reserve(std::max(room, 2 * out.points.capacity()));
        out.is_anchor.reserve(std::max(room, 2 * out.is_anchor.capacity()));
      }
    }
    std::size_t next_hidden = 0;
    auto at = [&](std::size_t i) {
      const double t = static_cast<double>(i) / static_cast<double>(n);
      const double mt = 1 - t;
      const double a = mt * mt * mt, b = 3 * mt * mt * t, c = 3 * mt * t * t, d = t * t * t;
      return Point{a * p0.x + b * c1.x + c * c2.x + d * p3.x,
                   a * p0.y + b * c1.y + c * c2.y + d * p3.y};
    };
    for (std::size_t i = 1; i <= n; ++i) {
      // Inside a hidden interval only its first and last points are kept (for a stroke, its
      // first two and last two): the chord between them and the curve both lie in the piece's
      // control polygon, outside the box.
      while (next_hidden < hidden.size() && static_cast<double>(i) / nd > hidden[next_hidden].second) ++next_hidden;
      if (next_hidden < hidden.size()) {
        const auto [ta, tb] = hidden[next_hidden];
        const std::size_t kept = for_stroke ? 2 : 1;
        if (i >= kept && static_cast<double>(i - kept) / nd >= ta) {
          std::size_t last = i;  // the last point at or before tb
          while (last < n && static_cast<double>(last + 1) / nd <= tb) ++last;
          if (last + 1 > i + kept) {
            const std::size_t to = last + 1 - kept;
            if (chords) {
              // The points left out, as append would have kept them and a dash walk measured
              // the edges between them.
              Point prev = out.points.back();
              double walked = 0;
              for (std::size_t j = i; j <= to; ++j) {
                const Point q = at(j);
                if (std::abs(q.x - prev.x) < 1e-12 && std::abs(q.y - prev.y) < 1e-12) continue;
                const double l = length({q.x - prev.x, q.y - prev.y});
                if (l > 1e-12 && std::isfinite(l)) walked += l;
                prev = q;
              }
              chords->emplace_back(out.points.size() - 1, walked);
            }
            i = to;
          }
        }
      }
      append(out, at(i), i == n);
    }
  }
  if (out.closed && out.points.size() >= 2 && near(out.points.back(), out.points.front(), 1e-12)) {
    out.points.pop_back();
    out.is_anchor.pop_back();
  }
  return out;
}

}  // namespace corvanthel_vector::flatten
