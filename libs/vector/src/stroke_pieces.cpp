// The pieces of one polyline's stroke outline: ribbons along its edges, joins at its points,
// caps at its ends, each clipped to the visible box and counted against the vertex budget.
#include "stroke_outline.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>

#include "stroke_parts.hpp"

namespace corvanthel_vector::stroke {

namespace {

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

// The polygon clipped to the box (Sutherland-Hodgman): every point inside the box keeps its
// winding number, the parts outside are replaced by runs along the box's sides, and a run along
// one side is merged into one segment.
Polygon clip_to_box(const Polygon& poly, const VisibleBox& box) {
  auto clip = [](const Polygon& in, auto inside, auto cross) {
    Polygon out;
    for (std::size_t i = 0; i < in.size(); ++i) {
      const Point p = in[i], q = in[(i + 1) % in.size()];
      const bool pin = inside(p), qin = inside(q);
      if (pin) out.push_back(p);
      if (pin != qin) out.push_back(cross(p, q));
    }
    return out;
  };
  auto at_x = [](double x) {
    return [x](Point p, Point q) {
      return Point{x, p.y + (q.y - p.y) * ((x - p.x) / (q.x - p.x))};
    };
  };
  auto at_y = [](double y) {
    return [y](Point p, Point q) {
      return Point{p.x + (q.x - p.x) * ((y - p.y) / (q.y - p.y)), y};
    };
  };
  Polygon r = clip(
      poly, [&](Point p) { return p.x >= box.x0; }, at_x(box.x0));
  r = clip(
      r, [&](Point p) { return p.x <= box.x1; }, at_x(box.x1));
  r = clip(
      r, [&](Point p) { return p.y >= box.y0; }, at_y(box.y0));
  r = clip(
      r, [&](Point p) { return p.y <= box.y1; }, at_y(box.y1));
  Polygon merged;
  auto on_side = [&](Point a, Point b) {
    return (a.x == b.x && (a.x == box.x0 || a.x == box.x1)) ||
           (a.y == b.y && (a.y == box.y0 || a.y == box.y1));
  };
  for (const Point& p : r) {
    while (merged.size() >= 2 && on_side(merged[merged.size() - 2], merged.back()) &&
           on_side(merged.back(), p) &&
           (merged[merged.size() - 2].x == p.x || merged[merged.size() - 2].y == p.y))
      merged.pop_back();
    merged.push_back(p);
  }
  return merged;
}

// Emits `polygon` unless it lies wholly outside the visible box, while the outline's vertex
// budget lasts; an outline past it is refused. A polygon reaching far past the box is clipped
// to the box grown by a margin (its orientation is decided before, on the whole polygon).
// Whether `polygon` winds around every point of `box`: each corner of the box lies on the inner
// side of every edge (then the angle to the corner turns one way along the whole polygon, so its
// winding number there, and on the whole box, is at least one), and the polygon's area is at
// least the box's.
bool covers(const Polygon& polygon, const VisibleBox& box) {
  const double area = shoelace(polygon);
  const double sign = area < 0 ? -1.0 : 1.0;
  if (!(sign * area >= (box.x1 - box.x0) * (box.y1 - box.y0))) return false;
  const Point corners[] = {{box.x0, box.y0}, {box.x1, box.y0}, {box.x1, box.y1}, {box.x0, box.y1}};
  const std::size_t n = polygon.size();
  for (std::size_t i = 0; i < n; ++i) {
    const Point a = polygon[i], b = polygon[i + 1 == n ? 0 : i + 1];
    for (const Point& c : corners)
      if (!(sign * ((b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x)) >= 0)) return false;
  }
  return true;
}

void put(Outline& out, Budget& budget, Polygon polygon) {
  if (budget.full) return;
  if (budget.visible) {
    const VisibleBox& v = *budget.visible;
    double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    for (const Point& p : polygon) {
      x0 = std::min(x0, p.x);
      y0 = std::min(y0, p.y);
      x1 = std::max(x1, p.x);
      y1 = std::max(y1, p.y);
    }
    // NaN bounds compare false and keep the piece, as the rasteriser decides about those.
    if (x1 < v.x0 || x0 > v.x1 || y1 < v.y0 || y0 > v.y1) return;
    const VisibleBox grown{v.x0 - 2, v.y0 - 2, v.x1 + 2, v.y1 + 2};
    const bool finite =
        std::isfinite(x0) && std::isfinite(y0) && std::isfinite(x1) && std::isfinite(y1);
    if (finite && x0 <= grown.x0 && y0 <= grown.y0 && x1 >= grown.x1 && y1 >= grown.y1 &&
        covers(polygon, grown)) {
      // The piece covers the grown box: so does the outline, whatever else it holds. The box
      // stands for all of it; every later piece is left out (a dash walk of millions of huge
      // dots or a fan of dashes over the box costs one piece).
      out.clear();
      out.push_back(
          {{grown.x0, grown.y0}, {grown.x1, grown.y0}, {grown.x1, grown.y1}, {grown.x0, grown.y1}});
      budget.full = true;
      return;
    }
    if (finite && (x0 < grown.x0 || y0 < grown.y0 || x1 > grown.x1 || y1 > grown.y1)) {
      const double area = shoelace(polygon);
      if (!(std::abs(area) >= 1e-12)) return;
      if (area < 0) std::reverse(polygon.begin(), polygon.end());
      // First, each run of vertices beyond one side of the box becomes its first and last
      // vertex: the run and that segment both lie in the half-plane beyond the side.
      auto beyond = [&](Point p) {
        return p.x < grown.x0   ? 1
               : p.x > grown.x1 ? 2
               : p.y < grown.y0 ? 3
               : p.y > grown.y1 ? 4
                                : 0;
      };
      std::size_t kept = 0;
      for (std::size_t i = 0; i < polygon.size(); ++i) {
        const int code = beyond(polygon[i]);
        if (code != 0 && kept >= 2 && beyond(polygon[kept - 1]) == code &&
            beyond(polygon[kept - 2]) == code)
          polygon[kept - 1] = polygon[i];
        else
          polygon[kept++] = polygon[i];
      }
      polygon.resize(kept);
      polygon = clip_to_box(polygon, grown);
      if (polygon.size() < 3) return;
      if (polygon.size() > budget.vertices) throw std::length_error("stroke outline too large");
      budget.vertices -= polygon.size();
      out.push_back(std::move(polygon));
      return;
    }
  }
  if (polygon.size() > budget.vertices) throw std::length_error("stroke outline too large");
  const std::size_t before = out.size();
  emit(out, std::move(polygon));
  if (out.size() > before) budget.vertices -= out.back().size();
}

void join_piece(const StrokeParams& params, Outline& out, Budget& budget, Point prev, Point b,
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
    case LineJoin::Bevel: put(out, budget, {b, p1, p2}); return;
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
      if (budget.far(b, 1.2 * std::abs(hw))) return;  // the arc's vertices lie within 1.11 hw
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

void cap_into(LineCap cap, Outline& out, Budget& budget, Point p, Point u, double hw, double tol) {
  if (budget.far(p, 1.5 * std::abs(hw))) return;  // circles reach 1.11 hw, squares 1.42 hw
  switch (cap) {
    case LineCap::Butt: return;
    case LineCap::Round: put(out, budget, circle(p.x, p.y, hw, tol)); return;
    case LineCap::Square: {
      const Point n = mul(normal(u), hw);
      const Point f = mul(u, hw);
      put(out, budget, {add(p, n), add(add(p, n), f), add(sub(p, n), f), sub(p, n)});
      return;
    }
  }
}

}  // namespace

void stroke_into(const Polyline& line, const StrokeParams& params, Outline& out, double tol,
                 Budget& budget, const std::vector<std::uint32_t>* point_runs,
                 std::vector<std::uint32_t>* runs) {
  if (line.points.empty() || budget.full) return;
  const double hw = params.width / 2;
  std::vector<Point> pts;
  std::vector<bool> anchor;
  // With `runs`: the run of the edge each kept point was reached along (a point dropped as a
  // repeat hands its edge's run to the point before it, which now ends that edge).
  std::vector<std::uint32_t> reached;
  const bool tagged = runs && point_runs && point_runs->size() == line.points.size();
  pts.reserve(line.points.size());
  anchor.reserve(line.points.size());
  for (std::size_t i = 0; i < line.points.size(); ++i) {
    const Point p = line.points[i];
    if (!pts.empty() && len(sub(p, pts.back())) < 1e-9) continue;
    pts.push_back(p);
    anchor.push_back(i < line.is_anchor.size() ? bool(line.is_anchor[i]) : true);
    if (tagged) reached.push_back((*point_runs)[i]);
  }
  std::size_t m = pts.size();
  bool closed = false;
  if (line.closed && m >= 2) {
    if (len(sub(pts.back(), pts.front())) < 1e-9) {
      pts.pop_back();
      anchor.pop_back();
      if (tagged) reached.pop_back();
      --m;
    }
    closed = m >= 3;
  }
  // Gives the pieces appended since the last call the run `run`; a piece that covered the
  // whole visible box replaced the outline by that box.
  auto tag = [&](std::size_t point) {
    if (!runs) return;
    const std::uint32_t run = tagged && point < reached.size() ? reached[point] : 0;
    if (out.size() < runs->size())
      runs->assign(out.size(), run);
    else
      runs->resize(out.size(), run);
  };
  if (m == 1) {
    const Point p = pts[0];
    if (budget.far(p, 1.5 * std::abs(hw))) return;
    if (params.cap == LineCap::Round) {
      put(out, budget, circle(p.x, p.y, hw, tol));
    } else if (params.cap == LineCap::Square) {
      put(out, budget,
          {{p.x - hw, p.y - hw}, {p.x + hw, p.y - hw}, {p.x + hw, p.y + hw}, {p.x - hw, p.y + hw}});
    }
    tag(0);
    return;
  }

  std::vector<Point> left, right;
  const std::size_t edges = closed ? m : m - 1;
  std::size_t ribbon_end = 1;  // the point reached along the first edge of the open ribbon
  for (std::size_t e = 0; e < edges; ++e) {
    const std::size_t ia = e, ib = e + 1 == m ? 0 : e + 1;
    const Point a = pts[ia], b = pts[ib];
    const Point u = normalise(sub(b, a));
    const Point o = mul(normal(u), hw);
    if (left.empty()) {
      left.push_back(add(a, o));
      right.push_back(sub(a, o));
      ribbon_end = ib;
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
        run_on = c >= 0.9063077870366499 &&
                 hw * std::sqrt(std::max((1 - c) / (1 + c), 0.0)) < 0.5 * shorter;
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
    tag(ribbon_end);
    left.clear();
    right.clear();
    if (!last_open) {
      const Point after = pts[ib + 1 >= m ? (ib + 1) % m : ib + 1];
      join_piece(params, out, budget, a, b, after, anchor[ib], hw, tol);
      tag(ib);
    }
  }
  if (!closed) {
    cap_into(params.cap, out, budget, pts[0], mul(normalise(sub(pts[1], pts[0])), -1), hw, tol);
    tag(1);
    cap_into(params.cap, out, budget, pts[m - 1], normalise(sub(pts[m - 1], pts[m - 2])), hw, tol);
    tag(m - 1);
  }
}

void cap_piece(LineCap cap, Outline& out, Point p, Point u, double hw, double tol) {
  Budget unlimited;
  cap_into(cap, out, unlimited, p, u, hw, tol);
}

void stroke_one(const Polyline& line, const StrokeParams& params, Outline& out, double tol) {
  Budget unlimited;
  stroke_into(line, params, out, tol, unlimited);
}

}  // namespace corvanthel_vector::stroke
