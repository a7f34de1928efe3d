#include "coverage_oracle.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "corvanthel_vector/flatten.hpp"
#include "stroke_parts.hpp"

namespace corvanthel_vector::oracle {

namespace {

struct Segment {
  Point a, b;  // a.y < b.y
  int dir;     // +1 downward in polygon order
  std::size_t part;
  double x_at(double y) const { return a.x + (b.x - a.x) * ((y - a.y) / (b.y - a.y)); }
};

bool inside(FillRule rule, int w) { return rule == FillRule::NonZero ? w != 0 : (w % 2) != 0; }

bool combined(const Scene& s, const std::vector<int>& w) {
  bool c = inside(s.parts[0].rule, w[0]);
  for (std::size_t j = 1; j < s.parts.size(); ++j) {
    const bool in = inside(s.parts[j].rule, w[j]);
    switch (s.parts[j].op) {
      case PathOp::Combine:
      case PathOp::Join:
        c = c || in;
        break;
      case PathOp::Subtract:
        c = c && !in;
        break;
      case PathOp::Intersect:
        c = c && in;
        break;
      case PathOp::Exclude:
        c = c != in;
        break;
    }
  }
  return c;
}

// A trapezoid clipped by up to two lines: each clip at most doubles the points of a polygon, so
// four points become at most sixteen. Kept on the stack, as the oracle clips one for every pixel
// a slice's inside touches and allocating each was most of its time.
struct Clipped {
  std::array<Point, 16> points;
  std::size_t size = 0;
  void push_back(Point p) { points[size++] = p; }
};

// Area of a polygon clipped to the vertical slab lo <= x <= hi.
double slab_area(const Clipped& poly, double lo, double hi) {
  auto clip = [](const Clipped& in, double x, bool keep_right) {
    Clipped out;
    for (std::size_t i = 0; i < in.size; ++i) {
      const Point p = in.points[i], q = in.points[(i + 1) % in.size];
      const bool pin = keep_right ? p.x >= x : p.x <= x;
      const bool qin = keep_right ? q.x >= x : q.x <= x;
      if (pin) out.push_back(p);
      if (pin != qin) out.push_back({x, p.y + (q.y - p.y) * ((x - p.x) / (q.x - p.x))});
    }
    return out;
  };
  const Clipped clipped = clip(clip(poly, lo, true), hi, false);
  double area = 0;
  for (std::size_t i = 0; i < clipped.size; ++i) {
    const Point p = clipped.points[i], q = clipped.points[(i + 1) % clipped.size];
    area += p.x * q.y - q.x * p.y;
  }
  return std::abs(area) / 2;
}

// Sutherland-Hodgman clipping of a closed polygon to the slab lo <= x <= hi. The winding number
// of every point inside the slab is unchanged (the parts outside are replaced by runs along its
// sides), so the coverage of pixels between lo and hi is too. Runs along one side are merged to
// one segment. Polygons with a non-finite point are left as they are.
std::vector<Point> clip_sides(const std::vector<Point>& poly, double lo, double hi) {
  for (const Point& p : poly)
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return poly;
  auto clip = [](const std::vector<Point>& in, double x, bool keep_right) {
    std::vector<Point> out;
    for (std::size_t i = 0; i < in.size(); ++i) {
      const Point p = in[i], q = in[(i + 1) % in.size()];
      const bool pin = keep_right ? p.x >= x : p.x <= x;
      const bool qin = keep_right ? q.x >= x : q.x <= x;
      if (pin) out.push_back(p);
      if (pin != qin) out.push_back({x, p.y + (q.y - p.y) * ((x - p.x) / (q.x - p.x))});
    }
    return out;
  };
  const std::vector<Point> clipped = clip(clip(poly, lo, true), hi, false);
  std::vector<Point> out;
  for (const Point& p : clipped) {
    // A point between two others on the same side adds nothing to the polygon.
    while (out.size() >= 2 && (p.x == lo || p.x == hi) && out.back().x == p.x && out[out.size() - 2].x == p.x)
      out.pop_back();
    out.push_back(p);
  }
  return out;
}

}  // namespace

Scene fill_scene(const corvanthel_vector::Path& path, double flatness) {
  Scene s;
  s.inverted = path.inverted;
  std::size_t budget = flatten::kMaxCurvePoints;
  for (std::size_t i = 0; i < path.subpaths.size(); ++i) {
    const auto& sub = path.subpaths[i];
    if (i == 0 || sub.op != PathOp::Join) s.parts.push_back({{}, i == 0 ? PathOp::Combine : sub.op, path.fill_rule});
    s.parts.back().polygons.push_back(flatten::flatten_subpath(sub, flatness, budget).points);
  }
  return s;
}

Scene stroke_scene(const corvanthel_vector::Path& path, const stroke::StrokeParams& params,
                   double flatness) {
  const double width = std::isnan(params.width) ? 0.01 : params.width;
  const double tol = std::max(std::min(4 * flatness, std::max(width, 0.01) * 0.1), 0.001);
  std::vector<flatten::Polyline> lines;
  std::size_t budget = flatten::kMaxCurvePoints;
  for (const auto& sub : path.subpaths) lines.push_back(flatten::flatten_subpath(sub, tol, budget));
  Scene s;
  s.parts.push_back({stroke::stroke_polygons(lines, params, flatness), PathOp::Combine, FillRule::NonZero});
  return s;
}

Scene dash_scene(const corvanthel_vector::Path& path, const stroke::StrokeParams& params,
                 double flatness) {
  const double tol = std::max(std::min(4 * flatness, std::max(params.width, 0.01) * 0.1), 0.001);
  std::size_t budget = flatten::kMaxCurvePoints;
  Scene s;
  s.parts.push_back({{}, PathOp::Combine, FillRule::NonZero});
  for (const auto& sub : path.subpaths) {
    const flatten::Polyline line = flatten::flatten_subpath(sub, tol, budget);
    for (const auto& dash : stroke::dash_polyline(line, params.dashes, params.dash_offset))
      stroke::stroke_one(dash, params, s.parts[0].polygons, flatness);
  }
  return s;
}

std::vector<double> coverage(const Scene& scene, const Rect& rect) {
  const int width = std::max(rect.x1 - rect.x0, 0), height = std::max(rect.y1 - rect.y0, 0);
  std::vector<double> out(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0.0);
  if (out.empty()) return out;
  std::vector<Segment> all;
  for (std::size_t k = 0; k < scene.parts.size(); ++k)
    for (const auto& original : scene.parts[k].polygons) {
      const std::vector<Point> poly = clip_sides(original, rect.x0 - 1.0, rect.x1 + 1.0);
      for (std::size_t i = 0; poly.size() >= 2 && i < poly.size(); ++i) {
        const Point p = poly[i], q = poly[(i + 1) % poly.size()];
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(q.x) || !std::isfinite(q.y) || p.y == q.y)
          continue;
        all.push_back(p.y < q.y ? Segment{p, q, 1, k} : Segment{q, p, -1, k});
      }
    }
  // Where the inside reaches past every segment it is cut off a pixel beyond the rectangle.
  const double far_left = rect.x0 - 1.0, far_right = rect.x1 + 1.0;
  std::vector<int> winding(std::max<std::size_t>(scene.parts.size(), 1));
  struct Cross {
    double mid, xa, xb;
    const Segment* s;
    std::uint32_t index;  // in the row's segments
  };
  // The x range a segment spans within a row.
  struct Span {
    double lo, hi;
    const Segment* s;
  };
  // One set of buffers serves every row and slice.
  std::vector<const Segment*> segs;
  std::vector<double> cuts;
  std::vector<Cross> xs;
  std::vector<Span> spans;
  std::vector<std::uint32_t> order;
  std::vector<char> listed;
  for (int row = 0; row < height; ++row) {
    const double top = rect.y0 + row, bottom = top + 1;
    double* dst = out.data() + static_cast<std::size_t>(row) * static_cast<std::size_t>(width);
    segs.clear();
    for (const Segment& s : all)
      if (s.b.y > top && s.a.y < bottom) segs.push_back(&s);
    cuts.assign({top, bottom});
    for (const Segment* s : segs) {
      if (s->a.y > top) cuts.push_back(s->a.y);
      if (s->b.y < bottom) cuts.push_back(s->b.y);
    }
    // Two segments cross within the row only where their x ranges there overlap: each is paired
    // with those whose range starts before its own ends (ranges widened far beyond the rounding
    // of x_at, so no crossing is missed). Which of a pair comes first does not change the cut.
    spans.clear();
    for (const Segment* s : segs) {
      const double xa = s->x_at(std::max(s->a.y, top)), xb = s->x_at(std::min(s->b.y, bottom));
      const double slack = 1e-9 * (1 + std::abs(xa) + std::abs(xb));
      spans.push_back({std::min(xa, xb) - slack, std::max(xa, xb) + slack, s});
    }
    std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.lo < b.lo; });
    for (std::size_t i = 0; i < spans.size(); ++i)
      for (std::size_t j = i + 1; j < spans.size() && spans[j].lo <= spans[i].hi; ++j) {
        const Segment &p = *spans[i].s, &q = *spans[j].s;
        const double lo = std::max({p.a.y, q.a.y, top}), hi = std::min({p.b.y, q.b.y, bottom});
        if (!(lo < hi)) continue;
        const double d0 = p.x_at(lo) - q.x_at(lo), d1 = p.x_at(hi) - q.x_at(hi);
        if ((d0 < 0 && d1 > 0) || (d0 > 0 && d1 < 0)) cuts.push_back(lo + (hi - lo) * (d0 / (d0 - d1)));
      }
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    order.clear();
    listed.assign(segs.size(), 0);
    for (std::size_t c = 0; c + 1 < cuts.size(); ++c) {
      const double ya = cuts[c], yb = cuts[c + 1];
      if (!(yb > ya) || ya < top || yb > bottom) continue;
      const double mid = (ya + yb) / 2;
      // The slice's segments in x order, sorted by insertion from the previous slice's order,
      // which differs from it only by the segments that start or end at the cut between them
      // and the pairs that cross there.
      xs.clear();
      auto cross = [&](std::uint32_t i) {
        const Segment* s = segs[i];
        xs.push_back({s->x_at(mid), s->x_at(ya), s->x_at(yb), s, i});
      };
      for (std::uint32_t i : order) {
        if (segs[i]->a.y <= ya && segs[i]->b.y >= yb)
          cross(i);
        else
          listed[i] = 0;
      }
      for (std::uint32_t i = 0; i < segs.size(); ++i)
        if (!listed[i] && segs[i]->a.y <= ya && segs[i]->b.y >= yb) {
          listed[i] = 1;
          cross(i);
        }
      for (std::size_t i = 1; i < xs.size(); ++i)
        for (std::size_t j = i; j > 0 && xs[j].mid < xs[j - 1].mid; --j)
          std::swap(xs[j], xs[j - 1]);
      order.clear();
      for (const Cross& x : xs) order.push_back(x.index);
      std::fill(winding.begin(), winding.end(), 0);
      auto state = [&] { return !scene.parts.empty() && combined(scene, winding) != scene.inverted; };
      auto add = [&](double la, double lb, double ra, double rb) {
        Clipped trap;
        for (const Point p : {Point{la, ya}, Point{ra, ya}, Point{rb, yb}, Point{lb, yb}})
          trap.push_back(p);
        const double lo = std::max(std::min(la, lb), double(rect.x0));
        const double hi = std::min(std::max(ra, rb), double(rect.x1));
        // A pixel between both sides over the whole slice is covered over its height.
        const double inner_lo = std::max(la, lb), inner_hi = std::min(ra, rb);
        for (int px = static_cast<int>(std::floor(lo)); px < hi; ++px) {
          if (px < rect.x0 || px >= rect.x1) continue;
          dst[px - rect.x0] +=
              px >= inner_lo && px + 1.0 <= inner_hi ? yb - ya : slab_area(trap, px, px + 1.0);
        }
      };
      bool on = state();
      double la = far_left, lb = far_left;
      for (const Cross& x : xs) {
        winding[x.s->part] += x.s->dir;
        const bool now = state();
        if (now == on) continue;
        if (now) {
          la = x.xa;
          lb = x.xb;
        } else {
          add(la, lb, x.xa, x.xb);
        }
        on = now;
      }
      if (on) add(la, lb, far_right, far_right);
    }
  }
  return out;
}

std::vector<std::vector<Point>> spokes(int count, Point centre, double radius, double width) {
  std::vector<std::vector<Point>> out;
  for (int i = 0; i < count; ++i) {
    const double t = 3.14159 * i / count, c = std::cos(t), s = std::sin(t);
    const double r = radius, h = width, x = centre.x, y = centre.y;
    out.push_back({{x - r * c - h * s, y - r * s + h * c}, {x + r * c - h * s, y + r * s + h * c},
                   {x + r * c + h * s, y + r * s - h * c}, {x - r * c + h * s, y - r * s - h * c}});
  }
  return out;
}

}  // namespace corvanthel_vector::oracle
