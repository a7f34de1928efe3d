/*
 * Turns a sampled mask, or a list of drawn points, into cubic Bezier subpaths. trace_mask gets
 * closed polylines along the 0.5 level from contours, cuts each at its sharp corners and fits the
 * runs between them; fit_open filters its points and fits them as one run. Both rely on fit_cubic,
 * which guesses curve parameters from chord lengths, solves for the handles, measures the error
 * and recurses on two halves when the fit is too far off. Segments are appended in path order, and
 * the building of knots from neighbouring segments depends on that order.
 */
#include "corvanthel_vector/trace.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>

namespace corvanthel_vector::trace {

namespace {

using corvanthel_vector::Knot;
using corvanthel_vector::PathOp;

Point add(Point a, Point b) { return {a.x + b.x, a.y + b.y}; }
Point sub(Point a, Point b) { return {a.x - b.x, a.y - b.y}; }
Point mul(Point a, double s) { return {a.x * s, a.y * s}; }
double dot(Point a, Point b) { return a.x * b.x + a.y * b.y; }
double len(Point a) { return std::sqrt(dot(a, a)); }
// A length near zero, or a NaN length, gives the zero vector instead of a division; fit_cubic
// tests for that zero when it picks a tangent.
Point normalise(Point a) {
  const double l = len(a);
  return l > 1e-12 ? Point{a.x / l, a.y / l} : Point{0, 0};
}

Point bezier(const Segment& s, double t) {
  const double mt = 1 - t;
  const double a = mt * mt * mt, b = 3 * mt * mt * t, c = 3 * mt * t * t, d = t * t * t;
  return {a * s[0].x + b * s[1].x + c * s[2].x + d * s[3].x,
          a * s[0].y + b * s[1].y + c * s[2].y + d * s[3].y};
}
Point bezier_d1(const Segment& s, double t) {
  const double mt = 1 - t;
  return add(add(mul(sub(s[1], s[0]), 3 * mt * mt), mul(sub(s[2], s[1]), 6 * mt * t)),
             mul(sub(s[3], s[2]), 3 * t * t));
}
// Second derivative, which the Newton step in fit_cubic needs beside the first.
Point bezier_d2(const Segment& s, double t) {
  const Point a = add(sub(s[2], mul(s[1], 2)), s[0]);
  const Point b = add(sub(s[3], mul(s[2], 2)), s[1]);
  return add(mul(a, 6 * (1 - t)), mul(b, 6 * t));
}

// An edge between two neighbouring samples: vertical 0 joins (x, y)-(x+1, y), 1 joins
// (x, y)-(x, y+1). Ordered by (y, x, vertical).
struct EdgeKey {
  std::int64_t x = 0, y = 0;
  std::uint8_t vertical = 0;
  friend bool operator==(const EdgeKey&, const EdgeKey&) = default;
  friend bool operator<(const EdgeKey& a, const EdgeKey& b) {
    return std::tie(a.y, a.x, a.vertical) < std::tie(b.y, b.x, b.vertical);
  }
};

// First guess of each point's curve parameter: its share of the polyline length. Points at
// distances 0, 1 and 4 along the line get 0, 0.25 and 1. Coinciding points would divide by zero,
// so they all get 0.
std::vector<double> chord_parameters(std::span<const Point> pts) {
  std::vector<double> u(pts.size(), 0.0);
  double total = 0;
  for (std::size_t j = 1; j < pts.size(); ++j) {
    total += len(sub(pts[j], pts[j - 1]));
    u[j] = total;
  }
  if (total > 0)
    for (double& v : u) v /= total;
  else
    std::fill(u.begin(), u.end(), 0.0);
  return u;
}

}  // namespace

std::vector<Contour> contours(std::span<const float> mask, const Rect& rect, float outside) {
  const std::int64_t w = rect.width(), h = rect.height();
  std::vector<Contour> result;
  // The lookup below checks coordinates against the rectangle, not the mask's size, so a mask that
  // is too short must be turned away here.
  if (mask.size() < static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h)) return result;
  auto value = [&](std::int64_t x, std::int64_t y) -> float {
    if (x < 0 || y < 0 || x >= w || y >= h) return outside;
    return mask[static_cast<std::size_t>(x + y * w)];
  };
  auto in = [&](std::int64_t x, std::int64_t y) { return value(x, y) >= 0.5f; };

  std::map<EdgeKey, EdgeKey> links;
  // Cells reach one sample beyond the mask on each side, so a shape touching the border is closed
  // against `outside`. Farther out all samples are equal, so no contour leaves the grid and the
  // links form closed loops.
  for (std::int64_t y = -1; y <= h - 1; ++y) {
    for (std::int64_t x = 0; x <= w; ++x) {
      const int c =
          (in(x - 1, y) ? 1 : 0) | (in(x, y) ? 2 : 0) | (in(x, y + 1) ? 4 : 0) | (in(x - 1, y + 1) ? 8 : 0);
      if (c == 0 || c == 15) continue;
      const EdgeKey top{x - 1, y, 0}, bottom{x - 1, y + 1, 0}, left{x - 1, y, 1}, right{x, y, 1};
      // With y pointing down, each link keeps the inside samples on its left. Of the two cells
      // sharing a crossed edge, one therefore ends a link there and the other starts one, so no
      // key is written twice.
      auto link = [&](EdgeKey a, EdgeKey b) { links[a] = b; };
      const auto mean = [&] {
        return (value(x - 1, y) + value(x, y) + value(x, y + 1) + value(x - 1, y + 1)) / 4.0f;
      };
      switch (c) {
        case 1:
          link(left, top);
          break;
        case 2:
          link(top, right);
          break;
        case 3:
          link(left, right);
          break;
        case 4:
          link(right, bottom);
          break;
        case 5:
          // Two opposite corners are inside, which allows two readings. The mean decides: corners
          // 1, 0, 1, 0 average 0.5 and are joined through the middle, while 0.6, 0, 0.6, 0 average
          // 0.3 and stay apart.
          if (mean() >= 0.5f) {
            link(left, bottom);
            link(right, top);
          } else {
            link(left, top);
            link(right, bottom);
          }
          break;
        case 6:
          link(top, bottom);
          break;
        case 7:
          link(left, bottom);
          break;
        case 8:
          link(bottom, left);
          break;
        case 9:
          link(bottom, top);
          break;
        case 10:
          if (mean() >= 0.5f) {
            link(top, left);
            link(bottom, right);
          } else {
            link(top, right);
            link(bottom, left);
          }
          break;
        case 11:
          link(bottom, right);
          break;
        case 12:
          link(right, left);
          break;
        case 13:
          link(right, top);
          break;
        case 14:
          link(top, left);
          break;
        default:
          break;
      }
    }
  }

  auto point_of = [&](const EdgeKey& k) {
    const std::int64_t bx = k.vertical ? k.x : k.x + 1, by = k.vertical ? k.y + 1 : k.y;
    const float va = value(k.x, k.y), vb = value(bx, by);
    float t = 0.5f;
    // Places the crossing where the linear blend of both samples reaches 0.5: values 0 and 0.8
    // give t = 0.625. Nearly equal values would blow up the division and keep the midpoint.
    if (std::abs(vb - va) > 1e-9f) t = std::clamp((0.5f - va) / (vb - va), 0.0f, 1.0f);
    // Samples sit at pixel centres, hence the added 0.5.
    const Point a{double(rect.x0) + double(k.x) + 0.5, double(rect.y0) + double(k.y) + 0.5};
    const Point b{double(rect.x0) + double(bx) + 0.5, double(rect.y0) + double(by) + 0.5};
    return add(a, mul(sub(b, a), double(t)));
  };

  // The keys are copied first because walking a loop erases its links from the map. Their sorted
  // order also fixes the order of the contours and the point each one starts at.
  std::vector<EdgeKey> starts;
  starts.reserve(links.size());
  for (const auto& kv : links) starts.push_back(kv.first);
  for (const EdgeKey& start : starts) {
    if (!links.contains(start)) continue;
    Contour raw;
    EdgeKey cur = start;
    for (;;) {
      const auto it = links.find(cur);
      const EdgeKey next = it->second;
      links.erase(it);
      raw.push_back(point_of(cur));
      if (next == start || !links.contains(next)) break;
      cur = next;
    }
    Contour c;
    for (const Point& p : raw)
      if (c.empty() || !(std::abs(p.x - c.back().x) < 1e-9 && std::abs(p.y - c.back().y) < 1e-9))
        c.push_back(p);
    // A contour through a sample of exactly 0.5 yields the same point on several edges; once those
    // repeats are dropped, fewer than three points enclose no area. trace_mask relies on this
    // minimum.
    if (c.size() >= 3) result.push_back(std::move(c));
  }
  return result;
}

// Least squares fit with fixed ends: the inner control points may only slide along t1 and t2,
// which leaves the two distances alpha1 and alpha2 as unknowns of a 2x2 system. Needs at least one
// point and one parameter in `u` per point.
Segment generate(std::span<const Point> pts, std::span<const double> u, Point t1, Point t2) {
  const Point p0 = pts.front(), pl = pts.back();
  double c00 = 0, c01 = 0, c11 = 0, x0 = 0, x1 = 0;
  for (std::size_t j = 0; j < pts.size(); ++j) {
    const double v = u[j], mv = 1 - v;
    const double b0 = mv * mv * mv, b1 = 3 * v * mv * mv, b2 = 3 * v * v * mv, b3 = v * v * v;
    const Point a1 = mul(t1, b1), a2 = mul(t2, b2);
    const Point d = sub(pts[j], add(mul(p0, b0 + b1), mul(pl, b2 + b3)));
    c00 += dot(a1, a1);
    c01 += dot(a1, a2);
    c11 += dot(a2, a2);
    x0 += dot(a1, d);
    x1 += dot(a2, d);
  }
  const double det = c00 * c11 - c01 * c01;
  double alpha1 = 0, alpha2 = 0;
  if (std::abs(det) > 1e-12) {
    alpha1 = (x0 * c11 - x1 * c01) / det;
    alpha2 = (c00 * x1 - c01 * x0) / det;
  }
  const double chord = len(sub(pl, p0));
  // A negative or tiny distance would fold the curve back, so both handles fall back to a third of
  // the chord. On a closed loop the chord is 0, and the fallback collapses the curve to a point.
  if (!(std::min(alpha1, alpha2) >= 1e-6 * chord)) alpha1 = alpha2 = chord / 3;  // also for NaN
  return {p0, add(p0, mul(t1, alpha1)), add(pl, mul(t2, alpha2)), pl};
}

// Returns the largest squared distance between a point and the curve at its parameter, and that
// point's index. The end points are skipped because the curve passes through them.
std::pair<double, std::size_t> max_error(std::span<const Point> pts, const Segment& seg,
                                         std::span<const double> u) {
  const std::size_t n = pts.size();
  if (n <= 2) return {0.0, n / 2};
  double worst = -1;
  std::size_t index = n - 2;
  for (std::size_t j = 1; j + 1 < n; ++j) {
    const Point d = sub(bezier(seg, u[j]), pts[j]);
    const double e = dot(d, d);
    // On a tie the later point wins. A NaN distance moves the index but leaves the worst value
    // alone.
    if (e >= worst || std::isnan(e)) {
      worst = std::isnan(e) ? worst : e;
      index = j;
    }
  }
  return {std::max(worst, 0.0), index};
}

// `limit` is a squared distance. t1 and t2 both point into the run, so t2 runs against the
// direction of travel.
void fit_cubic(std::span<const Point> pts, Point t1, Point t2, double limit, std::vector<Segment>& out,
               std::uint32_t depth) {
  const std::size_t n = pts.size();
  if (n < 2) return;
  const Point p0 = pts.front(), pl = pts.back();
  // Two points leave nothing to fit, and the depth cap bounds the recursion; both cases get
  // handles of a third of the chord.
  if (depth >= 41 || n == 2) {
    const double d = len(sub(pl, p0));
    out.push_back({p0, add(p0, mul(t1, d / 3)), add(pl, mul(t2, d / 3)), pl});
    return;
  }
  std::vector<double> u = chord_parameters(pts);
  Segment seg = generate(pts, u, t1, t2);
  auto [err, split] = max_error(pts, seg, u);
  if (err < limit) {
    out.push_back(seg);
    return;
  }
  // Within four times the allowed distance (16 times squared), better parameters may still save
  // the fit, so up to six rounds are tried before splitting.
  if (err < 16 * limit) {
    for (int round = 0; round < 6; ++round) {
      for (std::size_t j = 0; j < n; ++j) {
        const Point q = bezier(seg, u[j]), q1 = bezier_d1(seg, u[j]), q2 = bezier_d2(seg, u[j]);
        const Point diff = sub(q, pts[j]);
        const double f = dot(diff, q1);
        const double fp = dot(q1, q1) + dot(diff, q2);
        if (std::abs(fp) < 1e-12) continue;
        // Newton step towards the parameter whose curve point is nearest to pts[j], where the
        // offset is perpendicular to the tangent. Clamping keeps it on the segment.
        const double next = u[j] - f / fp;
        if (std::isfinite(next)) u[j] = std::clamp(next, 0.0, 1.0);
      }
      seg = generate(pts, u, t1, t2);
      std::tie(err, split) = max_error(pts, seg, u);
      if (err < limit) {
        out.push_back(seg);
        return;
      }
    }
  }
  // Here n is at least 3, so the clamp leaves at least two points in each half. With n = 5 and a
  // split at 2, the halves are points 0 to 2 and 2 to 4.
  const std::size_t s = std::clamp<std::size_t>(split, 1, n - 2);
  // The tangent points backwards, into the left half; the right half gets its negation, so the two
  // pieces meet without a kink. If both neighbours coincide, the previous point alone gives the
  // direction.
  Point centre = normalise(sub(pts[s - 1], pts[s + 1]));
  if (centre.x == 0 && centre.y == 0) centre = normalise(sub(pts[s - 1], pts[s]));
  fit_cubic(pts.subspan(0, s + 1), t1, centre, limit, out, depth + 1);
  fit_cubic(pts.subspan(s), mul(centre, -1), t2, limit, out, depth + 1);
}

Path trace_mask(std::span<const float> mask, const Rect& rect, float outside, double tolerance) {
  Path path;
  const double e = tolerance / 2 > 0.05 ? tolerance / 2 : 0.05;  // NaN gives 0.05
  // fit_cubic compares squared distances; a tolerance of 1 gives 0.5 * 0.5 = 0.25.
  const double limit = e * e;
  for (const Contour& c : contours(mask, rect, outside)) {
    const std::size_t n = c.size();
    auto at = [&](std::int64_t i) {
      return c[static_cast<std::size_t>(((i % std::int64_t(n)) + std::int64_t(n)) % std::int64_t(n))];
    };
    // The point at arc distance 1.5 from point i, walking by `dir` (+1 forwards, -1 backwards).
    auto reach = [&](std::size_t i, int dir) {
      double sum = 0;
      std::int64_t j = static_cast<std::int64_t>(i);
      for (std::size_t step = 0; step + 1 < n; ++step) {
        const Point a = at(j), b = at(j + dir);
        const double l = len(sub(b, a));
        if (sum + l >= 1.5) return add(a, mul(sub(b, a), l > 0 ? (1.5 - sum) / l : 0.0));
        sum += l;
        j += dir;
      }
      return at(j);
    };
    // Cosine of the turn at each point, measured over 1.5 units of arc so that pixel steps don't
    // count as corners: 1 is straight on, 0 a right angle.
    std::vector<double> cosine(n);
    for (std::size_t i = 0; i < n; ++i) {
      const Point a = normalise(sub(c[i], reach(i, -1)));
      const Point b = normalise(sub(reach(i, +1), c[i]));
      cosine[i] = dot(a, b);
    }
    std::vector<std::size_t> corners;
    for (std::size_t i = 0; i < n; ++i) {
      // Only turns of 60 degrees or more qualify; the bound just above 0.5 lets exactly 0.5
      // through.
      if (!(cosine[i] < 0.5000000000000001)) continue;
      bool sharpest = true;
      // Keeps one corner per bend. A hard mask's right angle is cut diagonally and gives two
      // points with cosines of about 0.36; of equal neighbours the earlier one stays.
      for (int dir : {+1, -1}) {
        double sum = 0;
        std::int64_t j = static_cast<std::int64_t>(i);
        for (;;) {
          const std::int64_t k = j + dir;
          const std::size_t kk =
              static_cast<std::size_t>(((k % std::int64_t(n)) + std::int64_t(n)) % std::int64_t(n));
          if (kk == i) break;
          sum += len(sub(at(k), at(j)));
          // Forwards no point may be sharper; backwards every point must be less sharp.
          if (dir > 0 ? cosine[kk] < cosine[i] : cosine[kk] <= cosine[i]) {
            sharpest = false;
            break;
          }
          if (sum >= 1.5) break;
          j = k;
        }
        if (!sharpest) break;
      }
      if (sharpest) corners.push_back(i);
    }

    std::vector<Segment> segs;
    std::vector<bool> at_corner;
    if (corners.empty()) {
      std::vector<Point> loop(c.begin(), c.end());
      // Repeating the first point closes the loop, and opposite tangents at both ends keep the
      // seam smooth.
      loop.push_back(c[0]);
      const Point t1 = normalise(sub(c[1], c[n - 1]));
      fit_cubic(loop, t1, mul(t1, -1), limit, segs, 0);
      at_corner.assign(segs.size(), false);
    } else {
      for (std::size_t k = 0; k < corners.size(); ++k) {
        const std::size_t from = corners[k], to = corners[(k + 1) % corners.size()];
        // Both corners are included. From 7 to 2 with n = 10 gives 6 points: 7, 8, 9, 0, 1, 2. A
        // single corner runs round the whole loop, n + 1 points.
        const std::size_t count = (to > from ? to - from : to + n - from) + 1;
        std::vector<Point> run;
        run.reserve(count);
        for (std::size_t m = 0; m < count; ++m) run.push_back(c[(from + m) % n]);
        const Point t1 = normalise(sub(run[1], run[0]));
        const Point t2 = normalise(sub(run[run.size() - 2], run.back()));
        const std::size_t first = segs.size();
        fit_cubic(run, t1, t2, limit, segs, 0);
        at_corner.resize(segs.size(), false);
        if (first < segs.size()) at_corner[first] = true;
      }
    }
    if (segs.empty()) continue;
    Subpath sub_path;
    sub_path.closed = true;
    sub_path.op = path.subpaths.empty() ? PathOp::Combine : PathOp::Exclude;
    for (std::size_t i = 0; i < segs.size(); ++i) {
      // Each segment starts where the previous one ends, so one knot per segment is enough: its
      // incoming handle comes from the previous segment, wrapping round at the first.
      const Segment& prev = segs[i == 0 ? segs.size() - 1 : i - 1];
      sub_path.knots.push_back(Knot{segs[i][0], prev[2], segs[i][1], !at_corner[i]});
    }
    path.subpaths.push_back(std::move(sub_path));
  }
  return path;
}

std::optional<Subpath> fit_open(std::span<const Point> points, double tolerance) {
  std::vector<Point> pts;
  for (const Point& p : points) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) continue;
    // Distance is measured from the last point kept, so a slow drift still adds points: of x = 0,
    // 0.2, 0.3 only 0.2 is dropped.
    if (!pts.empty() && !(len(sub(p, pts.back())) > 0.25)) continue;
    pts.push_back(p);
  }
  if (pts.size() < 2) return std::nullopt;
  const std::size_t n = pts.size();
  const Point t1 = normalise(sub(pts[1], pts[0]));
  const Point t2 = normalise(sub(pts[n - 2], pts[n - 1]));
  const double e = std::isnan(tolerance) ? 0.5 : std::clamp(tolerance, 0.5, 10.0);
  std::vector<Segment> segs;
  fit_cubic(pts, t1, t2, e * e, segs, 0);
  Subpath s;
  for (std::size_t i = 0; i < segs.size(); ++i)
    s.knots.push_back(Knot{segs[i][0], i == 0 ? segs[i][0] : segs[i - 1][2], segs[i][1], i != 0});
  // An open run needs one knot more than it has segments. Its outer handles rest on the end points
  // themselves.
  s.knots.push_back(Knot{segs.back()[3], segs.back()[2], segs.back()[3], false});
  return s;
}

}  // namespace corvanthel_vector::trace
