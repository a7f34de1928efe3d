#include "corvanthel_vector/stroke.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <optional>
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
    return [x](Point p, Point q) { return Point{x, p.y + (q.y - p.y) * ((x - p.x) / (q.x - p.x))}; };
  };
  auto at_y = [](double y) {
    return [y](Point p, Point q) { return Point{p.x + (q.x - p.x) * ((y - p.y) / (q.y - p.y)), y}; };
  };
  Polygon r = clip(poly, [&](Point p) { return p.x >= box.x0; }, at_x(box.x0));
  r = clip(r, [&](Point p) { return p.x <= box.x1; }, at_x(box.x1));
  r = clip(r, [&](Point p) { return p.y >= box.y0; }, at_y(box.y0));
  r = clip(r, [&](Point p) { return p.y <= box.y1; }, at_y(box.y1));
  Polygon merged;
  auto on_side = [&](Point a, Point b) {
    return (a.x == b.x && (a.x == box.x0 || a.x == box.x1)) || (a.y == b.y && (a.y == box.y0 || a.y == box.y1));
  };
  for (const Point& p : r) {
    while (merged.size() >= 2 && on_side(merged[merged.size() - 2], merged.back()) && on_side(merged.back(), p) &&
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
    const bool finite = std::isfinite(x0) && std::isfinite(y0) && std::isfinite(x1) && std::isfinite(y1);
    if (finite && x0 <= grown.x0 && y0 <= grown.y0 && x1 >= grown.x1 && y1 >= grown.y1 &&
        covers(polygon, grown)) {
      // The piece covers the grown box: so does the outline, whatever else it holds. The box
      // stands for all of it; every later piece is left out (a dash walk of millions of huge
      // dots or a fan of dashes over the box costs one piece).
      out.clear();
      out.push_back({{grown.x0, grown.y0}, {grown.x1, grown.y0}, {grown.x1, grown.y1}, {grown.x0, grown.y1}});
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
        return p.x < grown.x0 ? 1 : p.x > grown.x1 ? 2 : p.y < grown.y0 ? 3 : p.y > grown.y1 ? 4 : 0;
      };
      std::size_t kept = 0;
      for (std::size_t i = 0; i < polygon.size(); ++i) {
        const int code = beyond(polygon[i]);
        if (code != 0 && kept >= 2 && beyond(polygon[kept - 1]) == code && beyond(polygon[kept - 2]) == code)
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
                 Budget& budget) {
  if (line.points.empty() || budget.full) return;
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
    if (budget.far(p, 1.5 * std::abs(hw))) return;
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
  Budget unlimited;
  cap_into(cap, out, unlimited, p, u, hw, tol);
}

void stroke_one(const Polyline& line, const StrokeParams& params, Outline& out, double tol) {
  Budget unlimited;
  stroke_into(line, params, out, tol, unlimited);
}

PatternRemainder::PatternRemainder(double period) : period_(period) {
  if (std::isnormal(period) && period > 0) {
    int e = 0;
    const double f = std::frexp(period, &e);  // period = f 2^e, f in [0.5, 1)
    mantissa_ = static_cast<std::uint64_t>(std::ldexp(f, 53));
    exponent_ = e - 53;
  }
}

double PatternRemainder::of(double x) {
  if (mantissa_ == 0 || !std::isnormal(x) || !(x > 0)) return std::fmod(x, period_);
  int e = 0;
  const double f = std::frexp(x, &e);
  const std::uint64_t m = static_cast<std::uint64_t>(std::ldexp(f, 53));
  const int k = e - 53 - exponent_;
  // Close exponents are the plain remainder's own fast case.
  if (k < 64) return std::fmod(x, period_);
  __extension__ using Wide = unsigned __int128;
  if (powers_.empty()) powers_.push_back(1 % mantissa_);
  while (powers_.size() <= static_cast<std::size_t>(k))
    powers_.push_back(static_cast<std::uint64_t>((Wide(powers_.back()) * 2) % mantissa_));
  const auto r =
      static_cast<std::uint64_t>((Wide(m) * powers_[static_cast<std::size_t>(k)]) % mantissa_);
  return std::ldexp(static_cast<double>(r), exponent_);
}

namespace {

// What of a dashed line can be seen: the box, and how far the stroke reaches from its path.
struct DashView {
  VisibleBox box;
  double reach = 0;             // ribbons and caps: at most this far from the path
  const StrokeParams* params = nullptr;
};

// The points of a polyline as the dash walk reads them, in place: a closed one ends with its
// first point again, and points without a flag are anchors (as is that last point).
struct WalkPoints {
  const Polyline& line;
  [[nodiscard]] std::size_t size() const { return line.points.size() + (line.closed ? 1 : 0); }
  Point operator[](std::size_t i) const {
    return i < line.points.size() ? line.points[i] : line.points[0];
  }
  [[nodiscard]] bool anchor(std::size_t i) const {
    return i < line.points.size() && i < line.is_anchor.size() ? bool(line.is_anchor[i]) : true;
  }
};

// How far the join at pts[i] (between the edges before and after it) can reach from it.
double join_reach(const WalkPoints& pts, std::size_t i, double hw, const StrokeParams& params) {
  if (i == 0 || i + 1 >= pts.size()) return 0;
  if (params.join == LineJoin::Round) return hw;
  const Point u_in = normalise(sub(pts[i], pts[i - 1])), u_out = normalise(sub(pts[i + 1], pts[i]));
  const double c = std::sqrt(std::max((1 + dot(u_in, u_out)) / 2, 0.0));
  if (c < 1e-9) return hw;  // drawn as a bevel
  if (pts.anchor(i)) {
    if (params.join == LineJoin::Bevel) return hw;
    const double limit = params.miter_limit;
    return 1 / c > limit ? hw : hw / c;
  }
  return hw / c;  // a miter without limit inside a curve
}

// The pattern as it is walked: negatives and NaN become 0, and an odd-length pattern is repeated
// once so that dash and gap alternate.
std::vector<double> walked_pattern(const std::vector<double>& dashes) {
  std::vector<double> pattern;
  pattern.reserve(dashes.size() * 2);
  for (double d : dashes) pattern.push_back(d > 0 ? d : 0.0);
  if (pattern.size() % 2 == 1) {
    const std::size_t n = pattern.size();
    for (std::size_t i = 0; i < n; ++i) pattern.push_back(pattern[i]);
  }
  return pattern;
}

// Where in the pattern a polyline starts: the entry and what is left of it. A non-finite offset
// starts at 0.
std::pair<std::size_t, double> start_phase(const std::vector<double>& pattern, double total,
                                           double dash_offset) {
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
  return {index, remaining};
}

// The stretch of an open polyline that a pattern too fine to walk covers: from where its first
// dash starts to where its last one ends, as a polyline (the new end points are anchors, as the
// ends of dashes are). Absent when no dash starts on the line.
std::optional<Polyline> dashed_run(const Polyline& line, const std::vector<double>& pattern,
                                   double total, double dash_offset) {
  const std::size_t n = line.points.size();
  auto [index, remaining] = start_phase(pattern, total, dash_offset);
  // Walked length of the line: edges of 1e-12 or less (and non-finite ones) are skipped, as the
  // dash walk skips them.
  auto edge_length = [&](std::size_t e) {
    const double l = len(sub(line.points[e + 1], line.points[e]));
    return l > 1e-12 && std::isfinite(l) ? l : 0.0;
  };
  double length = 0;
  for (std::size_t e = 0; e + 1 < n; ++e) length += edge_length(e);
  const double first = index % 2 == 0 ? 0.0 : remaining;
  if (!(first <= length)) return std::nullopt;
  // The pattern position at the end of the line, measured from the start of the entry the line
  // starts in; the last dash ends where the gap holding the end began, or at the end.
  double into = std::fmod(pattern[index] - remaining + length, total);
  std::size_t k = index;
  for (std::size_t i = 0; i < 2 * pattern.size() && into >= pattern[k]; ++i) {
    into -= pattern[k];
    k = (k + 1) % pattern.size();
  }
  const double last = k % 2 == 0 ? length : std::max(length - into, first);
  Polyline run;
  double pos = 0;
  auto at = [&](std::size_t e, double along) {
    const double l = edge_length(e);
    const Point a = line.points[e], b = line.points[e + 1];
    return l > 0 ? add(a, mul(sub(b, a), std::clamp(along / l, 0.0, 1.0))) : a;
  };
  for (std::size_t e = 0; e + 1 < n; ++e) {
    const double l = edge_length(e);
    if (l == 0) continue;
    if (run.points.empty() && pos + l >= first) {
      run.points.push_back(at(e, first - pos));
      run.is_anchor.push_back(true);
    }
    if (!run.points.empty()) {
      if (pos + l >= last) {
        run.points.push_back(at(e, last - pos));
        run.is_anchor.push_back(true);
        break;
      }
      run.points.push_back(line.points[e + 1]);
      run.is_anchor.push_back(e + 1 < line.is_anchor.size() ? bool(line.is_anchor[e + 1]) : true);
    }
    pos += l;
  }
  if (run.points.empty()) return std::nullopt;
  return run;
}

// Cuts `line` into dashes, handing each to `take` as soon as it is complete. The walk takes at
// most `budget` steps; the edges after that add nothing, or, when `refuse` is set, an edge whose
// walk could take more steps than are left is refused with std::length_error. With a view,
// stretches of edges from which no piece of the stroke can reach the visible box are not walked
// step by step: the pattern moves over them at once, and a dash that runs into one ends there (its
// end cap, like the rest of it there, cannot be seen).
//
// With `abut` (butt caps), a dash that ends inside an edge where a gap of zero length follows runs
// on as the next dash: the two butt-ended dashes meet along the same cut across a straight
// stretch, so the outline of the joined dash covers exactly what theirs do, without two edges of
// the outline along every cut. A dash that ends at a point of the line is still cut there (the
// joined one would draw a join at that point).
template <typename Take>
void dash_each(const Polyline& line, const std::vector<double>& dashes, double dash_offset,
               std::uint64_t budget, bool refuse, const std::optional<DashView>& view, bool abut,
               const std::vector<std::pair<std::size_t, double>>* chords, Take&& take) {
  const std::vector<double> pattern = walked_pattern(dashes);
  double total = 0;
  for (double d : pattern) total += d;
  if (!(total > 1e-9) || !std::isfinite(total) || line.points.size() < 2) {
    take(Polyline(line));
    return;
  }

  // A closed polyline is walked to its first point again, so that the closing edge is dashed too.
  const WalkPoints pts{line};

  // Phase: where in the pattern the first point lies.
  auto [index, remaining] = start_phase(pattern, total, dash_offset);

  Polyline dash;
  bool open = index % 2 == 0;
  if (open) {
    dash.points.push_back(pts[0]);
    dash.is_anchor.push_back(true);
  }
  // Moves the pattern over a stretch of length d that is not walked, starting a dash at p when
  // the stretch ends inside one.
  // Stretches skipped one after another are moved over at once, when the walk resumes: the
  // pattern's phase after a long stretch costs a floating remainder, which is slow for a stretch
  // far longer than the pattern, so it is taken once per run of skipped edges, not per edge.
  bool skipping = false;
  double skipped = 0;
  Point skipped_to{};
  PatternRemainder remainder(total);
  auto skip = [&](double d, Point p) {
    if (!skipping) {
      if (open && dash.points.size() >= 2) take(std::move(dash));
      dash = Polyline{};
      skipping = true;
      skipped = 0;
    }
    skipped += d;
    skipped_to = p;
  };
  auto resume = [&] {
    if (!skipping) return;
    skipping = false;
    double d = skipped;
    if (d >= remaining) {
      d -= remaining;
      index = (index + 1) % pattern.size();
      remaining = pattern[index];
      d = remainder.of(d);
      while (d >= remaining) {
        d -= remaining;
        index = (index + 1) % pattern.size();
        remaining = pattern[index];
      }
    }
    remaining -= d;
    if (remaining <= 1e-12) {
      index = (index + 1) % pattern.size();
      remaining = pattern[index];
    }
    open = index % 2 == 0;
    if (open) {
      dash.points.push_back(skipped_to);
      dash.is_anchor.push_back(true);
    }
  };
  const double hw = view ? view->params->width / 2 : 0;
  std::size_t next_chord = 0;
  for (std::size_t e = 0; e + 1 < pts.size() && budget > 0; ++e) {
    const Point a = pts[e], b = pts[e + 1];
    if (chords && next_chord < chords->size() && (*chords)[next_chord].first == e) {
      // A chord over a stretch of curve that no piece of the stroke reaches from: the pattern
      // moves over the curve's length.
      skip((*chords)[next_chord++].second, b);
      continue;
    }
    const double l = len(sub(b, a));
    if (!(l > 1e-12) || !std::isfinite(l)) continue;
    // The parts of the edge walked step by step, in order; the pattern moves over the rest.
    std::array<std::pair<double, double>, 3> parts{};
    std::size_t count = 0;
    if (!view) {
      parts[count++] = {0, l};
    } else {
      const VisibleBox& v = view->box;
      auto near = [&](Point p, double r) {
        return p.x >= v.x0 - r && p.x <= v.x1 + r && p.y >= v.y0 - r && p.y <= v.y1 + r;
      };
      // Clip the edge to the box grown by the reach (Liang-Barsky): outside it no ribbon or cap
      // can be seen, so a dash may end there.
      const double r = view->reach;
      double t0 = 0, t1 = 1;
      const double dx = b.x - a.x, dy = b.y - a.y;
      auto side = [&](double p, double q) {
        if (p == 0) return q >= 0;
        const double t = q / p;
        if (p < 0) {
          if (t > t1) return false;
          t0 = std::max(t0, t);
        } else {
          if (t < t0) return false;
          t1 = std::min(t1, t);
        }
        return true;
      };
      bool hit = side(-dx, a.x - (v.x0 - r)) && side(dx, (v.x1 + r) - a.x) && side(-dy, a.y - (v.y0 - r)) &&
                 side(dy, (v.y1 + r) - a.y) && t0 <= t1;
      if (hit && view->params->cap == LineCap::Butt) {
        // A butt-capped dash inside the edge is the rectangle between the cuts at its ends:
        // only where the edge runs past the box's extent along it (with a pixel of margin) can
        // such a piece, or a cut that ends one, be seen, however wide the stroke.
        double lo = INFINITY, hi = -INFINITY;
        for (const Point c : {Point{v.x0, v.y0}, Point{v.x1, v.y0}, Point{v.x0, v.y1}, Point{v.x1, v.y1}}) {
          const double t = ((c.x - a.x) * dx + (c.y - a.y) * dy) / (l * l);
          lo = std::min(lo, t);
          hi = std::max(hi, t);
        }
        t0 = std::max(t0, lo - 1 / l);
        t1 = std::min(t1, hi + 1 / l);
        hit = t0 <= t1;
      }
      // A join at an end point can reach further than the ribbons: a dash through that point
      // keeps it when the dash is not cut at the point itself, so a short piece next to it is
      // walked too.
      const double margin = std::min(1.0, l / 4);
      const bool join_a = near(a, join_reach(pts, e, hw, *view->params) + 1);
      const bool join_b = near(b, join_reach(pts, e + 1, hw, *view->params) + 1);
      if (join_a && !(hit && t0 <= 0)) parts[count++] = {0, margin};
      if (hit) parts[count++] = {t0 > 0 ? t0 * l : 0, t1 < 1 ? t1 * l : l};
      if (join_b && !(hit && t1 >= 1)) parts[count++] = {l - margin, l};
    }
    if (refuse) {
      // Each step ends at the edge's end or at the end of a pattern entry.
      double walked = 0;
      for (std::size_t q = 0; q < count; ++q)
        walked += std::max(parts[q].second - parts[q].first, 0.0);
      const double steps = (walked / total + 2) * double(pattern.size()) + double(count);
      if (!(steps <= double(budget))) throw std::length_error("stroke dashes too many to outline");
    }
    double pos = 0;
    for (std::size_t q = 0; q < count && budget > 0; ++q) {
      const double from = std::max(parts[q].first, pos), to = parts[q].second;
      if (!(to > from)) continue;
      if (from > pos) {
        skip(from - pos, add(a, mul(sub(b, a), from / l)));
        pos = from;
      }
      resume();
      // Set while the last point of the open dash is a cut it ran on through: the next point on
      // the edge takes its place.
      bool cut = false;
      while (l - pos >= 1e-12 && to - pos > 0 && budget > 0) {
        --budget;
        const double step = std::min(to < l ? to - pos : l - pos, remaining);
        pos += step;
        const bool at_end = l - pos < 1e-12;
        const Point p = at_end ? b : add(a, mul(sub(b, a), pos / l));
        if (open) {
          if (cut) {
            dash.points.pop_back();
            dash.is_anchor.pop_back();
          }
          dash.points.push_back(p);
          dash.is_anchor.push_back(at_end ? pts.anchor(e + 1) : true);
        }
        cut = false;
        remaining -= step;
        if (remaining <= 1e-12) {
          index = (index + 1) % pattern.size();
          remaining = pattern[index];
          if (abut && open && !at_end && index % 2 == 1 && remaining <= 1e-12) {
            // A gap of zero length inside the edge: the dash runs on through the cut.
            index = (index + 1) % pattern.size();
            remaining = pattern[index];
            cut = true;
            continue;
          }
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
    if (l - pos >= 1e-12 && budget > 0) skip(l - pos, b);
  }
  if (open && dash.points.size() >= 2) take(std::move(dash));
}

}  // namespace

bool cuts_dashes(const std::vector<double>& dashes) {
  if (!std::any_of(dashes.begin(), dashes.end(), [](double d) { return d > 0; })) return false;
  double total = 0;
  for (double d : walked_pattern(dashes)) total += d;
  return total > 1e-9 && std::isfinite(total);
}

std::vector<Polyline> dash_polyline(const Polyline& line, const std::vector<double>& dashes,
                                    double dash_offset) {
  std::vector<Polyline> result;
  dash_each(line, dashes, dash_offset, kDashSteps, false, std::nullopt, false, nullptr,
            [&](Polyline&& d) { result.push_back(std::move(d)); });
  return result;
}

std::optional<double> dash_coverage(const StrokeParams& params) {
  if (!std::any_of(params.dashes.begin(), params.dashes.end(), [](double d) { return d > 0; }))
    return std::nullopt;
  const double hw = params.width / 2;
  if (!(hw > 0) || !std::isfinite(hw)) return std::nullopt;
  const std::vector<double> pattern = walked_pattern(params.dashes);
  double total = 0, longest = 0;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    total += pattern[i];
    if (i % 2 == 0) longest = std::max(longest, pattern[i]);
  }
  if (!(total > 1e-9) || !std::isfinite(total)) return std::nullopt;
  // Length (times width) of a period left uncovered, and whether the caps close every gap.
  double uncovered = 0;
  bool closed = true;
  for (std::size_t i = 1; i < pattern.size(); i += 2) {
    const double g = pattern[i];
    switch (params.cap) {
      case LineCap::Butt:
        uncovered += g * 2 * hw;
        closed = closed && g == 0;
        break;
      case LineCap::Square:
        uncovered += std::max(g - 2 * hw, 0.0) * 2 * hw;
        closed = closed && g <= 2 * hw;
        break;
      case LineCap::Round: {
        // At a distance y from the path the caps reach e(y) = sqrt(hw^2 - y^2) into the gap, so
        // max(g - 2 e(y), 0) of it stays open; integrated over the width in closed form.
        const double c = g / 2;
        const double y0 = c >= hw ? 0.0 : std::sqrt(hw * hw - c * c);
        const double arc = hw * hw * (kPi / 2 - std::asin(std::clamp(y0 / hw, -1.0, 1.0))) -
                           y0 * std::sqrt(std::max(hw * hw - y0 * y0, 0.0));
        uncovered += 2 * std::max(g * (hw - y0) - arc, 0.0);
        // The scallops between two caps are hw - y0 deep.
        closed = closed && c < hw && hw - y0 <= 1.0 / 512;
        break;
      }
    }
  }
  const double reach = params.cap == LineCap::Butt ? 0.0 : 2 * hw;
  if (!(total < kFinestDashPeriod || (closed && (longest + reach) / total > kMostDashOverlap)))
    return std::nullopt;
  return std::clamp(1 - uncovered / (total * 2 * hw), 0.0, 1.0);
}

Outline stroke_polygons(const std::vector<Polyline>& polylines, const StrokeParams& params, double tol) {
  return stroke_polygons(polylines, params, tol, StrokeLimits{});
}

Outline stroke_polygons(const std::vector<Polyline>& polylines, const StrokeParams& params, double tol,
                        const StrokeLimits& limits) {
  return stroke_polygons(polylines, params, tol, limits, {});
}

Outline stroke_polygons(const std::vector<Polyline>& polylines, const StrokeParams& params,
                        double tol, const StrokeLimits& limits, const std::vector<Chords>& chords) {
  Outline out;
  if (!(params.width > 0) || !std::isfinite(params.width) || polylines.empty()) return out;
  const bool dashed = std::any_of(params.dashes.begin(), params.dashes.end(), [](double d) { return d > 0; });
  Budget budget{limits.vertices, limits.visible};
  std::optional<DashView> view;
  // Ribbons lie within 1.03 half widths of the path (the corner of a turn of 25 degrees at
  // most), square caps within 1.42; joins are measured point by point.
  if (limits.visible) view = DashView{*limits.visible, params.width / 2 * 1.5 + 1, &params};
  const std::optional<double> coverage = dashed ? dash_coverage(params) : std::nullopt;
  const std::vector<double> pattern =
      coverage ? walked_pattern(params.dashes) : std::vector<double>{};
  double total = 0;
  for (double d : pattern) total += d;
  for (std::size_t k = 0; k < polylines.size(); ++k) {
    const Polyline& line = polylines[k];
    if (coverage) {
      // Too fine to walk: the solid stroke over the dashed stretch, which the caller scales.
      if (!(*coverage > 0)) continue;
      if (line.closed) {
        stroke_into(line, params, out, tol, budget);
      } else if (const auto run = dashed_run(line, pattern, total, params.dash_offset)) {
        if (view) {
          // Walked as one dash longer than the run, so that only its stretches that can reach
          // the box are stroked (the pieces where it is cut cannot be seen).
          double length = 0;
          for (std::size_t i = 1; i < run->points.size(); ++i)
            length += len(sub(run->points[i], run->points[i - 1]));
          const double whole = std::max(2 * length, 1.0);
          if (std::isfinite(whole)) {
            dash_each(*run, {whole}, 0, limits.steps_per_line, true, view, false, nullptr,
                      [&](Polyline&& d) { stroke_into(d, params, out, tol, budget); });
            continue;
          }
        }
        stroke_into(*run, params, out, tol, budget);
      }
    } else if (dashed) {
      // Each polyline has its own step budget, so a long subpath cannot take the dashes of the
      // ones after it.
      dash_each(line, params.dashes, params.dash_offset, limits.steps_per_line, true, view,
                params.cap == LineCap::Butt, k < chords.size() ? &chords[k] : nullptr,
                [&](Polyline&& d) { stroke_into(d, params, out, tol, budget); });
    } else {
      stroke_into(line, params, out, tol, budget);
    }
  }
  return out;
}

}  // namespace corvanthel_vector::stroke
