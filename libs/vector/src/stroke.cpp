#include "corvanthel_vector/stroke.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <stdexcept>

#include "stroke_parts.hpp"

namespace corvanthel_vector::stroke {

namespace {

constexpr double kPi = std::numbers::pi;

Point add(Point a, Point b) { return {a.x + b.x, a.y + b.y}; }
Point sub(Point a, Point b) { return {a.x - b.x, a.y - b.y}; }
Point mul(Point a, double s) { return {a.x * s, a.y * s}; }
double dot(Point a, Point b) { return a.x * b.x + a.y * b.y; }
double len(Point a) { return std::sqrt(a.x * a.x + a.y * a.y); }
Point normalise(Point a) {
  const double l = len(a);
  if (!(l > 0)) return {0, 0};
  return {a.x / l, a.y / l};
}
// The side normal n(u) = (uy, -ux).
Point normal(Point u) { return {u.y, -u.x}; }

// Angular step of arcs of radius r drawn within tol.
double arc_step(double r, double tol) {
  if (r <= tol) return kPi / 2;
  const double c = std::clamp(1 - tol / r, -1.0, 1.0);
  const double step = 2 * std::acos(c);
  // A NaN step (from a NaN radius) takes the coarsest step.
  if (std::isnan(step)) return kPi / 2;
  return std::clamp(step, 0.01, kPi / 2);
}

// Radius of the interior vertices of a polygon with steps `a` that keeps the arc's area.
double area_radius(double r, double a) {
  if (a < 1e-9) return r;
  return r * std::sqrt(a / std::sin(a));
}

double shoelace(const Polygon& p) {
  double s = 0;
  const std::size_t n = p.size();
  for (std::size_t i = 0; i < n; ++i) {
    const Point& a = p[i];
    const Point& b = p[i + 1 == n ? 0 : i + 1];
    s += a.x * b.y - b.x * a.y;
  }
  return s / 2;
}

// Emits `polygon` while the outline's vertex budget lasts; an outline past it is refused.
void put(Outline& out, std::uint64_t& budget, Polygon polygon) {
  if (polygon.size() > budget) throw std::length_error("stroke outline too large");
  const std::size_t before = out.size();
  emit(out, std::move(polygon));
  if (out.size() > before) budget -= out.back().size();
}

void join_piece(const StrokeParams& params, Outline& out, std::uint64_t& budget, Point prev, Point b,
                Point next, bool anchor, double hw, double tol) {
  const Point u_in = normalise(sub(b, prev));
  const Point u_out = normalise(sub(next, b));
  const double cross = u_in.x * u_out.y - u_in.y * u_out.x;
  const double d = dot(u_in, u_out);
  if (d > 0 && std::abs(cross) < 1e-12) return;
  LineJoin style = LineJoin::Miter;
  if (params.join == LineJoin::Round)
    style = LineJoin::Round;
  else if (anchor)
    style = params.join;
  const double limit = anchor ? params.miter_limit : INFINITY;
  const double s = cross > 0 ? hw : -hw;
  const Point p1 = add(b, mul(normal(u_in), s));
  const Point p2 = add(b, mul(normal(u_out), s));
  switch (style) {
    case LineJoin::Bevel:
      put(out, budget, {b, p1, p2});
      return;
    case LineJoin::Miter: {
      const double c = std::sqrt(std::max((1 + d) / 2, 0.0));
      if (c < 1e-9 || 1 / c > limit) {
        put(out, budget, {b, p1, p2});
        return;
      }
      const Point tip = add(b, mul(normalise(add(sub(p1, b), sub(p2, b))), hw / c));
      put(out, budget, {b, p1, tip, p2});
      return;
    }
    case LineJoin::Round: {
      const double a0 = std::atan2(p1.y - b.y, p1.x - b.x);
      const double a1 = std::atan2(p2.y - b.y, p2.x - b.x);
      double sweep = a1 - a0;
      if (std::abs(cross) < 1e-12) {
        sweep = s > 0 ? kPi : -kPi;
      } else {
        while (sweep > kPi) sweep -= 2 * kPi;
        while (sweep < -kPi) sweep += 2 * kPi;
      }
      if (!std::isfinite(sweep)) return;
      const double step = arc_step(hw, tol);
      const int k = std::max(static_cast<int>(std::ceil(std::abs(sweep) / step)), 1);
      const double a = std::abs(sweep) / k;
      const double r = area_radius(hw, a);
      Polygon poly;
      poly.reserve(static_cast<std::size_t>(k) + 2);
      poly.push_back(b);
      poly.push_back(p1);
      for (int i = 1; i < k; ++i) {
        const double th = a0 + sweep * i / k;
        poly.push_back({b.x + r * std::cos(th), b.y + r * std::sin(th)});
      }
      poly.push_back(p2);
      put(out, budget, std::move(poly));
      return;
    }
  }
}

}  // namespace

void emit(Outline& out, Polygon polygon) {
  const double area = shoelace(polygon);
  if (!(std::abs(area) >= 1e-12)) return;  // also drops NaN areas
  if (area < 0) std::reverse(polygon.begin(), polygon.end());
  out.push_back(std::move(polygon));
}

Polygon circle(double cx, double cy, double r, double tol) {
  const double step = arc_step(r, tol);
  const int k = std::max(static_cast<int>(std::ceil(2 * kPi / step)), 8);
  const double a = 2 * kPi / k;
  const double rr = area_radius(r, a);
  Polygon p;
  p.reserve(static_cast<std::size_t>(k));
  for (int i = 0; i < k; ++i) p.push_back({cx + rr * std::cos(i * a), cy + rr * std::sin(i * a)});
  return p;
}

namespace {

void cap_into(LineCap cap, Outline& out, std::uint64_t& budget, Point p, Point u, double hw, double tol) {
  switch (cap) {
    case LineCap::Butt:
      return;
    case LineCap::Round:
      put(out, budget, circle(p.x, p.y, hw, tol));
      return;
    case LineCap::Square: {
      const Point n = mul(normal(u), hw);
      const Point f = mul(u, hw);
      put(out, budget, {add(p, n), add(add(p, n), f), add(sub(p, n), f), sub(p, n)});
      return;
    }
  }
}

void stroke_into(const Polyline& line, const StrokeParams& params, Outline& out, double tol,
                 std::uint64_t& budget) {
  if (line.points.empty()) return;
  const double hw = params.width / 2;
  std::vector<Point> pts;
  std::vector<bool> anchor;
  pts.reserve(line.points.size());
  anchor.reserve(line.points.size());
  for (std::size_t i = 0; i < line.points.size(); ++i) {
    const Point p = line.points[i];
    if (!pts.empty() && len(sub(p, pts.back())) < 1e-9) continue;
    pts.push_back(p);
    anchor.push_back(i < line.is_anchor.size() ? bool(line.is_anchor[i]) : true);
  }
  std::size_t m = pts.size();
  bool closed = false;
  if (line.closed && m >= 2) {
    if (len(sub(pts.back(), pts.front())) < 1e-9) {
      pts.pop_back();
      anchor.pop_back();
      --m;
    }
    closed = m >= 3;
  }
  if (m == 1) {
    const Point p = pts[0];
    if (params.cap == LineCap::Round) {
      put(out, budget, circle(p.x, p.y, hw, tol));
    } else if (params.cap == LineCap::Square) {
      put(out, budget,
          {{p.x - hw, p.y - hw}, {p.x + hw, p.y - hw}, {p.x + hw, p.y + hw}, {p.x - hw, p.y + hw}});
    }
    return;
  }

  std::vector<Point> left, right;
  const std::size_t edges = closed ? m : m - 1;
  for (std::size_t e = 0; e < edges; ++e) {
    const std::size_t ia = e, ib = e + 1 == m ? 0 : e + 1;
    const Point a = pts[ia], b = pts[ib];
    const Point u = normalise(sub(b, a));
    const Point o = mul(normal(u), hw);
    if (left.empty()) {
      left.push_back(add(a, o));
      right.push_back(sub(a, o));
    }
    const bool last_open = !closed && ib == m - 1;
    bool run_on = false;
    Point next{};
    if (ib != 0 && !last_open) {
      next = pts[ib + 1 == m ? 0 : ib + 1];
      const Point u_in = u;
      const Point u_out = normalise(sub(next, b));
      const double c = dot(u_in, u_out);
      if (!anchor[ib]) {
        const double shorter = std::min(len(sub(b, a)), len(sub(next, b)));
        run_on = c >= 0.9063077870366499 && hw * std::sqrt(std::max((1 - c) / (1 + c), 0.0)) < 0.5 * shorter;
      } else {
        run_on = c > 0.999999999999;
      }
      if (run_on) {
        const Point v = add(mul(normal(u_in), hw), mul(normal(u_out), hw));
        const double k = std::max((1 + c) / 2, 1e-9);
        const Point off = mul(normalise(v), hw / std::sqrt(k));
        left.push_back(add(b, off));
        right.push_back(sub(b, off));
        continue;
      }
    }
    left.push_back(add(b, o));
    right.push_back(sub(b, o));
    Polygon ribbon = std::move(left);
    ribbon.insert(ribbon.end(), right.rbegin(), right.rend());
    put(out, budget, std::move(ribbon));
    left.clear();
    right.clear();
    if (!last_open) {
      const Point after = pts[ib + 1 >= m ? (ib + 1) % m : ib + 1];
      join_piece(params, out, budget, a, b, after, anchor[ib], hw, tol);
    }
  }
  if (!closed) {
    cap_into(params.cap, out, budget, pts[0], mul(normalise(sub(pts[1], pts[0])), -1), hw, tol);
    cap_into(params.cap, out, budget, pts[m - 1], normalise(sub(pts[m - 1], pts[m - 2])), hw, tol);
  }
}

}  // namespace

void cap_piece(LineCap cap, Outline& out, Point p, Point u, double hw, double tol) {
  std::uint64_t unlimited = std::numeric_limits<std::uint64_t>::max();
  cap_into(cap, out, unlimited, p, u, hw, tol);
}

void stroke_one(const Polyline& line, const StrokeParams& params, Outline& out, double tol) {
  std::uint64_t unlimited = std::numeric_limits<std::uint64_t>::max();
  stroke_into(line, params, out, tol, unlimited);
}

namespace {

// Cuts `line` into dashes, handing each to `take` as soon as it is complete. The walk takes at
// most `budget` steps; the edges after that add nothing.
template <typename Take>
void dash_each(const Polyline& line, const std::vector<double>& dashes, double dash_offset, std::uint64_t budget,
               Take&& take) {
  std::vector<double> pattern;
  pattern.reserve(dashes.size() * 2);
  for (double d : dashes) pattern.push_back(d > 0 ? d : 0.0);  // negatives and NaN become 0
  if (pattern.size() % 2 == 1) {
    const std::size_t n = pattern.size();
    for (std::size_t i = 0; i < n; ++i) pattern.push_back(pattern[i]);
  }
  double total = 0;
  for (double d : pattern) total += d;
  if (!(total > 1e-9) || !std::isfinite(total) || line.points.size() < 2) {
    take(Polyline(line));
    return;
  }

  std::vector<Point> pts = line.points;
  std::vector<bool> flags(pts.size(), true);
  for (std::size_t i = 0; i < pts.size() && i < line.is_anchor.size(); ++i) flags[i] = line.is_anchor[i];
  if (line.closed) {
    pts.push_back(pts.front());
    flags.push_back(true);
  }

  // Phase: where in the pattern the first point lies. A non-finite offset starts at 0.
  double off = std::isfinite(dash_offset) ? std::fmod(dash_offset, total) : 0.0;
  if (off < 0) off += std::abs(total);
  std::size_t index = 0;
  double remaining = pattern[0];
  while (off > 0) {
    if (off < remaining) {
      remaining -= off;
      break;
    }
    off -= remaining;
    index = (index + 1) % pattern.size();
    remaining = pattern[index];
  }

  Polyline dash;
  bool open = index % 2 == 0;
  if (open) {
    dash.points.push_back(pts[0]);
    dash.is_anchor.push_back(true);
  }
  for (std::size_t e = 0; e + 1 < pts.size() && budget > 0; ++e) {
    const Point a = pts[e], b = pts[e + 1];
    const double l = len(sub(b, a));
    if (!(l > 1e-12) || !std::isfinite(l)) continue;
    double pos = 0;
    while (l - pos >= 1e-12 && budget > 0) {
      --budget;
      const double step = std::min(l - pos, remaining);
      pos += step;
      const bool at_end = l - pos < 1e-12;
      const Point p = at_end ? b : add(a, mul(sub(b, a), pos / l));
      if (open) {
        dash.points.push_back(p);
        dash.is_anchor.push_back(at_end ? bool(flags[e + 1]) : true);
      }
      remaining -= step;
      if (remaining <= 1e-12) {
        index = (index + 1) % pattern.size();
        remaining = pattern[index];
        if (index % 2 == 0) {
          open = true;
          dash = Polyline{};
          dash.points.push_back(p);
          dash.is_anchor.push_back(true);
        } else {
          if (open) take(std::move(dash));
          dash = Polyline{};
          open = false;
        }
      }
    }
  }
  if (open && dash.points.size() >= 2) take(std::move(dash));
}

}  // namespace

std::vector<Polyline> dash_polyline(const Polyline& line, const std::vector<double>& dashes,
                                    double dash_offset) {
  std::vector<Polyline> result;
  dash_each(line, dashes, dash_offset, kDashSteps, [&](Polyline&& d) { result.push_back(std::move(d)); });
  return result;
}

Outline stroke_polygons(const std::vector<Polyline>& polylines, const StrokeParams& params, double tol) {
  return stroke_polygons(polylines, params, tol, StrokeLimits{});
}

Outline stroke_polygons(const std::vector<Polyline>& polylines, const StrokeParams& params, double tol,
                        const StrokeLimits& limits) {
  Outline out;
  if (!(params.width > 0) || !std::isfinite(params.width) || polylines.empty()) return out;
  const bool dashed = std::any_of(params.dashes.begin(), params.dashes.end(), [](double d) { return d > 0; });
  std::uint64_t vertices_left = limits.vertices;
  for (const Polyline& line : polylines) {
    if (dashed) {
      // Each polyline has its own step budget, so a long subpath cannot take the dashes of the
      // ones after it.
      dash_each(line, params.dashes, params.dash_offset, limits.steps_per_line,
                [&](Polyline&& d) { stroke_into(d, params, out, tol, vertices_left); });
    } else {
      stroke_into(line, params, out, tol, vertices_left);
    }
  }
  return out;
}

}  // namespace corvanthel_vector::stroke
