#include "corvanthel_algo/render2.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "corvanthel_base/overloaded.hpp"
#include "corvanthel_base/pool_for.hpp"
#include "corvanthel_base/sample_coding.hpp"
#include "corvanthel_raster/fresh_tiles.hpp"
#include "corvanthel_raster/pixel.hpp"
#include "corvanthel_raster/surface.hpp"

namespace corvanthel_algo::render2 {

namespace {

using corvanthel_geom::Rect;

constexpr std::int32_t kCellShift = corvanthel_geom::kTileShift;  // cells of one tile each
constexpr std::int32_t kCellSize = std::int32_t{1} << kCellShift;
constexpr double kCoordLimit = 1e8;

// A box edge as a 32-bit coordinate, clamped to ±1e8.
std::int32_t edge(double v) { return std::int32_t(std::clamp(v, -kCoordLimit, kCoordLimit)); }

// One cell's pixels: the rectangle and the indices of the primitives that reach it, in order.
struct CellJob {
  Rect rect;
  std::vector<std::uint32_t> prims;
};

// The coverage of pixel centre (px, py) by a primitive and its gradient position.
struct Cover {
  float coverage, t;
};

Cover cover(const Prim::Capsule& c, float s, float px, float py) {
  const float ex = c.x1 - c.x0, ey = c.y1 - c.y0;
  const float len2 = ex * ex + ey * ey;
  const float t =
      len2 > 1e-9f ? std::clamp(((px - c.x0) * ex + (py - c.y0) * ey) / len2, 0.0f, 1.0f) : 0.0f;
  const float qx = c.x0 + t * ex - px, qy = c.y0 + t * ey - py;
  const float dist = std::sqrt(qx * qx + qy * qy);
  const float r = c.r0 + (c.r1 - c.r0) * t;
  const float coverage = std::clamp(2.0f * r, 0.0f, 1.0f) *
                         std::clamp((std::max(r, 0.5f) - dist) / s + 0.5f, 0.0f, 1.0f);
  return {coverage, t};
}

Cover cover(const Prim::Ellipse& e, float s, float px, float py, float cs, float sn) {
  const float rx = std::max(e.rx, 0.05f), ry = std::max(e.ry, 0.05f);
  const float dx = px - e.cx, dy = py - e.cy;
  const float u = (dx * cs + dy * sn) / rx, v = (dy * cs - dx * sn) / ry;
  const float rho = std::sqrt(u * u + v * v);
  const float m = std::min(rx, ry);
  const float coverage =
      std::min(2.0f * m, 1.0f) * std::clamp((1.0f - rho) * m / s + 0.5f, 0.0f, 1.0f);
  return {coverage, std::min(rho, 1.0f)};
}

#if defined(__SSE2__)
// std::clamp(v, 0, 1) on four values: a NaN stays a NaN, as there.
__m128 clamp01(__m128 v) { return _mm_min_ps(_mm_set1_ps(1.0f), _mm_max_ps(_mm_setzero_ps(), v)); }

// `cover` at the four pixel centres of `px` on row centre `py`, each operation as there.
void cover4(const Prim::Capsule& c, float s, __m128 px, float py, float, float, float* coverage,
            float* t) {
  const float ex = c.x1 - c.x0, ey = c.y1 - c.y0;
  const float len2 = ex * ex + ey * ey;
  const __m128 vex = _mm_set1_ps(ex), vey = _mm_set1_ps(ey);
  __m128 tv = _mm_setzero_ps();
  if (len2 > 1e-9f)
    tv = clamp01(_mm_div_ps(_mm_add_ps(_mm_mul_ps(_mm_sub_ps(px, _mm_set1_ps(c.x0)), vex),
                                       _mm_set1_ps((py - c.y0) * ey)),
                            _mm_set1_ps(len2)));
  const __m128 qx = _mm_sub_ps(_mm_add_ps(_mm_set1_ps(c.x0), _mm_mul_ps(tv, vex)), px);
  const __m128 qy = _mm_sub_ps(_mm_add_ps(_mm_set1_ps(c.y0), _mm_mul_ps(tv, vey)), _mm_set1_ps(py));
  const __m128 dist = _mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(qx, qx), _mm_mul_ps(qy, qy)));
  const __m128 r = _mm_add_ps(_mm_set1_ps(c.r0), _mm_mul_ps(_mm_set1_ps(c.r1 - c.r0), tv));
  // std::max(r, 0.5f) gives r unless r < 0.5, a NaN included.
  const __m128 edge = _mm_sub_ps(_mm_max_ps(_mm_set1_ps(0.5f), r), dist);
  _mm_storeu_ps(
      coverage,
      _mm_mul_ps(clamp01(_mm_mul_ps(_mm_set1_ps(2.0f), r)),
                 clamp01(_mm_add_ps(_mm_div_ps(edge, _mm_set1_ps(s)), _mm_set1_ps(0.5f)))));
  _mm_storeu_ps(t, tv);
}

void cover4(const Prim::Ellipse& e, float s, __m128 px, float py, float cs, float sn,
            float* coverage, float* t) {
  const float rx = std::max(e.rx, 0.05f), ry = std::max(e.ry, 0.05f);
  const __m128 dx = _mm_sub_ps(px, _mm_set1_ps(e.cx));
  const float dy = py - e.cy;
  const __m128 u = _mm_div_ps(_mm_add_ps(_mm_mul_ps(dx, _mm_set1_ps(cs)), _mm_set1_ps(dy * sn)),
                              _mm_set1_ps(rx));
  const __m128 v = _mm_div_ps(_mm_sub_ps(_mm_set1_ps(dy * cs), _mm_mul_ps(dx, _mm_set1_ps(sn))),
                              _mm_set1_ps(ry));
  const __m128 rho = _mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(u, u), _mm_mul_ps(v, v)));
  const float m = std::min(rx, ry);
  const __m128 inner = _mm_add_ps(
      _mm_div_ps(_mm_mul_ps(_mm_sub_ps(_mm_set1_ps(1.0f), rho), _mm_set1_ps(m)), _mm_set1_ps(s)),
      _mm_set1_ps(0.5f));
  _mm_storeu_ps(coverage, _mm_mul_ps(_mm_set1_ps(std::min(2.0f * m, 1.0f)), clamp01(inner)));
  // std::min(rho, 1.0f) gives rho unless 1 < rho, a NaN included.
  _mm_storeu_ps(t, _mm_min_ps(_mm_set1_ps(1.0f), rho));
}
#endif

// The pixel centres of row centre `py` that can be covered: an interval [lo, hi] in x, reached
// only where the coverage formulas can be above 0, worked out in double precision and widened so
// that no pixel they cover falls outside. Empty (lo > hi) when the row misses the primitive.
struct Span {
  double lo, hi;
};

// An ellipse covers only where ρ < 1 + s / (2m): inside the ellipse of the semi-axes scaled by
// that bound.
// The section of row centre `py` where ρ ≤ `reach`.
Span ellipse_section(const Prim::Ellipse& e, double reach, double cs, double sn, double py) {
  const double rx = std::max(e.rx, 0.05f), ry = std::max(e.ry, 0.05f);
  const double dy = py - double(e.cy);
  // u² + v² ≤ reach² as a quadratic a·dx² + b·dx + c ≤ 0.
  const double a = cs * cs / (rx * rx) + sn * sn / (ry * ry);
  const double b = 2.0 * dy * cs * sn * (1.0 / (rx * rx) - 1.0 / (ry * ry));
  const double c = dy * dy * (sn * sn / (rx * rx) + cs * cs / (ry * ry)) - reach * reach;
  const double disc = b * b - 4.0 * a * c;
  if (!(disc >= 0.0) || !(a > 0.0)) return {1.0, 0.0};
  const double root = std::sqrt(disc);
  return {double(e.cx) + (-b - root) / (2.0 * a), double(e.cx) + (-b + root) / (2.0 * a)};
}

Span ellipse_span(const Prim::Ellipse& e, float s, double cs, double sn, double py) {
  const double m = std::min(std::max(e.rx, 0.05f), std::max(e.ry, 0.05f));
  return ellipse_section(e, (1.0 + 0.5 * double(s) / m) * 1.001 + 1e-6, cs, sn, py);
}

// A capsule covers only within max(r0, r1, 0.5) + s / 2 of its segment: the section of that
// stadium, which is convex, is the hull of the sections of its two end discs and its band.
// The length of a capsule's segment, in double precision.
double segment_length(const Prim::Capsule& c) {
  return std::hypot(double(c.x1) - double(c.x0), double(c.y1) - double(c.y0));
}

// The section of row centre `py` within `reach` of the capsule's segment (of length `len`).
Span capsule_section(const Prim::Capsule& c, double reach, double len, double py) {
  Span out{1.0, 0.0};
  const auto take = [&](double lo, double hi) {
    if (!(lo <= hi)) return;
    out = out.lo > out.hi ? Span{lo, hi} : Span{std::min(out.lo, lo), std::max(out.hi, hi)};
  };
  for (const auto& [x, y] :
       {std::pair{double(c.x0), double(c.y0)}, std::pair{double(c.x1), double(c.y1)}}) {
    const double dy = py - y, left = reach * reach - dy * dy;
    if (left >= 0.0) take(x - std::sqrt(left), x + std::sqrt(left));
  }
  const double ex = double(c.x1) - double(c.x0), ey = double(c.y1) - double(c.y0);
  if (len > 0.0 && std::isfinite(len)) {
    // Within `reach` of the line: |(P − p0) × E| ≤ reach·|E|; projection within the segment:
    // 0 ≤ (P − p0)·E ≤ |E|²; both linear in x along the row.
    const double dy = py - double(c.y0);
    double lo = -std::numeric_limits<double>::infinity(), hi = -lo;
    const auto limit = [&](double k, double m, double bound_lo, double bound_hi) {
      // bound_lo ≤ k·dx + m ≤ bound_hi
      if (k == 0.0) {
        if (m < bound_lo || m > bound_hi) hi = lo - 1.0;
        return;
      }
      double a = (bound_lo - m) / k, b = (bound_hi - m) / k;
      if (a > b) std::swap(a, b);
      lo = std::max(lo, a);
      hi = std::min(hi, b);
    };
    limit(-ey, ex * dy, -reach * len, reach * len);  // cross = dx·ey − dy·ex, sign folded
    limit(ex, ey * dy, 0.0, len * len);
    if (lo <= hi) take(double(c.x0) + lo, double(c.x0) + hi);
  }
  return out;
}

// A capsule's rows within a reach of its segment (of length `len`, above 0) that goes linearly
// from `reach0` at its start to `reach1` at its end, with round ends of those reaches: the hull
// of the sections of the two end discs and of the band between them (`whole` false), or
// (`whole` true) only pixels of the two half discs beyond the ends and of the band, the largest
// run of them. What stays the same from row to row is worked out once.
class TaperedRows {
 public:
  TaperedRows() = default;
  TaperedRows(const Prim::Capsule& c, double reach0, double reach1, double len, bool whole)
      : x0_(c.x0),
        y0_(c.y0),
        x1_(c.x1),
        y1_(c.y1),
        reach0_(reach0),
        reach1_(reach1),
        whole_(whole) {
    ex_ = x1_ - x0_;
    ey_ = y1_ - y0_;
    ll_ = len * len;
    inv_ex_ = ex_ != 0.0 ? 1.0 / ex_ : 0.0;
    // Within the band: |cross| ≤ reach0·len + g·dot with cross = dx·ey − dy·ex, the projection
    // dot = dx·ex + dy·ey and g = (reach1 − reach0) / len: k·dx ≤ reach0·len + dy·m, twice.
    const double g = (reach1 - reach0) / len;
    k_ = {ey_ - g * ex_, -ey_ - g * ex_};
    inv_k_ = {k_[0] != 0.0 ? 1.0 / k_[0] : 0.0, k_[1] != 0.0 ? 1.0 / k_[1] : 0.0};
    m_ = {ex_ + g * ey_, -ex_ + g * ey_};
    base_ = reach0 * len;
  }

  // The section of row centre `py`.
  [[nodiscard]] Span at(double py) const {
    constexpr double inf = std::numeric_limits<double>::infinity();
    const double dy = py - y0_;
    // The projection ex·dx + ey·dy before the start, along the segment, past its end.
    Span before{-inf, inf}, along{-inf, inf}, past{-inf, inf};
    const double low = -ey_ * dy, high = ll_ - ey_ * dy;
    if (ex_ > 0.0) {
      before.hi = along.lo = low * inv_ex_;
      along.hi = past.lo = high * inv_ex_;
    } else if (ex_ < 0.0) {
      before.lo = along.hi = low * inv_ex_;
      along.lo = past.hi = high * inv_ex_;
    } else {
      if (!(low >= 0.0)) before = {1.0, 0.0};
      if (!(low <= 0.0 && high >= 0.0)) along = {1.0, 0.0};
      if (!(high <= 0.0)) past = {1.0, 0.0};
    }
    Span band = along;
    for (std::size_t i = 0; i < 2; ++i) {
      const double bound = base_ + dy * m_[i];
      if (k_[i] > 0.0)
        band.hi = std::min(band.hi, bound * inv_k_[i]);
      else if (k_[i] < 0.0)
        band.lo = std::max(band.lo, bound * inv_k_[i]);
      else if (!(bound >= 0.0))
        band = {1.0, 0.0};
    }
    Span start = disc(0.0, dy, reach0_), end = disc(ex_, py - y1_, reach1_);
    if (whole_) {
      start = meet(start, before);
      end = meet(end, past);
    }
    // The parts that are not empty, in order of their left ends.
    std::array<Span, 3> parts{};
    std::size_t n = 0;
    for (const Span& part : {start, band, end}) {
      if (!(part.lo <= part.hi)) continue;
      std::size_t k = n++;
      for (; k > 0 && part.lo < parts[k - 1].lo; --k) parts[k] = parts[k - 1];
      parts[k] = part;
    }
    if (n == 0) return {1.0, 0.0};
    Span best{1.0, 0.0}, run = parts[0];
    const auto keep = [&] {
      if (!(best.lo <= best.hi) || run.hi - run.lo > best.hi - best.lo) best = run;
    };
    for (std::size_t k = 1; k < n; ++k) {
      if (!whole_ || parts[k].lo <= run.hi) {
        run.hi = std::max(run.hi, parts[k].hi);
      } else {
        keep();
        run = parts[k];
      }
    }
    keep();
    return {x0_ + best.lo, x0_ + best.hi};
  }

 private:
  static Span meet(const Span& a, const Span& b) {
    return {std::max(a.lo, b.lo), std::min(a.hi, b.hi)};
  }
  // The section (as offsets from x0) of a disc at offset `x` and `d` rows above the row.
  static Span disc(double x, double d, double reach) {
    const double left = reach * reach - d * d;
    if (!(reach >= 0.0) || !(left >= 0.0)) return {1.0, 0.0};
    const double h = std::sqrt(left);
    return {x - h, x + h};
  }

  double x0_ = 0.0, y0_ = 0.0, x1_ = 0.0, y1_ = 0.0, reach0_ = -1.0, reach1_ = -1.0;
  bool whole_ = false;
  double ex_ = 0.0, ey_ = 0.0, ll_ = 0.0, inv_ex_ = 0.0, base_ = 0.0;
  std::array<double, 2> k_{}, inv_k_{}, m_{};
};

// How far a capsule's radius at a pixel, from its single-precision gradient position, can stray
// from the radius at the pixel's exact projection: the position's error is a few units of
// rounding of the distance to the start over the length, and the pixels read lie within the
// primitive's bounds.
double radius_error(const Prim::Capsule& c, double reach, double len) {
  return 1e-5 * std::abs(double(c.r1) - double(c.r0)) * (3.0 + 3.0 * (reach + 3.0) / len);
}

// Whether a capsule's sections follow its taper: it tapers, its segment is long enough for the
// radius's error to stay far below a pixel, and its coordinates are well inside the range where
// pixel centres are exact.
bool follows_taper(const Prim::Capsule& c, double len, double reach) {
  const double size = std::max({std::abs(double(c.x0)), std::abs(double(c.y0)),
                                std::abs(double(c.x1)), std::abs(double(c.y1))});
  return c.r0 != c.r1 && len >= 1e-2 && std::isfinite(len) && size < 1e6 &&
         radius_error(c, reach, len) < 1e-2;
}

// Where the coverage formulas give exactly 1 whatever their rounding: pixel centres that far
// inside, with a margin well above the single-precision error of the coordinates. None (a
// negative reach) when no pixel is sure to be covered whole. A capsule's at an end of radius r:
double inner_reach(const Prim::Capsule& c, float s, double r) {
  const double size = std::max({std::abs(double(c.x0)), std::abs(double(c.y0)),
                                std::abs(double(c.x1)), std::abs(double(c.y1))});
  if (!(std::min(double(c.r0), double(c.r1)) >= 0.5 + 1e-3) || !(size < 1e7)) return -1.0;
  return r - 0.5 * double(s) - (0.05 + 1e-5 * size);
}
double inner_reach(const Prim::Ellipse& e, float s) {
  const double m = std::min(std::max(e.rx, 0.05f), std::max(e.ry, 0.05f));
  const double size = std::max(std::abs(double(e.cx)), std::abs(double(e.cy)));
  if (!(m >= 0.5 + 1e-3) || !(size < 1e7)) return -1.0;
  return 1.0 - 0.5 * double(s) / m - (0.05 + 1e-5 * size) / m;
}
Cover cover_of(const Prim::Capsule& c, float s, float px, float py, float, float) {
  return cover(c, s, px, py);
}
Cover cover_of(const Prim::Ellipse& e, float s, float px, float py, float cs, float sn) {
  return cover(e, s, px, py, cs, sn);
}
// The sections of a shape's rows: where it may cover a pixel centre (`span`) and, when asked for
// (`whole_rows`: a flat or an opaque primitive), where it surely covers one whole (`whole`, when
// `has_whole`). A tapered capsule
// covers only within max(r, 0.5) + s / 2 of its segment where its radius is r, which is at most
// the linear blend of the ends' max(r0, 0.5) and max(r1, 0.5) (the maximum is convex), and covers
// whole within r − s / 2 less the margins, pixels beyond an end taking that end's radius.
template <class Shape>
struct Sections;

template <>
struct Sections<Prim::Capsule> {
  const Prim::Capsule& c;
  double len, reach, inner = -1.0;
  bool taper;
  double inner0 = -1.0, inner1 = -1.0;
  TaperedRows outer_rows, inner_rows;

  Sections(const Prim::Capsule& capsule, float s, float, float, bool whole_rows)
      : c(capsule),
        len(segment_length(c)),
        reach((std::max({double(c.r0), double(c.r1), 0.5}) + 0.5 * double(s)) * 1.001 + 1e-3),
        taper(follows_taper(c, len, reach)) {
    if (whole_rows) inner = inner_reach(c, s, std::min(double(c.r0), double(c.r1)));
    if (!taper) return;
    const double error = radius_error(c, reach, len);
    const auto outer = [&](float r) {
      return std::min(reach, (std::max(double(r), 0.5) + 0.5 * double(s)) * 1.001 + 1e-3 + error);
    };
    outer_rows = TaperedRows(c, outer(c.r0), outer(c.r1), len, false);
    if (whole_rows) {
      inner0 = inner_reach(c, s, double(c.r0)) - error;
      inner1 = inner_reach(c, s, double(c.r1)) - error;
      inner_rows = TaperedRows(c, inner0, inner1, len, true);
    }
  }
  [[nodiscard]] bool has_whole() const {
    return taper ? std::max(inner0, inner1) > 0.0 : inner > 0.0;
  }
  [[nodiscard]] Span span(double py) const {
    return taper ? outer_rows.at(py) : capsule_section(c, reach, len, py);
  }
  [[nodiscard]] Span whole(double py) const {
    return taper ? inner_rows.at(py) : capsule_section(c, inner, len, py);
  }
};

template <>
struct Sections<Prim::Ellipse> {
  const Prim::Ellipse& e;
  float s;
  double cs, sn, inner;

  Sections(const Prim::Ellipse& ellipse, float soft, float c, float n, bool whole_rows)
      : e(ellipse), s(soft), cs(c), sn(n), inner(whole_rows ? inner_reach(e, s) : -1.0) {}
  [[nodiscard]] bool has_whole() const { return inner > 0.0; }
  [[nodiscard]] Span span(double py) const { return ellipse_span(e, s, cs, sn, py); }
  [[nodiscard]] Span whole(double py) const { return ellipse_section(e, inner, cs, sn, py); }
};

// A run of pixels [from, to) of one row.
struct Run {
  std::int32_t from, to;
};
// Pixels of one row as sorted runs that neither overlap nor touch.
using Runs = std::vector<Run>;

// Adds [from, to) to `set`.
void add_run(Runs& set, std::int32_t from, std::int32_t to) {
  if (from >= to) return;
  const auto first = std::lower_bound(set.begin(), set.end(), from,
                                      [](const Run& r, std::int32_t x) { return r.to < x; });
  auto last = first;
  for (; last != set.end() && last->from <= to; ++last) {
    from = std::min(from, last->from);
    to = std::max(to, last->to);
  }
  if (first == last) {
    set.insert(first, Run{from, to});
  } else {
    *first = {from, to};
    set.erase(first + 1, last);
  }
}

// Whether `set` holds all of [from, to).
bool covers(const Runs& set, std::int32_t from, std::int32_t to) {
  const auto it = std::lower_bound(set.begin(), set.end(), from,
                                   [](const Run& r, std::int32_t x) { return r.to <= x; });
  return it != set.end() && it->from <= from && it->to >= to;
}

// Appends the runs of [from, to) that lie outside `set` to `out`.
void add_outside(const Runs& set, std::int32_t from, std::int32_t to, Runs& out) {
  auto it = std::lower_bound(set.begin(), set.end(), from,
                             [](const Run& r, std::int32_t x) { return r.to <= x; });
  for (; it != set.end() && it->from < to && from < to; ++it) {
    if (from < it->from) out.push_back({from, it->from});
    from = std::max(from, it->to);
  }
  if (from < to) out.push_back({from, to});
}

#if defined(__SSE2__)
// Four neighbouring pixels `a` laid over by source-over with their coverages and gradient
// positions, each as the one-pixel lay does it: a pixel whose coverage or weight is not above 0
// keeps its values, the others take colour × weight + value × (1 − weight), with the weight
// itself in place of the colour's alpha.
void lay4_over(const Prim& p, bool flat, const float* coverage, const float* t,
               std::array<float, 4>* a) {
  const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
  const __m128 cov = _mm_loadu_ps(coverage), tv = _mm_loadu_ps(t);
  const __m128 alpha =
      flat ? _mm_set1_ps(p.c0[3])
           : _mm_add_ps(_mm_set1_ps(p.c0[3]), _mm_mul_ps(_mm_set1_ps(p.c1[3] - p.c0[3]), tv));
  const __m128 wt = clamp01(_mm_mul_ps(cov, alpha));
  const __m128 ok = _mm_and_ps(_mm_cmpgt_ps(cov, zero), _mm_cmpgt_ps(wt, zero));
  if (_mm_movemask_ps(ok) == 0) return;
  const __m128 keep = _mm_sub_ps(one, wt);
  const __m128 rgb = _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0));
  const __m128 unit_alpha = _mm_setr_ps(0.0f, 0.0f, 0.0f, 1.0f);
  const __m128 c0 = _mm_loadu_ps(p.c0.data());
  const __m128 flat_colour = _mm_or_ps(_mm_and_ps(c0, rgb), unit_alpha);
  const __m128 step = _mm_sub_ps(_mm_loadu_ps(p.c1.data()), c0);
  const auto one_pixel = [&]<int J>() {
    __m128 colour = flat_colour;
    if (!flat)
      colour = _mm_or_ps(_mm_and_ps(_mm_add_ps(c0, _mm_mul_ps(step, _mm_set1_ps(t[J]))), rgb),
                         unit_alpha);
    const __m128 w = _mm_shuffle_ps(wt, wt, J * 0x55), k = _mm_shuffle_ps(keep, keep, J * 0x55);
    const __m128 m = _mm_shuffle_ps(ok, ok, J * 0x55);
    float* const v = a[J].data();
    const __m128 old = _mm_loadu_ps(v);
    const __m128 laid = _mm_add_ps(_mm_mul_ps(colour, w), _mm_mul_ps(old, k));
    _mm_storeu_ps(v, _mm_or_ps(_mm_and_ps(m, laid), _mm_andnot_ps(m, old)));
  };
  one_pixel.template operator()<0>();
  one_pixel.template operator()<1>();
  one_pixel.template operator()<2>();
  one_pixel.template operator()<3>();
}
#endif

// One row of a primitive's part of a strip: the runs it lays there (in `Plan::runs`) and the
// pixels of the row it covers whole, [i0, i1).
struct RowPlan {
  std::int32_t y, i0, i1;
  std::uint32_t first, count;
};

// Primitive `p` of shape `shape` accumulated into the premultiplied pixels `acc` of strip `r`
// (`w` pixels a row) over the runs of `rows`, one shape and one blend a loop.
template <class Shape, PrimBlend Mode>
void accumulate(const Prim& p, const Shape& shape, float s, float cs, float sn, const Rect& r,
                std::size_t w, std::array<float, 4>* acc, std::span<const RowPlan> rows,
                const Runs& runs) {
  const bool flat = p.c0 == p.c1;
  // A flat primitive lays one value where it covers a pixel whole: the colour at its own alpha.
  const float whole = std::clamp(1.0f * p.c0[3], 0.0f, 1.0f);
  for (const RowPlan& plan : rows) {
    const std::int32_t y = plan.y;
    std::array<float, 4>* line = acc + std::size_t(y - r.y0) * w;
    const float py = float(y) + 0.5f;
    const auto lay = [&](std::int32_t x, const Cover c) {
      if (!(c.coverage > 0.0f)) return;
      std::array<float, 4> colour = p.c0;
      if (!flat)
        for (std::size_t k = 0; k < 4; ++k) colour[k] = p.c0[k] + (p.c1[k] - p.c0[k]) * c.t;
      const float wt = std::clamp(c.coverage * colour[3], 0.0f, 1.0f);
      if (!(wt > 0.0f)) return;
      auto& a = line[std::size_t(x - r.x0)];
      if constexpr (Mode == PrimBlend::Over) {
        for (std::size_t k = 0; k < 3; ++k) a[k] = colour[k] * wt + a[k] * (1.0f - wt);
        a[3] = wt + a[3] * (1.0f - wt);
      } else if constexpr (Mode == PrimBlend::Add) {
        for (std::size_t k = 0; k < 3; ++k) a[k] = a[k] + colour[k] * wt;
        a[3] = a[3] + (1.0f - a[3]) * wt;
      } else {
        for (std::size_t k = 0; k < 3; ++k) a[k] = std::max(a[k], colour[k] * wt);
        a[3] = std::max(a[3], wt);
      }
    };
    // The pixels of [from, to) by the coverage formulas.
    const auto edge = [&](std::int32_t from, std::int32_t to) {
      std::int32_t x = from;
#if defined(__SSE2__)
      // Four pixel centres at a time (float(x) + 0.5f each), laid in order.
      for (; x < to; x += 4) {
        float coverage[4], t[4];
        const __m128 px = _mm_add_ps(
            _mm_cvtepi32_ps(_mm_add_epi32(_mm_set1_epi32(x), _mm_setr_epi32(0, 1, 2, 3))),
            _mm_set1_ps(0.5f));
        cover4(shape, s, px, py, cs, sn, coverage, t);
        const std::int32_t n = std::min<std::int32_t>(4, to - x);
        if constexpr (Mode == PrimBlend::Over) {
          if (n == 4) {
            lay4_over(p, flat, coverage, t, line + std::size_t(x - r.x0));
            continue;
          }
        }
        for (std::int32_t j = 0; j < n; ++j) lay(x + j, {coverage[j], t[j]});
      }
#endif
      for (; x < to; ++x) lay(x, cover_of(shape, s, float(x) + 0.5f, py, cs, sn));
    };
    // The pixels of [from, to), covered whole, as `lay` lays them at coverage 1.
    const auto interior = [&](std::int32_t from, std::int32_t to) {
      if (from >= to) return;
      std::array<float, 4>* a = line + std::size_t(from - r.x0);
      std::array<float, 4>* const end = line + std::size_t(to - r.x0);
      const std::array<float, 4> c = p.c0;
      const float keep = 1.0f - whole;
      const std::array<float, 3> put{c[0] * whole, c[1] * whole, c[2] * whole};
      if constexpr (Mode == PrimBlend::Over) {
#if defined(__SSE2__)
        // The four values of a pixel at once: put + a × keep, with the alpha's own put.
        const __m128 putv = _mm_setr_ps(put[0], put[1], put[2], whole);
        const __m128 keepv = _mm_set1_ps(keep);
        for (; a != end; ++a)
          _mm_storeu_ps(a->data(), _mm_add_ps(putv, _mm_mul_ps(_mm_loadu_ps(a->data()), keepv)));
#else
        for (; a != end; ++a) {
          for (std::size_t k = 0; k < 3; ++k) (*a)[k] = put[k] + (*a)[k] * keep;
          (*a)[3] = whole + (*a)[3] * keep;
        }
#endif
      } else if constexpr (Mode == PrimBlend::Add) {
        for (; a != end; ++a) {
          for (std::size_t k = 0; k < 3; ++k) (*a)[k] = (*a)[k] + put[k];
          (*a)[3] = (*a)[3] + (1.0f - (*a)[3]) * whole;
        }
      } else {
        for (; a != end; ++a) {
          for (std::size_t k = 0; k < 3; ++k) (*a)[k] = std::max((*a)[k], put[k]);
          (*a)[3] = std::max((*a)[3], whole);
        }
      }
    };
    for (std::uint32_t k = plan.first; k < plan.first + plan.count; ++k) {
      const Run run = runs[k];
      if (!flat) {
        edge(run.from, run.to);
        continue;
      }
      edge(run.from, std::min(run.to, plan.i0));
      interior(std::max(run.from, plan.i0), std::min(run.to, plan.i1));
      edge(std::max(run.from, std::max(plan.i0, plan.i1)), run.to);
    }
  }
}

template <class Shape>
void accumulate(const Prim& p, const Shape& shape, float s, float cs, float sn, const Rect& r,
                std::size_t w, std::array<float, 4>* acc, std::span<const RowPlan> rows,
                const Runs& runs) {
  switch (p.mode) {
    case PrimBlend::Over:
      return accumulate<Shape, PrimBlend::Over>(p, shape, s, cs, sn, r, w, acc, rows, runs);
    case PrimBlend::Add:
      return accumulate<Shape, PrimBlend::Add>(p, shape, s, cs, sn, r, w, acc, rows, runs);
    default: return accumulate<Shape, PrimBlend::Max>(p, shape, s, cs, sn, r, w, acc, rows, runs);
  }
}

// The accumulated pixel `a` laid over straight RGBA `dst` with source-over at strength `k`.
corvanthel_raster::Rgba over(const std::array<float, 4>& a, float k,
                             const corvanthel_raster::Rgba& dst) {
  const float da = dst[3];
  const float oa = k + (1.0f - k) * da;
  corvanthel_raster::Rgba out{0.0f, 0.0f, 0.0f, oa};
  if (oa > 1e-7f)
    for (std::size_t q = 0; q < 3; ++q) {
      const float src = std::clamp(a[q] / std::max(a[3], 1e-6f), 0.0f, 1.0f);
      out[q] = (src * k + dst[q] * da * (1.0f - k)) / oa;
    }
  return out;
}

// The accumulated pixel `a` laid over the working values `o` of a pixel of `format` through
// mask value `mv`; the pixel is left as it is where nothing reaches it.
void lay_over(const std::array<float, 4>& a, float mv, const corvanthel_color::PixelFormat& format,
              std::span<float> o) {
  const float k = std::clamp(a[3], 0.0f, 1.0f) * mv;
  if (!(k > 0.0f)) return;
  const auto out = over(a, k, corvanthel_raster::to_rgba(format, o));
  std::array<float, 8> back{};
  const std::size_t n = corvanthel_raster::from_rgba_into(format, out, back);
  std::copy_n(back.begin(), std::min(n, o.size()), o.begin());
}

// The 8-bit samples as working values.
const std::array<float, 256>& decoded_u8() {
  static const std::array<float, 256> decoded = [] {
    std::array<float, 256> t{};
    for (std::size_t i = 0; i < t.size(); ++i) t[i] = corvanthel_base::decode_u8(std::uint8_t(i));
    return t;
  }();
  return decoded;
}

// The accumulated pixel `acc` laid at strength `k` (above 0) over the straight RGBA 8-bit pixel
// `o`, whose working values are the colour itself both ways.
void lay_rgba8(const std::array<float, 4>& acc, float k, std::uint8_t* o) {
  const std::array<float, 256>& decoded = decoded_u8();
#if defined(__SSE2__)
  // `over` and encode_u8 four samples at once, each operation as they do it: the clamps
  // keep a NaN where std::clamp keeps it, and the encoding's clamp turns it into 0.
  const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
  const float da = decoded[o[3]];
  const float oa = k + (1.0f - k) * da;
  __m128 v = _mm_setr_ps(0.0f, 0.0f, 0.0f, oa);
  if (k == 1.0f && acc[3] == 1.0f) {
    // Opaque over anything at full strength: the division by the alpha and by `oa` (both
    // 1) and the layer's share (0) leave the accumulated colour, clamped, at alpha 1.
    v = _mm_min_ps(one, _mm_max_ps(zero, _mm_loadu_ps(acc.data())));
  } else if (oa > 1e-7f) {
    const __m128 av = _mm_loadu_ps(acc.data());
    const __m128 src =
        _mm_min_ps(one, _mm_max_ps(zero, _mm_div_ps(av, _mm_set1_ps(std::max(acc[3], 1e-6f)))));
    const __m128 dst = _mm_setr_ps(decoded[o[0]], decoded[o[1]], decoded[o[2]], da);
    const __m128 sum =
        _mm_add_ps(_mm_mul_ps(src, _mm_set1_ps(k)),
                   _mm_mul_ps(_mm_mul_ps(dst, _mm_set1_ps(da)), _mm_set1_ps(1.0f - k)));
    v = _mm_div_ps(sum, _mm_set1_ps(oa));
    // The alpha lane is oa itself.
    v = _mm_or_ps(_mm_and_ps(v, _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0))),
                  _mm_setr_ps(0.0f, 0.0f, 0.0f, oa));
  }
  const __m128 cl = _mm_min_ps(_mm_max_ps(v, zero), one);
  const __m128i q =
      _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(cl, _mm_set1_ps(255.0f)), _mm_set1_ps(0.5f)));
  const __m128i packed = _mm_packus_epi16(_mm_packs_epi32(q, q), _mm_setzero_si128());
  const auto bytes = std::uint32_t(_mm_cvtsi128_si32(packed));
  std::memcpy(o, &bytes, 4);
#else
  const auto v = over(acc, k, {decoded[o[0]], decoded[o[1]], decoded[o[2]], decoded[o[3]]});
  for (std::size_t q = 0; q < 4; ++q) o[q] = corvanthel_base::encode_u8(v[q]);
#endif
}

// `n` pixels of four bytes from `o` on, each set to `bytes`.
void fill_u32(std::uint8_t* o, std::size_t n, std::uint32_t bytes) {
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i v = _mm_set1_epi32(std::int32_t(bytes));
  for (; i + 4 <= n; i += 4) _mm_storeu_si128(reinterpret_cast<__m128i*>(o + i * 4), v);
#endif
  for (; i < n; ++i) std::memcpy(o + i * 4, &bytes, 4);
}

// A primitive's soft edge's width as laid: below 1 (or not a number) as 1.
float softness(const Prim& p) { return std::isnan(p.soft) ? 1.0f : std::max(p.soft, 1.0f); }

// The final RGBA 8-bit bytes (from `o` on) of the pixels [from, to) of row `y` that primitive `p`,
// graded and opaque at both ends, covers whole: its colour at each pixel's gradient position at
// alpha 1, as it is laid and encoded there.
template <class Shape>
void fill_graded(const Prim& p, const Shape& shape, float s, float cs, float sn, std::int32_t y,
                 std::int32_t from, std::int32_t to, std::uint8_t* o) {
  const float py = float(y) + 0.5f;
  const auto put = [&](std::int32_t x, float t) {
    const std::array<float, 4> colour{p.c0[0] + (p.c1[0] - p.c0[0]) * t,
                                      p.c0[1] + (p.c1[1] - p.c0[1]) * t,
                                      p.c0[2] + (p.c1[2] - p.c0[2]) * t, 1.0f};
    lay_rgba8(colour, 1.0f, o + std::size_t(x - from) * 4);
  };
  std::int32_t x = from;
#if defined(__SSE2__)
  for (; x < to; x += 4) {
    float coverage[4], t[4];
    const __m128 px =
        _mm_add_ps(_mm_cvtepi32_ps(_mm_add_epi32(_mm_set1_epi32(x), _mm_setr_epi32(0, 1, 2, 3))),
                   _mm_set1_ps(0.5f));
    cover4(shape, s, px, py, cs, sn, coverage, t);
    for (std::int32_t j = 0; j < std::min<std::int32_t>(4, to - x); ++j) put(x + j, t[j]);
  }
#endif
  for (; x < to; ++x) put(x, cover_of(shape, s, float(x) + 0.5f, py, cs, sn).t);
}

// The primitives with what every cell reads of them: their bounds within the composited
// rectangle, an ellipse's cosine and sine of its angle, and whether every accumulated value is
// sure to stay a finite number of positive sign (see `bounded_colours`).
struct Scene {
  std::span<const Prim> prims;
  std::vector<Rect> bounds;
  std::vector<std::array<float, 2>> turn;
  bool bounded = false;
  std::uint64_t serial = 0;  // which composite call this is
};

// The serial number of the next composite call.
std::atomic<std::uint64_t> next_serial{1};

// A primitive's row as its sections give it, clamped to the primitive's bounds: the pixels it may
// reach [x0, x1) and those it covers whole [i0, i1), each worked out when first asked for.
struct RowReach {
  static constexpr std::int32_t kUnknown = std::numeric_limits<std::int32_t>::min();
  std::int32_t x0 = kUnknown, x1 = 0, i0 = kUnknown, i1 = 0;
};

// The rows of the primitives of one band of cells (a row of cells) of one composite that a
// thread has worked out, so that a primitive's row is worked out once for all the cells of the
// band the thread draws; at most `kMaxRows` of them, for lists of at most `kMaxPrims`.
class RowCache {
 public:
  static constexpr std::size_t kMaxRows = std::size_t{1} << 17;
  static constexpr std::size_t kMaxPrims = std::size_t{1} << 20;

  // The band's rows of primitive `index` (kCellSize of them, the band's first row first), or
  // nullptr when the cache is full or the list too long.
  RowReach* rows(const Scene& scene, std::int64_t band, std::uint32_t index) {
    if (scene.prims.size() > kMaxPrims) return nullptr;
    if (scene.serial != serial_ || band != band_) {
      for (const std::uint32_t i : used_) slot_[i] = kNone;
      used_.clear();
      rows_.clear();
      if (scene.serial != serial_) slot_.assign(scene.prims.size(), kNone);
      serial_ = scene.serial;
      band_ = band;
    }
    std::uint32_t& slot = slot_[index];
    if (slot == kNone) {
      if (rows_.size() + std::size_t(kCellSize) > kMaxRows) return nullptr;
      slot = std::uint32_t(rows_.size());
      used_.push_back(index);
      rows_.resize(rows_.size() + std::size_t(kCellSize));
    }
    return rows_.data() + slot;
  }

 private:
  static constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
  std::uint64_t serial_ = 0;
  std::int64_t band_ = 0;
  std::vector<std::uint32_t> slot_, used_;
  std::vector<RowReach> rows_;
};

// Whether every colour component of `prims` is a finite number of positive sign (0 included, −0
// not) below 1e30, for fewer than 2^24 primitives. Then each accumulated value stays such a
// number: a source-over lay mixes colour and value, the additive one sums at most 2^24 of them and
// the larger of two is one of them. A flat, opaque source-over primitive then leaves exactly its
// colour and alpha 1 where it covers a pixel whole (value × 0 is +0), whatever the primitives
// before it laid there, so those need not be laid.
bool bounded_colours(std::span<const Prim> prims) {
  if (prims.size() >= (std::size_t{1} << 24)) return false;
  for (const Prim& p : prims)
    for (const std::array<float, 4>* c : {&p.c0, &p.c1})
      for (const float v : *c)
        if (!(v >= 0.0f && v < 1e30f) || std::signbit(v)) return false;
  return true;
}

// A cell is accumulated a strip of this many rows at a time, so that the accumulation of the
// strip stays in the processor's nearer cache while its primitives are laid.
constexpr std::int32_t kStripRows = 64;

// What a strip's primitives lay, worked out from the last primitive to the first: each row's
// runs of each primitive (`rows`, a primitive's rows in `prims`), leaving out the pixels a later
// primitive covers whole and opaquely; per row of the strip, those pixels (`hidden`), the pixels
// a later primitive may reach (`touched`) and the pixels some primitive lays (`reached`). Where
// the bytes are final at once, the pixels of a row a single primitive decides (`decided`), with
// the runs of their bytes (`fills`).
struct Plan {
  struct Part {
    std::uint32_t index, first, count;
  };
  // A run of final bytes: `bytes` each, or the colour at each pixel's gradient position of
  // primitive `index` when `graded`.
  struct Fill {
    std::int32_t line, from, to;
    std::uint32_t bytes, index;
    bool graded;
  };
  std::vector<Part> prims;
  std::vector<RowPlan> rows;
  std::vector<Fill> fills;
  Runs runs, open, final;
  std::vector<Runs> hidden, touched, reached, decided;

  void reset(std::size_t height) {
    fills.clear();
    for (std::vector<Runs>* set : {&hidden, &touched, &reached, &decided}) {
      if (set->size() < height) set->resize(height);
      for (Runs& row : *set) row.clear();
    }
    next_part();
  }
  // Ready for the next part of a long list: what the part laid is kept in `reached`.
  void next_part() {
    prims.clear();
    rows.clear();
    runs.clear();
    for (std::vector<Runs>* set : {&hidden, &touched})
      for (Runs& row : *set) row.clear();
  }
};

// The plan of a strip holds the rows of at most this many primitives at once.
constexpr std::size_t kPlanPrims = 256;

// The rows of primitive `p` (number `index`) of shape `shape` within `box` of strip `r`, added to
// `plan` before those of the primitives after it. With `direct` (an RGBA 8-bit target drawn
// without a mask), a pixel it covers whole and opaquely that no later primitive reaches is not
// laid but given its final bytes in `plan.fills`.
// `known` holds the rows already worked out of the band of cells from row `band_y` on, when given.
template <class Shape>
void plan_rows(const Prim& p, const Shape& shape, std::uint32_t index, float s, float cs, float sn,
               const Rect& bounds, const Rect& box, const Rect& r, bool bounded, bool direct,
               RowReach* known, std::int32_t band_y, Plan& plan) {
  const bool flat = p.c0 == p.c1;
  const float whole = std::clamp(1.0f * p.c0[3], 0.0f, 1.0f);
  // Opaque at both ends, a source-over primitive leaves its colour at alpha 1 where it covers a
  // pixel whole (its gradient's alpha is at least 1 there).
  const bool hides = bounded && p.mode == PrimBlend::Over && p.c0[3] >= 1.0f && p.c1[3] >= 1.0f;
  const Sections<Shape> sections(shape, s, cs, sn, flat || hides);
  std::uint32_t bytes = 0;
  if (hides && direct && flat) {
    std::array<std::uint8_t, 4> o{};
    lay_rgba8({p.c0[0], p.c0[1], p.c0[2], 1.0f}, 1.0f, o.data());
    std::memcpy(&bytes, o.data(), 4);
  }
  const auto first_row = std::uint32_t(plan.rows.size());
  for (std::int32_t y = box.y0; y < box.y1; ++y) {
    const auto line = std::size_t(y - r.y0);
    Runs& hidden = plan.hidden[line];
    // Nothing of a row that later primitives hide across the whole box.
    if (covers(hidden, box.x0, box.x1)) continue;
    const double row = double(y) + 0.5;
    RowReach here;
    RowReach& m = known != nullptr ? known[y - band_y] : here;
    if (m.x0 == RowReach::kUnknown) {
      const Span span = sections.span(row);
      m.x0 = bounds.x1;
      m.x1 = bounds.x0;
      if (span.lo <= span.hi) {
        // Pixel x has its centre at x + 0.5; one more pixel on each side for safety.
        const double first = std::floor(span.lo - 0.5) - 1.0;
        const double last = std::ceil(span.hi - 0.5) + 1.0;
        m.x0 = std::int32_t(std::clamp(first, double(bounds.x0), double(bounds.x1)));
        m.x1 = std::int32_t(std::clamp(last + 1.0, double(bounds.x0), double(bounds.x1)));
      }
    }
    const std::int32_t x0 = std::clamp(m.x0, box.x0, box.x1);
    const std::int32_t x1 = std::clamp(m.x1, box.x0, box.x1);
    if (x0 >= x1) continue;
    plan.open.clear();
    add_outside(hidden, x0, x1, plan.open);
    // Hidden whole, the row adds nothing to the sets either.
    if (plan.open.empty()) continue;
    // The pixels covered whole.
    if (m.i0 == RowReach::kUnknown) {
      m.i0 = bounds.x1;
      m.i1 = bounds.x0;
      if (sections.has_whole() && whole > 0.0f) {
        const Span in = sections.whole(row);
        if (in.lo <= in.hi) {
          const double a = std::ceil(in.lo - 0.5), b = std::floor(in.hi - 0.5) + 1.0;
          m.i0 = std::int32_t(std::clamp(a, double(bounds.x0), double(bounds.x1)));
          m.i1 = std::int32_t(std::clamp(b, double(bounds.x0), double(bounds.x1)));
        }
      }
    }
    const std::int32_t i0 = std::clamp(m.i0, x0, x1), i1 = std::clamp(m.i1, i0, x1);
    Runs& touched = plan.touched[line];
    const auto first_run = std::uint32_t(plan.runs.size());
    if (hides && i0 < i1 && direct) {
      plan.final.clear();
      add_outside(touched, i0, i1, plan.final);
      for (const Run& run : plan.final) {
        plan.fills.push_back({std::int32_t(line), run.from, run.to, bytes, index, !flat});
        add_run(plan.decided[line], run.from, run.to);
      }
      for (const Run& run : plan.open) add_outside(plan.final, run.from, run.to, plan.runs);
    } else {
      plan.runs.insert(plan.runs.end(), plan.open.begin(), plan.open.end());
    }
    if (hides && i0 < i1) add_run(hidden, i0, i1);
    add_run(touched, x0, x1);
    const auto count = std::uint32_t(plan.runs.size()) - first_run;
    if (count == 0) continue;
    for (std::uint32_t k = first_run; k < first_run + count; ++k)
      add_run(plan.reached[line], plan.runs[k].from, plan.runs[k].to);
    plan.rows.push_back({y, i0, i1, first_run, count});
  }
  const auto count = std::uint32_t(plan.rows.size()) - first_row;
  if (count > 0) plan.prims.push_back({index, first_row, count});
}

// A cell's premultiplied accumulation, one a thread: every entry is zero between cells, as a
// cell clears only what its primitives reached (or everything, after a cell that stopped early).
struct Accumulation {
  std::vector<std::array<float, 4>> acc;
  Plan plan;
  bool dirty = false;
};

// The primitives of `job` that reach strip `r` of its cell accumulated into the calling thread's
// buffer (`w` entries a row); with `direct`, the pixels whose final bytes a single primitive
// decides are left out of it, their bytes in the plan's fills.
Accumulation& accumulate_cell(const CellJob& job, const Scene& scene, const Rect& r, bool direct) {
  thread_local Accumulation a;
  thread_local RowCache cache;
  const std::int64_t band = std::int64_t(r.y0) >> kCellShift;
  const auto band_y = std::int32_t(band << kCellShift);
  const std::size_t entries = std::size_t(kCellSize) * std::size_t(kStripRows);
  if (a.acc.size() != entries || a.dirty) a.acc.assign(entries, std::array<float, 4>{});
  a.dirty = true;
  const auto w = std::size_t(r.width());
  Plan& plan = a.plan;
  plan.reset(std::size_t(r.height()));
  const auto soft = softness;
  // A long list is planned and laid in parts of kPlanPrims, each part hiding only what its own
  // later primitives cover, and no part writing final bytes (a later part may reach them).
  const std::span<const std::uint32_t> all(job.prims);
  const bool whole_list = all.size() <= kPlanPrims;
  for (std::size_t begin = 0; begin < all.size(); begin += kPlanPrims) {
    if (begin > 0) plan.next_part();
    const auto part = all.subspan(begin, std::min(kPlanPrims, all.size() - begin));
    for (auto it = part.rbegin(); it != part.rend(); ++it) {
      const Prim& p = scene.prims[*it];
      const Rect box = scene.bounds[*it].intersect(r);
      if (box.is_empty()) continue;
      RowReach* const known = cache.rows(scene, band, *it);
      if (const auto* ellipse = std::get_if<Prim::Ellipse>(&p.shape))
        plan_rows(p, *ellipse, *it, soft(p), scene.turn[*it][0], scene.turn[*it][1],
                  scene.bounds[*it], box, r, scene.bounded, direct && whole_list, known, band_y,
                  plan);
      else
        plan_rows(p, std::get<Prim::Capsule>(p.shape), *it, soft(p), 1.0f, 0.0f, scene.bounds[*it],
                  box, r, scene.bounded, direct && whole_list, known, band_y, plan);
    }
    for (auto it = plan.prims.rbegin(); it != plan.prims.rend(); ++it) {
      const Prim& p = scene.prims[it->index];
      const std::span<const RowPlan> rows(plan.rows.data() + it->first, it->count);
      if (const auto* ellipse = std::get_if<Prim::Ellipse>(&p.shape))
        accumulate(p, *ellipse, soft(p), scene.turn[it->index][0], scene.turn[it->index][1], r, w,
                   a.acc.data(), rows, plan.runs);
      else
        accumulate(p, std::get<Prim::Capsule>(p.shape), soft(p), 1.0f, 0.0f, r, w, a.acc.data(),
                   rows, plan.runs);
    }
  }
  return a;
}

// Each pixel `at(i, row, column)` of the rows of cell `r` that the accumulation reached, by its
// index i in the cell and its row and column there; the reached entries are cleared afterwards.
template <class At>
void each_reached(Accumulation& a, const Rect& r, At&& at) {
  const auto w = std::size_t(r.width());
  for (std::size_t row = 0; row < std::size_t(r.height()); ++row)
    for (const Run& run : a.plan.reached[row]) {
      const std::size_t first = row * w + std::size_t(run.from - r.x0);
      for (std::int32_t x = run.from; x < run.to; ++x)
        at(first + std::size_t(x - run.from), row, std::size_t(x - r.x0));
      std::fill(a.acc.begin() + std::ptrdiff_t(first),
                a.acc.begin() + std::ptrdiff_t(first + std::size_t(run.to - run.from)),
                std::array<float, 4>{});
    }
  a.dirty = false;
}

// The first channel of `mask` over `r`, clamped to 0..1 where it is read; all 1 without a mask.
struct CellMask {
  std::vector<float> m;
  std::size_t mc = 0;

  CellMask(const corvanthel_raster::Surface* mask, const Rect& r) {
    if (mask == nullptr) return;
    m = mask->read_region(r);
    mc = mask->format().samples_per_pixel();
  }
  [[nodiscard]] float at(std::size_t i) const {
    return mc == 0 ? 1.0f : std::clamp(m[i * mc], 0.0f, 1.0f);
  }
};

// Strip `r` of a cell of an 8-bit target: its primitives laid over its stored bytes in place
// (`base` the strip's first pixel, `stride` bytes a row), made ready by `ready(r, decided)` first
// but for the pixels `decided` per row, whose bytes are written whole. Pixels no primitive
// reaches keep their bytes, as a decoded and encoded 8-bit sample would.
template <class Ready>
void rasterise_strip(const CellJob& job, const Scene& scene, const Rect& r,
                     const corvanthel_color::PixelFormat& format,
                     const corvanthel_raster::Surface* mask, std::uint8_t* base, std::size_t stride,
                     Ready&& ready) {
  const bool rgba = format.mode == corvanthel_color::ColorMode::Rgb && format.alpha;
  Accumulation& a = accumulate_cell(job, scene, r, rgba && mask == nullptr);
  ready(r, std::span<const Runs>(a.plan.decided.data(), std::size_t(r.height())));
  const CellMask cell_mask(mask, r);
  const std::size_t c = format.samples_per_pixel();
  const auto pixel = [&](std::size_t row, std::size_t column) {
    return base + row * stride + column * c;
  };
  for (const Plan::Fill& fill : a.plan.fills) {
    std::uint8_t* const o = pixel(std::size_t(fill.line), std::size_t(fill.from - r.x0));
    if (!fill.graded) {
      fill_u32(o, std::size_t(fill.to - fill.from), fill.bytes);
      continue;
    }
    const Prim& p = scene.prims[fill.index];
    const std::int32_t y = r.y0 + fill.line;
    if (const auto* ellipse = std::get_if<Prim::Ellipse>(&p.shape))
      fill_graded(p, *ellipse, softness(p), scene.turn[fill.index][0], scene.turn[fill.index][1], y,
                  fill.from, fill.to, o);
    else
      fill_graded(p, std::get<Prim::Capsule>(p.shape), softness(p), 1.0f, 0.0f, y, fill.from,
                  fill.to, o);
  }
  if (rgba) {
    const auto one = [&](std::size_t i, std::size_t row, std::size_t column) {
      const std::array<float, 4>& acc = a.acc[i];
      if (!(acc[3] > 0.0f)) return;
      const float k = std::clamp(acc[3], 0.0f, 1.0f) * cell_mask.at(i);
      if (!(k > 0.0f)) return;
      lay_rgba8(acc, k, pixel(row, column));
    };
#if defined(__SSE2__)
    if (mask == nullptr) {
      // Four pixels at a time where all four are opaque at full strength (each as `one` lays
      // it, the four packed at once); any other four one by one.
      const auto w = std::size_t(r.width());
      const __m128 zero = _mm_setzero_ps(), unit = _mm_set1_ps(1.0f);
      const __m128 scale = _mm_set1_ps(255.0f), half = _mm_set1_ps(0.5f);
      const auto code = [&](const float* v) {
        const __m128 cl =
            _mm_min_ps(_mm_max_ps(_mm_min_ps(unit, _mm_max_ps(zero, _mm_loadu_ps(v))), zero), unit);
        return _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(cl, scale), half));
      };
      for (std::size_t row = 0; row < std::size_t(r.height()); ++row)
        for (const Run& run : a.plan.reached[row]) {
          const std::size_t first = row * w + std::size_t(run.from - r.x0);
          const auto n = std::size_t(run.to - run.from);
          const auto column0 = std::size_t(run.from - r.x0);
          std::size_t k = 0;
          for (; k + 4 <= n; k += 4) {
            const float* v = a.acc[first + k].data();
            const __m128 opaque = _mm_and_ps(_mm_and_ps(_mm_cmpeq_ps(_mm_loadu_ps(v), unit),
                                                        _mm_cmpeq_ps(_mm_loadu_ps(v + 4), unit)),
                                             _mm_and_ps(_mm_cmpeq_ps(_mm_loadu_ps(v + 8), unit),
                                                        _mm_cmpeq_ps(_mm_loadu_ps(v + 12), unit)));
            if ((_mm_movemask_ps(opaque) & 8) != 0) {
              const __m128i lo8 = _mm_packs_epi32(code(v), code(v + 4));
              const __m128i hi8 = _mm_packs_epi32(code(v + 8), code(v + 12));
              _mm_storeu_si128(reinterpret_cast<__m128i*>(pixel(row, column0 + k)),
                               _mm_packus_epi16(lo8, hi8));
            } else {
              for (std::size_t j = k; j < k + 4; ++j) one(first + j, row, column0 + j);
            }
          }
          for (; k < n; ++k) one(first + k, row, column0 + k);
          std::fill(a.acc.begin() + std::ptrdiff_t(first),
                    a.acc.begin() + std::ptrdiff_t(first + n), std::array<float, 4>{});
        }
      a.dirty = false;
      return;
    }
#endif
    each_reached(a, r, one);
    return;
  }
  std::array<float, 8> v{};
  each_reached(a, r, [&](std::size_t i, std::size_t row, std::size_t column) {
    if (!(a.acc[i][3] > 0.0f)) return;
    std::uint8_t* o = pixel(row, column);
    for (std::size_t q = 0; q < c; ++q) v[q] = corvanthel_base::decode_u8(o[q]);
    lay_over(a.acc[i], cell_mask.at(i), format, std::span<float>(v.data(), c));
    for (std::size_t q = 0; q < c; ++q) o[q] = corvanthel_base::encode_u8(v[q]);
  });
}

// The strips of cell `r`, top to bottom.
template <class Each>
void each_strip(const Rect& r, Each&& each) {
  for (std::int32_t y = r.y0; y < r.y1; y += kStripRows)
    each(Rect{r.x0, y, r.x1, std::min(r.y1, y + kStripRows)});
}

// One cell of an 8-bit target, a strip at a time (`base` the cell's first pixel), each strip's
// stored bytes made ready by `ready(strip, decided)` before they are drawn, but for the pixels
// `decided` per row, which are written whole.
template <class Ready>
void rasterise_bytes(const CellJob& job, const Scene& scene,
                     const corvanthel_color::PixelFormat& format,
                     const corvanthel_raster::Surface* mask, std::uint8_t* base, std::size_t stride,
                     Ready&& ready) {
  each_strip(job.rect, [&](const Rect& strip) {
    rasterise_strip(job, scene, strip, format, mask,
                    base + std::size_t(strip.y0 - job.rect.y0) * stride, stride, ready);
  });
}

// One cell of a target of 16-bit or float samples: its working values with the primitives laid
// over them.
std::vector<float> rasterise_values(const CellJob& job, const Scene& scene,
                                    const corvanthel_raster::Surface& target,
                                    const corvanthel_raster::Surface* mask) {
  std::vector<float> values = target.read_region(job.rect);
  const std::size_t c = target.format().samples_per_pixel();
  each_strip(job.rect, [&](const Rect& strip) {
    Accumulation& a = accumulate_cell(job, scene, strip, false);
    const CellMask cell_mask(mask, strip);
    float* const first =
        values.data() + std::size_t(strip.y0 - job.rect.y0) * std::size_t(strip.width()) * c;
    each_reached(a, strip, [&](std::size_t i, std::size_t, std::size_t) {
      lay_over(a.acc[i], cell_mask.at(i), target.format(), std::span<float>(first + i * c, c));
    });
  });
  return values;
}

}  // namespace

Rect Prim::bounds() const {
  const float pad = (std::isnan(soft) ? 1.0f : std::max(soft, 1.0f)) + 1.0f;
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  std::visit(
      corvanthel_base::overloaded{
          [&](const Capsule& c) {
            const float ext = std::max(c.r0, c.r1) + pad;
            x0 = double(std::min(c.x0, c.x1) - ext);
            x1 = double(std::max(c.x0, c.x1) + ext);
            y0 = double(std::min(c.y0, c.y1) - ext);
            y1 = double(std::max(c.y0, c.y1) + ext);
          },
          [&](const Ellipse& e) {
            const float cs = std::cos(e.angle), sn = std::sin(e.angle);
            const float ex = std::sqrt(e.rx * cs * (e.rx * cs) + e.ry * sn * (e.ry * sn)) + pad;
            const float ey = std::sqrt(e.rx * sn * (e.rx * sn) + e.ry * cs * (e.ry * cs)) + pad;
            x0 = double(e.cx - ex);
            x1 = double(e.cx + ex);
            y0 = double(e.cy - ey);
            y1 = double(e.cy + ey);
          },
      },
      shape);
  // std::min and std::max pass a NaN operand through in one order only: test all four edges.
  if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1))
    return {0, 0, 0, 0};
  return {edge(std::floor(x0)), edge(std::floor(y0)), edge(std::ceil(x1)), edge(std::ceil(y1))};
}

Spine::Spine(std::vector<std::array<float, 2>> pts) : points(std::move(pts)) {
  lengths.reserve(std::max<std::size_t>(points.size(), 1));
  lengths.push_back(0.0f);
  for (std::size_t i = 1; i < points.size(); ++i)
    lengths.push_back(lengths.back() +
                      std::hypot(points[i][0] - points[i - 1][0], points[i][1] - points[i - 1][1]));
}

Spine::Place Spine::at(float s) const {
  if (points.empty()) return {{0.0f, 0.0f}, {1.0f, 0.0f}};
  if (points.size() == 1) return {points[0], {0.0f, -1.0f}};
  const float total = lengths.back();
  s = std::isnan(s) ? 0.0f : std::clamp(s, 0.0f, std::max(total, 0.0f));
  // The last point whose distance does not pass s, never the last point itself.
  const auto past = std::upper_bound(lengths.begin(), lengths.end() - 1, s);
  const std::size_t b = std::min<std::size_t>(
      std::size_t(std::max<std::ptrdiff_t>(past - lengths.begin() - 1, 0)), points.size() - 2);
  const float span = lengths[b + 1] - lengths[b];
  const float f = std::clamp((s - lengths[b]) / std::max(span, 1e-6f), 0.0f, 1.0f);
  const float dx = points[b + 1][0] - points[b][0], dy = points[b + 1][1] - points[b][1];
  const float len = std::max(std::hypot(dx, dy), 1e-6f);
  return {{points[b][0] + f * dx, points[b][1] + f * dy}, {dx / len, dy / len}};
}

Rect composite(corvanthel_raster::Surface& target, std::span<const Prim> prims, const Rect& rect,
               const corvanthel_raster::Surface* mask) {
  if (prims.empty()) return {0, 0, 0, 0};
  Scene scene{prims, std::vector<Rect>(prims.size()),
              std::vector<std::array<float, 2>>(prims.size()), bounded_colours(prims),
              next_serial.fetch_add(1, std::memory_order_relaxed)};
  std::vector<Rect>& clipped = scene.bounds;
  Rect u{0, 0, 0, 0};
  for (std::size_t i = 0; i < prims.size(); ++i) {
    const Rect b = prims[i].bounds().intersect(rect);
    clipped[i] = b.is_empty() ? Rect{0, 0, 0, 0} : b;
    if (!b.is_empty()) u = u.is_empty() ? b : u.union_(b);
    if (const auto* ellipse = std::get_if<Prim::Ellipse>(&prims[i].shape))
      scene.turn[i] = {std::cos(ellipse->angle), std::sin(ellipse->angle)};
  }
  if (u.is_empty()) return {0, 0, 0, 0};
  const std::int64_t c0 = u.x0 >> kCellShift, c1 = (std::int64_t(u.x1) - 1) >> kCellShift;
  const std::int64_t r0 = u.y0 >> kCellShift, r1 = (std::int64_t(u.y1) - 1) >> kCellShift;
  const auto cols = std::size_t(c1 - c0 + 1);
  std::vector<std::vector<std::uint32_t>> cells(cols * std::size_t(r1 - r0 + 1));
  for (std::size_t i = 0; i < prims.size(); ++i) {
    const Rect& b = clipped[i];
    if (b.is_empty()) continue;
    for (std::int64_t row = b.y0 >> kCellShift; row <= (std::int64_t(b.y1) - 1) >> kCellShift;
         ++row)
      for (std::int64_t col = b.x0 >> kCellShift; col <= (std::int64_t(b.x1) - 1) >> kCellShift;
           ++col)
        cells[std::size_t(row - r0) * cols + std::size_t(col - c0)].push_back(std::uint32_t(i));
  }
  std::vector<CellJob> jobs;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (cells[i].empty()) continue;
    const auto x = std::int32_t((c0 + std::int64_t(i % cols)) << kCellShift);
    const auto y = std::int32_t((r0 + std::int64_t(i / cols)) << kCellShift);
    const Rect cell = Rect{x, y, x + kCellSize, y + kCellSize}.intersect(rect);
    if (cell.is_empty()) continue;
    jobs.push_back({cell, std::move(cells[i])});
  }
  const corvanthel_color::PixelFormat& format = target.format();
  if (format.sample != corvanthel_color::SampleType::U8) {
    std::vector<std::vector<float>> results(jobs.size());
    corvanthel_base::pool_for(std::size_t{0}, jobs.size(), [&](std::size_t j) {
      results[j] = rasterise_values(jobs[j], scene, target, mask);
    });
    for (std::size_t j = 0; j < jobs.size(); ++j) target.write_region(jobs[j].rect, results[j]);
    return u;
  }
  // Each cell is drawn into its tile in place where the surface alone holds the tile, else into
  // a copy of it (or a new tile of the default pixel) put in its place once every cell is drawn.
  using corvanthel_raster::Tile;
  const std::size_t bpp = format.bytes_per_pixel();
  std::vector<corvanthel_geom::TileCoord> coords(jobs.size());
  std::vector<Tile*> alone(jobs.size(), nullptr);
  std::vector<std::shared_ptr<Tile>> shared(jobs.size());
  for (std::size_t j = 0; j < jobs.size(); ++j) {
    coords[j] = corvanthel_geom::TileCoord::of_pixel(jobs[j].rect.x0, jobs[j].rect.y0);
    const auto it = target.tiles().find(coords[j]);
    if (it == target.tiles().end()) continue;
    if (it->second.use_count() == 1)
      alone[j] = it->second.get();
    else
      shared[j] = it->second;
  }
  const std::span<const std::uint8_t> fallback = target.default_bytes();
  const bool zero_default =
      std::all_of(fallback.begin(), fallback.end(), [](std::uint8_t b) { return b == 0; });
  // The new tiles had at once on this thread (the resident memory of dead tiles first), each
  // then written whole by its cell's worker; without the memory for them now, each worker asks
  // for its own.
  const std::size_t tile_bytes = corvanthel_raster::kTilePixels * bpp;
  std::vector<std::shared_ptr<Tile>> made(jobs.size());
  {
    const auto wanted = static_cast<std::size_t>(
        std::count(alone.begin(), alone.end(), static_cast<Tile*>(nullptr)));
    std::vector<std::shared_ptr<Tile>> fresh;
    try {
      fresh = corvanthel_raster::fresh_tiles(wanted, tile_bytes);
    } catch (const std::bad_alloc&) {
      fresh.clear();
    }
    for (std::size_t j = 0, k = 0; j < jobs.size() && k < fresh.size(); ++j)
      if (alone[j] == nullptr) made[j] = std::move(fresh[k++]);
  }
  corvanthel_base::pool_for(std::size_t{0}, jobs.size(), [&](std::size_t j) {
    Tile* tile = alone[j];
    const bool fresh = tile == nullptr;
    if (fresh) {
      if (!made[j]) {
        made[j] = std::make_shared<Tile>();
        made[j]->data = corvanthel_raster::TileData::for_overwrite(tile_bytes);
      }
      tile = made[j].get();
    }
    const Rect& r = jobs[j].rect;
    const std::size_t stride = std::size_t(kCellSize) * bpp;
    // A new tile's bytes [offset, offset + n) filled from the shared tile or the default pixel:
    // each strip's rows just before it is drawn, while they are still near, but for the pixels
    // it writes whole.
    std::uint8_t* const bytes = tile->data.data();
    const auto put = [&](std::size_t offset, std::size_t n) {
      std::uint8_t* const to = bytes + offset;
      if (shared[j])
        std::memcpy(to, shared[j]->data.data() + offset, n);
      else if (zero_default)
        std::memset(to, 0, n);
      else
        for (std::size_t i = 0; i < n; i += bpp) std::memcpy(to + i, fallback.data(), bpp);
    };
    const auto ready = [&](std::size_t row0, std::size_t row1) {
      if (fresh && row0 < row1) put(row0 * stride, (row1 - row0) * stride);
    };
    const auto top = std::size_t(r.y0 & (kCellSize - 1));
    const std::int32_t left = r.x0 - (r.x0 & (kCellSize - 1));
    std::uint8_t* base = bytes + top * stride + std::size_t(r.x0 - left) * bpp;
    ready(0, top);
    rasterise_bytes(jobs[j], scene, format, mask, base, stride,
                    [&](const Rect& strip, std::span<const Runs> decided) {
                      if (!fresh) return;
                      for (std::size_t i = 0; i < decided.size(); ++i) {
                        const std::size_t row = top + std::size_t(strip.y0 - r.y0) + i;
                        std::size_t from = 0;
                        for (const Run& run : decided[i]) {
                          const auto to = std::size_t(run.from - left);
                          if (from < to) put(row * stride + from * bpp, (to - from) * bpp);
                          from = std::size_t(run.to - left);
                        }
                        if (from < std::size_t(kCellSize))
                          put(row * stride + from * bpp, (std::size_t(kCellSize) - from) * bpp);
                      }
                    });
    ready(top + std::size_t(r.height()), std::size_t(kCellSize));
  });
  std::vector<std::pair<corvanthel_geom::TileCoord, std::shared_ptr<Tile>>> placed;
  for (std::size_t j = 0; j < jobs.size(); ++j)
    if (made[j]) placed.emplace_back(coords[j], std::move(made[j]));
  if (!placed.empty()) target.set_tiles(std::move(placed));
  return u;
}

}  // namespace corvanthel_algo::render2
