/*
 * Renders gradient fills to float RGBA pixels and converts between a gradient's layout and the two
 * handle points that describe it. A render sorts the stops into a Ramp, adjusts the layout,
 * reduces it to one Geometry, and then takes each row from positions t through a RampCursor to
 * colours, with dither last. The scalar, SSE2 and AVX2 paths repeat the same arithmetic in the
 * same order, so a change to one has to be made in the others too. Rows may run in parallel: they
 * share the ramp and geometry read-only, while each row has its own cursor and its own span of the
 * output.
 */
#include "corvanthel_compose/gradient_fill.hpp"

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <compare>
#include <cstdint>

#include "cmyk.hpp"
#include "corvanthel_base/huge_pages.hpp"
#include "corvanthel_base/pool_for.hpp"
#include "corvanthel_color/blend.hpp"
#include "corvanthel_color/convert.hpp"
#include "corvanthel_compose/effects.hpp"
#include "gradient_render.hpp"

namespace corvanthel_compose {

namespace {

using corvanthel_doc::GradientStyle;

// Size and centre of the gradient's box in doubles, with px, py the centre moved by an offset
// given in fractions of the size. A box from 0 to 200 with offset 0.25 has cx = 100 and px = 150.
struct Frame {
  double w, h, cx, cy, px, py;
};

Frame frame_of(const Rect& f, std::pair<float, float> offset) {
  Frame r;
  // An empty or inverted side counts as 1, so later divisions by w and h stay defined. Converting
  // before the subtraction keeps large coordinates from overflowing.
  r.w = f.x1 > f.x0 ? double(f.x1) - f.x0 : 1.0;
  r.h = f.y1 > f.y0 ? double(f.y1) - f.y0 : 1.0;
  r.cx = f.x0 + r.w / 2.0;
  r.cy = f.y0 + r.h / 2.0;
  r.px = r.cx + double(offset.first) * r.w;
  r.py = r.cy + double(offset.second) * r.h;
  return r;
}

// Length of the line at angle a through the box's centre, cut where it first meets a side. A 200
// by 100 box gives 200 at 0 degrees and min(282.8, 141.4) = 141.4 at 45. The 1e-6 floors avoid
// division by zero along the axes, and the result is at least 1 because callers divide by it.
template <class T>
T d_lin(T w, T h, T a) {
  return std::max(std::min(w / std::max(std::abs(std::cos(a)), T(1e-6)),
                           h / std::max(std::abs(std::sin(a)), T(1e-6))),
                  T(1));
}
// Full extent for the styles that grow from a centre; callers halve it to get a radius. A 200 by
// 100 box gives 200 at 0 degrees and about 158.1 at 45.
template <class T>
T d_rad(T w, T h, T a) {
  const T x = w * std::cos(a), y = h * std::sin(a);
  return std::max(std::sqrt(x * x + y * y), T(1));
}

// NaN needs its own test because std::max(s, 0.001f) would return the NaN.
float eff_scale(float s) { return std::isnan(s) ? 0.001f : std::max(s, 0.001f); }

// Number of entries whose position is strictly below t (NaN: none).
template <class V>
std::size_t below(const V& v, float t) {
  if (std::isnan(t)) return 0;
  // Strictly below means that a t lying on a stop belongs to the interval ending there: with stops
  // 0, 0.5 and 1, t = 0.5 counts 1 and reaches the middle stop's colour at f = 1.
  return static_cast<std::size_t>(
      std::lower_bound(v.begin(), v.end(), t, [](const auto& e, float x) { return e.first < x; }) -
      v.begin());
}

}  // namespace

namespace gradient_fill {

std::optional<Ramp> Ramp::make(const corvanthel_doc::Fill& fill) {
  const auto* g = std::get_if<corvanthel_doc::Fill::Gradient>(&fill.kind);
  if (!g) return std::nullopt;
  Ramp r;
  for (const auto& [pos, c] : g->stops) {
    std::array<float, 3> rgb;
    // The projection test comes first, so while it is on, Lab stops go through effect_color as
    // well. Otherwise Lab components are scaled to L 0 to 100 and a, b −128 to 127 and converted
    // without clamping, so channels may leave 0 to 1.
    if (cmyk::projection() != 0)
      rgb = effects::effect_color(c);  // the ink plane a CMYK document renders
    else if (c.mode == corvanthel_color::ColorMode::Lab)
      rgb = corvanthel_color::convert::lab_to_srgb_unclamped(
          c.c[0] * 100.0f, c.c[1] * 255.0f - 128.0f, c.c[2] * 255.0f - 128.0f);
    else
      rgb = c.to_rgb();
    r.stops_.push_back({pos, Rgba{rgb[0], rgb[1], rgb[2], c.alpha}});
  }
  const auto by_pos = [](const auto& a, const auto& b) {
    // A total order even with NaN positions, where a plain < would break the ordering that sorting
    // requires.
    return std::strong_order(a.first, b.first) < 0;
  };
  // Stability keeps stops at equal positions in their given order, which decides the colour on
  // each side of a hard edge.
  std::stable_sort(r.stops_.begin(), r.stops_.end(), by_pos);
  r.opacity_ = g->opacity_stops;
  std::stable_sort(r.opacity_.begin(), r.opacity_.end(), by_pos);
  // Midpoints are not moved along with the stops: entry i serves the interval between sorted stops
  // i and i + 1.
  r.midpoints_ = g->midpoints;
  return r;
}

// Evaluation of a ramp once the stop counts below t are known. `sample` finds the counts by
// bisection; the row renderer tracks them with a cursor, since t moves little from one pixel
// to the next. Both use this one arithmetic, so their results are bit for bit the same.
class RampCursor {
 public:
  explicit RampCursor(const Ramp& r) : r_(r) {}

  // k and j must be the counts of colour and opacity stops strictly below t. A count of 0 holds
  // the first stop's value and a full count holds the last one's, so nothing is extrapolated; a
  // ramp without colour stops is transparent.
  static Rgba at(const Ramp& r, std::size_t k, std::size_t j, float t) {
    const auto& stops = r.stops_;
    const std::size_t n = stops.size();
    if (n == 0) return {0, 0, 0, 0};
    Rgba out;
    if (k == 0) {
      out = stops.front().second;
    } else if (k == n) {
      out = stops.back().second;
    } else {
      const auto& [p0, c0] = stops[k - 1];
      const auto& [p1, c1] = stops[k];
      // Between finite stops the counts imply p0 < t <= p1, so f does not exceed 1.
      const float f = p1 > p0 ? (t - p0) / (p1 - p0) : 0.0f;
      float m = k - 1 < r.midpoints_.size() ? r.midpoints_[k - 1] : 0.5f;
      // The clamp keeps both divisors below, m and 1 − m, at 0.05 or more.
      m = std::clamp(m, 0.05f, 0.95f);
      float g;
      // The curve sends f = m to 0.5 and is straight on either side. A midpoint this close to 0.5
      // would change nothing but rounding, so f is used as it is.
      if (std::abs(m - 0.5f) < 1e-6f)
        g = f;
      else if (f <= m)
        g = 0.5f * f / m;
      else
        g = 0.5f + 0.5f * (f - m) / (1.0f - m);
      for (int c = 0; c < 4; ++c) out[c] = c0[c] + (c1[c] - c0[c]) * g;
    }
    const auto& op = r.opacity_;
    // Opacity stops have their own positions and count and take no midpoint. Their value
    // multiplies the alpha interpolated from the colour stops, so 0.5 on both gives 0.25.
    if (!op.empty()) {
      float o;
      if (j == 0) {
        o = op.front().second;
      } else if (j == op.size()) {
        o = op.back().second;
      } else {
        const auto& [p0, o0] = op[j - 1];
        const auto& [p1, o1] = op[j];
        const float f = p1 > p0 ? (t - p0) / (p1 - p0) : 0.0f;
        o = o0 + (o1 - o0) * f;
      }
      out[3] *= o;
    }
    return out;
  }

  static Rgba sample(const Ramp& r, float t) {
    return at(r, below(r.stops_, t), below(r.opacity_, t), t);
  }

  // The sample at t, moving the counts from the previous pixel's. Positions below t form a
  // prefix of each sorted list, so walking the boundary gives the bisection's count.
  Rgba next(float t) {
    k_ = walk(r_.stops_, k_, t);
    j_ = walk(r_.opacity_, j_, t);
    return at(r_, k_, j_, t);
  }

  // The samples of `w` positions. Groups of four that share their stop counts are evaluated
  // four at a time with the same operations in the same order as `at`, so the values are the
  // same as one by one.
  void run(const float* t, std::size_t w, Rgba* out) {
    std::size_t col = 0;
#if defined(__SSE2__)
    // Must come before the grouped paths, since interval() reads the first and last stop. The
    // scalar path needs no such test because at() handles an empty ramp.
    if (r_.stops_.empty()) {
      std::fill(out, out + w, Rgba{0, 0, 0, 0});
      return;
    }
#if defined(__x86_64__)
    if (detail::sample_levels().current() == corvanthel_base::simd::Level::Avx2) {
      for (; col + 8 <= w; col += 8) {
        // The counts are set from the group's first position and then tested against all eight;
        // the kernel may run only if they hold for every lane.
        k_ = walk(r_.stops_, k_, t[col]);
        j_ = walk(r_.opacity_, j_, t[col]);
        const __m128 lo = _mm_loadu_ps(t + col), hi = _mm_loadu_ps(t + col + 4);
        if (same_count(r_.stops_, k_, lo) && same_count(r_.opacity_, j_, lo) &&
            same_count(r_.stops_, k_, hi) && same_count(r_.opacity_, j_, hi)) {
          detail::eight_avx2(cached(k_, j_), t + col, out + col);
        } else {
          // Splitting into fours means that a stop falling inside one half leaves the other half
          // free to use the four-wide kernel.
          group(t + col, out + col);
          group(t + col + 4, out + col + 4);
        }
      }
    }
#endif
    for (; col + 4 <= w; col += 4) group(t + col, out + col);
#endif
    for (; col < w; ++col) out[col] = next(t[col]);
  }

 private:
  // Gives the right count from any starting k, so jumps in t cost steps but not correctness. If
  // the first loop moves, the second stops at once. A NaN t fails every comparison and walks down
  // to 0, as in below().
  template <class V>
  static std::size_t walk(const V& v, std::size_t k, float t) {
    while (k < v.size() && v[k].first < t) ++k;
    while (k > 0 && !(v[k - 1].first < t)) --k;
    return k;
  }

#if defined(__SSE2__)
  // Four samples: one group when all four lie in the same stop intervals as the first.
  void group(const float* t, Rgba* out) {
    k_ = walk(r_.stops_, k_, t[0]);
    j_ = walk(r_.opacity_, j_, t[0]);
    const __m128 tv = _mm_loadu_ps(t);
    if (same_count(r_.stops_, k_, tv) && same_count(r_.opacity_, j_, tv)) {
      four(cached(k_, j_), t, out);
      return;
    }
    for (int i = 0; i < 4; ++i) out[i] = next(t[i]);
  }

  // Whether all four positions have k entries of `v` strictly below them.
  template <class V>
  static bool same_count(const V& v, std::size_t k, __m128 tv) {
    int ok = 0xF;
    // The list is sorted, so two neighbours decide it: entry k − 1 must be below every lane and
    // entry k below none. A NaN lane fails the first test and therefore passes only with k = 0.
    if (k > 0) ok &= _mm_movemask_ps(_mm_cmplt_ps(_mm_set1_ps(v[k - 1].first), tv));
    if (k < v.size()) ok &= ~_mm_movemask_ps(_mm_cmplt_ps(_mm_set1_ps(v[k].first), tv));
    return (ok & 0xF) == 0xF;
  }

  // The interval's constants, kept while neighbouring groups share the counts.
  const detail::Interval& cached(std::size_t k, std::size_t j) {
    // The reference returned stays valid but its contents change at the next call with other
    // counts, so it is used up before the cursor moves on.
    if (k != ik_ || j != ij_) {
      iv_ = interval(k, j);
      ik_ = k;
      ij_ = j;
    }
    return iv_;
  }

  // The constants of the group whose counts are k and j.
  detail::Interval interval(std::size_t k, std::size_t j) const {
    detail::Interval iv;
    const auto& stops = r_.stops_;
    const std::size_t n = stops.size();
    // Outside the stops, or on the first one, colour_const keeps its default of true and just c0
    // is filled in.
    if (k == 0 || k == n) {
      const Rgba& c = k == 0 ? stops.front().second : stops.back().second;
      for (int c4 = 0; c4 < 4; ++c4) iv.c0[c4] = c[c4];
    } else {
      const auto& [p0, c0] = stops[k - 1];
      const auto& [p1, c1] = stops[k];
      iv.colour_const = false;
      iv.has_len = p1 > p0;
      iv.p0 = p0;
      iv.len = p1 - p0;
      float m = k - 1 < r_.midpoints_.size() ? r_.midpoints_[k - 1] : 0.5f;
      m = std::clamp(m, 0.05f, 0.95f);
      // Must select the same case as the test in at(). The negated form sends a NaN m down the
      // midpoint path, as the scalar branches do.
      iv.midpoint = !(std::abs(m - 0.5f) < 1e-6f);
      iv.m = m;
      iv.one_minus_m = 1.0f - m;
      for (int c4 = 0; c4 < 4; ++c4) {
        iv.c0[c4] = c0[c4];
        iv.dc[c4] = c1[c4] - c0[c4];
      }
    }
    const auto& op = r_.opacity_;
    if (!op.empty()) {
      // With no opacity stops iv.opacity stays 0 and the kernels leave alpha alone.
      if (j == 0 || j == op.size()) {
        iv.opacity = 1;
        iv.o0 = j == 0 ? op.front().second : op.back().second;
      } else {
        const auto& [p0, o0] = op[j - 1];
        const auto& [p1, o1] = op[j];
        iv.opacity = 2;
        iv.op_has_len = p1 > p0;
        iv.op0 = p0;
        iv.oplen = p1 - p0;
        iv.o0 = o0;
        iv.dop = o1 - o0;
      }
    }
    return iv;
  }

  static void four(const detail::Interval& iv, const float* t, Rgba* out) {
    const __m128 tv = _mm_loadu_ps(t);
    __m128 ch[4];
    if (iv.colour_const) {
      for (int c4 = 0; c4 < 4; ++c4) ch[c4] = _mm_set1_ps(iv.c0[c4]);
    } else {
      const __m128 f = iv.has_len ? _mm_div_ps(_mm_sub_ps(tv, _mm_set1_ps(iv.p0)),
                                               _mm_set1_ps(iv.len))
                                  : _mm_setzero_ps();
      __m128 g = f;
      if (iv.midpoint) {
        const __m128 half = _mm_set1_ps(0.5f), mv = _mm_set1_ps(iv.m);
        const __m128 lo = _mm_div_ps(_mm_mul_ps(half, f), mv);
        const __m128 hi = _mm_add_ps(
            half, _mm_div_ps(_mm_mul_ps(half, _mm_sub_ps(f, mv)), _mm_set1_ps(iv.one_minus_m)));
        const __m128 below_m = _mm_cmple_ps(f, mv);
        // A per-lane choice built from plain SSE2 masks: lo where f <= m, hi elsewhere, NaN
        // included.
        g = _mm_or_ps(_mm_and_ps(below_m, lo), _mm_andnot_ps(below_m, hi));
      }
      for (int c4 = 0; c4 < 4; ++c4)
        ch[c4] = _mm_add_ps(_mm_set1_ps(iv.c0[c4]), _mm_mul_ps(_mm_set1_ps(iv.dc[c4]), g));
    }
    if (iv.opacity == 1) {
      ch[3] = _mm_mul_ps(ch[3], _mm_set1_ps(iv.o0));
    } else if (iv.opacity == 2) {
      const __m128 f = iv.op_has_len ? _mm_div_ps(_mm_sub_ps(tv, _mm_set1_ps(iv.op0)),
                                                  _mm_set1_ps(iv.oplen))
                                     : _mm_setzero_ps();
      ch[3] = _mm_mul_ps(ch[3], _mm_add_ps(_mm_set1_ps(iv.o0), _mm_mul_ps(_mm_set1_ps(iv.dop), f)));
    }
    // Turns four channel planes into four pixels, so that each register then holds one pixel's r,
    // g, b and a.
    _MM_TRANSPOSE4_PS(ch[0], ch[1], ch[2], ch[3]);
    for (int i = 0; i < 4; ++i) _mm_storeu_ps(out[i].data(), ch[i]);
  }
#endif

  // Held by reference, so the ramp must outlive the cursor.
  const Ramp& r_;
  std::size_t k_ = 0, j_ = 0;
  // The largest size_t cannot be a stop count, so the first call to cached() builds the interval.
  std::size_t ik_ = std::size_t(-1), ij_ = std::size_t(-1);
  detail::Interval iv_;
};

Rgba Ramp::sample(float t) const { return RampCursor::sample(*this, t); }

// One switch for the whole process, created on first use. It is read again for each row, so a
// changed level applies to the rows that start after it.
corvanthel_base::simd::LevelSwitch& detail::sample_levels() {
  static corvanthel_base::simd::LevelSwitch levels(
      corvanthel_base::simd::level_up_to(corvanthel_base::simd::Level::Avx2));
  return levels;
}

namespace {

// The layout constants every pixel of one render shares.
struct Geometry {
  float px, py, a, ca, sa;
  float lin_len, lin_half, rad_half;  // dl · s, 0.5 · dl · s and 0.5 · dr · s
  float corner;             // 0.5 · (cos a − sin a)
};

// Positions t of the `w` pixels of row y starting at column x0, clamped and reversed.
template <GradientStyle S>
void row_positions(const Geometry& g, bool reverse, std::int32_t x0, std::int32_t y,
                   std::size_t w, float* t_out) {
  const float dy = float(y) + 0.5f - g.py;
  std::size_t col = 0;
#if defined(__x86_64__)
  if constexpr (S == GradientStyle::Linear || S == GradientStyle::Reflected) {
    if (detail::sample_levels().current() == corvanthel_base::simd::Level::Avx2) {
      const bool reflected = S == GradientStyle::Reflected;
      // One len field serves both styles, so Reflected passes the half length here. The returned
      // column is where the four-wide loop takes over.
      const detail::LinearRow lr{g.px, g.ca, g.sa * dy, g.corner,
                                 reflected ? g.lin_half : g.lin_len, reflected, reverse};
      col = detail::linear_positions_avx2(lr, x0, w, t_out);
    }
  }
#endif
#if defined(__SSE2__)
  // Four pixels at a time with the scalar loop's operations in its order (the last row term
  // of each projection is a per-row constant), so the positions are the same bit for bit.
  if constexpr (S != GradientStyle::Angle) {
    const __m128 half = _mm_set1_ps(0.5f), zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
    const __m128 sign = _mm_set1_ps(-0.0f);
    const __m128 px = _mm_set1_ps(g.px), ca = _mm_set1_ps(g.ca), sa = _mm_set1_ps(g.sa);
    const __m128 sa_dy = _mm_set1_ps(g.sa * dy), ca_dy = _mm_set1_ps(g.ca * dy);
    const __m128 dy2 = _mm_set1_ps(dy * dy);
    for (; col + 4 <= w; col += 4) {
      const std::int32_t xi = x0 + std::int32_t(col);
      const __m128 xs = _mm_cvtepi32_ps(_mm_setr_epi32(xi, xi + 1, xi + 2, xi + 3));
      const __m128 dx = _mm_sub_ps(_mm_add_ps(xs, half), px);
      __m128 t;
      if constexpr (S == GradientStyle::Linear || S == GradientStyle::Reflected) {
        const __m128 q0 =
            _mm_sub_ps(_mm_sub_ps(_mm_mul_ps(ca, dx), sa_dy), _mm_set1_ps(g.corner));
        t = S == GradientStyle::Linear
                ? _mm_add_ps(half, _mm_div_ps(q0, _mm_set1_ps(g.lin_len)))
                : _mm_div_ps(_mm_andnot_ps(sign, q0), _mm_set1_ps(g.lin_half));
      } else if constexpr (S == GradientStyle::Radial) {
        t = _mm_div_ps(_mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(dx, dx), dy2)),
                       _mm_set1_ps(g.rad_half));
      } else if constexpr (S == GradientStyle::Diamond) {
        const __m128 q = _mm_sub_ps(_mm_mul_ps(ca, dx), sa_dy);
        const __m128 r = _mm_add_ps(_mm_mul_ps(sa, dx), ca_dy);
        t = _mm_div_ps(_mm_add_ps(_mm_andnot_ps(sign, q), _mm_andnot_ps(sign, r)),
                       _mm_set1_ps(g.rad_half));
      } else {
        t = zero;
      }
      // std::clamp's comparisons: NaN compares false and stays NaN.
      const __m128 lt = _mm_cmplt_ps(t, zero);
      // Lanes below zero are masked to 0 before the upper bound is tested.
      t = _mm_andnot_ps(lt, t);
      const __m128 gt = _mm_cmplt_ps(one, t);
      t = _mm_or_ps(_mm_and_ps(gt, one), _mm_andnot_ps(gt, t));
      if (reverse) t = _mm_sub_ps(one, t);
      _mm_storeu_ps(t_out + col, t);
    }
  }
#endif
  // Finishes the columns the vector loops left, or the whole row when none of them ran.
  for (; col < w; ++col) {
    const float dx = float(x0 + std::int32_t(col)) + 0.5f - g.px;
    float t;
    if constexpr (S == GradientStyle::Linear || S == GradientStyle::Reflected) {
      // For a box from 0 to 200 at 0 degrees and scale 1, px = 100, corner = 0.5 and lin_len =
      // 200. Column 0 has dx = −99.5, q0 = −100 and t = 0; column 199 has q0 = 99 and t = 0.995,
      // so column x samples t = x / 200.
      const float q0 = (g.ca * dx - g.sa * dy) - g.corner;
      t = S == GradientStyle::Linear ? 0.5f + q0 / g.lin_len : std::abs(q0) / g.lin_half;
    } else if constexpr (S == GradientStyle::Radial) {
      t = std::sqrt(dx * dx + dy * dy) / g.rad_half;
    } else if constexpr (S == GradientStyle::Angle) {
      // −dy because rows run downwards while angles turn counter-clockwise. The result is in
      // turns, and trunc keeps the sign, so negatives are moved up by one: with a = 0, a pixel
      // straight above the centre gives r = −0.25 and t = 0.75.
      const float r = (g.a - std::atan2(-dy, dx)) / 6.2831855f;
      t = r - std::trunc(r);
      if (t < 0.0f) t += 1.0f;
    } else if constexpr (S == GradientStyle::Diamond) {
      // The sum of the absolute offsets along the two rotated axes is constant on a diamond around
      // the centre.
      t = (std::abs(g.ca * dx - g.sa * dy) + std::abs(g.sa * dx + g.ca * dy)) / g.rad_half;
    } else {
      t = 0.0f;
    }
    if (!std::isnan(t)) t = std::clamp(t, 0.0f, 1.0f);
    // Reversing after the clamp keeps the result in 0 to 1: a raw −0.2 becomes 0 and then 1.
    if (reverse) t = 1.0f - t;
    t_out[col] = t;
  }
}

using PositionsFn = void (*)(const Geometry&, bool, std::int32_t, std::int32_t, std::size_t, float*);

// The style is resolved once per render, which keeps the test out of the pixel loops. Any other
// value gets an instance that matches none of the style branches and yields t = 0, or 1 when
// reversed.
PositionsFn row_fn(GradientStyle s) {
  switch (s) {
    case GradientStyle::Linear: return &row_positions<GradientStyle::Linear>;
    case GradientStyle::Radial: return &row_positions<GradientStyle::Radial>;
    case GradientStyle::Angle: return &row_positions<GradientStyle::Angle>;
    case GradientStyle::Reflected: return &row_positions<GradientStyle::Reflected>;
    case GradientStyle::Diamond: return &row_positions<GradientStyle::Diamond>;
    default: return &row_positions<GradientStyle(255)>;
  }
}

// A fresh cursor per row carries nothing over from other rows, so rows can be sampled in any
// order.
void sample_row(const Ramp& ramp, const float* t, std::size_t w, Rgba* out) {
  RampCursor(ramp).run(t, w, out);
}

// One noise value is shared by the three colour channels, so a grey pixel stays grey, and alpha is
// untouched. The noise is looked up by absolute coordinates, not by position within the tile.
void dither_row(std::int32_t x0, std::int32_t y, std::size_t w, Rgba* px) {
  for (std::size_t col = 0; col < w; ++col) {
    const float noise = corvanthel_color::blend::dither_noise(x0 + std::int32_t(col), y);
    Rgba& p = px[col];
    for (int c = 0; c < 3; ++c) {
      // Just the channels that began inside 0 to 1 are clamped back to it. With noise 0.002, 0.999
      // ends at 1, while an out-of-range 1.2 becomes 1.202 and keeps its excess.
      const bool inside = p[c] >= 0.0f && p[c] <= 1.0f;
      p[c] += noise;
      if (inside) p[c] = std::clamp(p[c], 0.0f, 1.0f);
    }
  }
}

}  // namespace

// rect selects the pixels to write and frame is the box the gradient is laid out in, so tiles of
// one shape pass different rects with the same frame. out must have room for every pixel of rect.
bool render_into(const corvanthel_doc::Fill& fill, const Rect& rect, const Rect& frame,
                 Rgba* out) {
  // Widening to 64 bits before subtracting avoids overflow when the edges are far apart.
  const std::size_t w = rect.x1 > rect.x0 ? std::size_t(std::int64_t(rect.x1) - rect.x0) : 0;
  const std::size_t h = rect.y1 > rect.y0 ? std::size_t(std::int64_t(rect.y1) - rect.y0) : 0;
  const auto* gp = std::get_if<corvanthel_doc::Fill::Gradient>(&fill.kind);
  if (!gp) return false;
  if (w == 0 || h == 0) return true;
  const auto& g = *gp;
  // Dereferenced later without a test: make() returns nothing only for a fill that is not a
  // gradient, and that case has already left.
  const auto ramp = Ramp::make(fill);
  const Layout lay =
      fill_layout::gradient_layout(g.style, frame, Layout{g.angle, g.scale, g.offset});
  const Frame fr = frame_of(frame, lay.offset);
  const float W = float(fr.w), H = float(fr.h);
  const float cx = float(frame.x0) + W / 2.0f, cy = float(frame.y0) + H / 2.0f;
  Geometry geo;
  geo.px = cx + lay.offset.first * W;
  geo.py = cy + lay.offset.second * H;
  geo.a = lay.angle * 0.017453292f;
  geo.ca = std::cos(geo.a);
  geo.sa = std::sin(geo.a);
  const float s = eff_scale(lay.scale);
  const float dl = d_lin(W, H, geo.a);
  geo.lin_len = dl * s;
  geo.lin_half = 0.5f * dl * s;
  geo.rad_half = 0.5f * d_rad(W, H, geo.a) * s;
  geo.corner = 0.5f * (geo.ca - geo.sa);
  const PositionsFn positions = row_fn(g.style);
  const bool dither = g.dither;
  const bool reverse = g.reverse;

  // Linear and Reflected gradients at angle 0 or 180 degrees take no part of their position
  // from y (sin a · dy is a zero that q0's nonzero corner term absorbs), so every row has the
  // positions of the first; one row is sampled and the others copy it.
  const bool rows_equal = (g.style == GradientStyle::Linear ||
                           g.style == GradientStyle::Reflected) &&
                          geo.sa == 0.0f && std::isfinite(geo.py);
  // Dither varies with y, so it goes on each copied row and not on the shared base row.
  if (rows_equal) {
    std::vector<float> t(w);
    std::vector<Rgba> base(w);
    positions(geo, reverse, rect.x0, rect.y0, w, t.data());
    sample_row(*ramp, t.data(), w, base.data());
    corvanthel_base::pool_for(std::size_t{0}, h, [&](std::size_t row) {
      Rgba* dst = out + row * w;
      std::copy(base.begin(), base.end(), dst);
      if (dither) dither_row(rect.x0, rect.y0 + std::int32_t(row), w, dst);
    });
    return true;
  }
  corvanthel_base::pool_for_runs(0, h, 1, [&](std::size_t rows_first, std::size_t rows_last) {
    // Allocated once per run of rows and reused, because positions() overwrites all w entries for
    // every row.
    std::vector<float> t(w);
    for (std::size_t row = rows_first; row != rows_last; ++row) {
      const std::int32_t y = rect.y0 + std::int32_t(row);
      Rgba* dst = out + row * w;
      positions(geo, reverse, rect.x0, y, w, t.data());
      sample_row(*ramp, t.data(), w, dst);
      if (dither) dither_row(rect.x0, y, w, dst);
    }
  });
  return true;
}

std::vector<Rgba> render(const corvanthel_doc::Fill& fill, const Rect& rect, const Rect& frame) {
  const std::size_t w = rect.x1 > rect.x0 ? std::size_t(std::int64_t(rect.x1) - rect.x0) : 0;
  const std::size_t h = rect.y1 > rect.y0 ? std::size_t(std::int64_t(rect.y1) - rect.y0) : 0;
  std::vector<Rgba> out;
  corvanthel_base::resize_on_huge_pages(out, w * h);
  if (!out.empty()) render_into(fill, rect, frame, out.data());
  return out;
}

// Linear handles lie at equal distances on both sides of the centre; the other styles start at the
// centre and reach one half extent. A 200 by 100 frame at the origin with angle 0 and scale 1
// gives (0, 50) and (200, 50) for Linear, and (100, 50) and (200, 50) for Radial.
std::pair<std::array<float, 2>, std::array<float, 2>> handles(GradientStyle style,
                                                              const Rect& frame,
                                                              const Layout& layout) {
  const Frame fr = frame_of(frame, layout.offset);
  const float W = float(fr.w), H = float(fr.h);
  const float px = float(frame.x0) + W / 2.0f + layout.offset.first * W;
  const float py = float(frame.y0) + H / 2.0f + layout.offset.second * H;
  const float a = layout.angle * 0.017453292f;
  const float ux = std::cos(a), uy = -std::sin(a);
  const float s = eff_scale(layout.scale);
  if (style == GradientStyle::Linear) {
    const float hl = s * d_lin(W, H, a) * 0.5f;
    return {{px - hl * ux, py - hl * uy}, {px + hl * ux, py + hl * uy}};
  }
  const float len =
      style == GradientStyle::Reflected ? s * d_lin(W, H, a) * 0.5f : s * 0.5f * d_rad(W, H, a);
  return {{px, py}, {px + len * ux, py + len * uy}};
}

// Inverse of handles(): the direction gives the angle, the length gives the scale, and the anchor
// gives the offset.
Layout from_handles(GradientStyle style, std::array<float, 2> start, std::array<float, 2> end,
                    const Rect& frame, float previous_angle) {
  const Frame fr = frame_of(frame, {0.0f, 0.0f});
  const float W = float(fr.w), H = float(fr.h);
  const float dx = end[0] - start[0], dy = end[1] - start[1];
  const float len = std::sqrt(dx * dx + dy * dy);
  Layout out;
  // Handles that nearly coincide have no usable direction, so the previous angle is kept.
  out.angle = len > 0.0001f ? std::atan2(-dy, dx) * 57.29578f : previous_angle;
  const float a = out.angle * 0.017453292f;
  float R;
  if (style == GradientStyle::Linear)
    R = d_lin(W, H, a);
  else if (style == GradientStyle::Reflected)
    R = d_lin(W, H, a) / 2.0f;
  else
    R = 0.5f * d_rad(W, H, a);
  // The length is held to at least half a pixel, NaN included, so the scale stays above zero. R is
  // at least 0.5 because both extents are at least 1.
  out.scale = (std::isnan(len) ? 0.5f : std::max(len, 0.5f)) / R;
  // The anchor has to match handles(): the middle of the line for Linear, the start point for the
  // rest.
  const std::array<float, 2> anchor =
      style == GradientStyle::Linear
          ? std::array<float, 2>{(start[0] + end[0]) / 2.0f, (start[1] + end[1]) / 2.0f}
          : start;
  out.offset = {(anchor[0] - float(frame.x0) - W / 2.0f) / W,
                (anchor[1] - float(frame.y0) - H / 2.0f) / H};
  return out;
}

}  // namespace gradient_fill

namespace fill_layout {

// Moves the ends of a Linear or Reflected line to whole pixels and derives the layout again from
// the moved line. With a 101 by 100 frame at the origin, angle 0 and scale 0.5, the ends 25.25 and
// 75.75 become 25 and 75, the scale 50 / 101 and the horizontal offset −0.5 / 101.
gradient_fill::Layout gradient_layout(GradientStyle style, const Rect& frame,
                                      const gradient_fill::Layout& in) {
  if (style != GradientStyle::Linear && style != GradientStyle::Reflected) return in;
  // Non-finite input is handed back as it came, before any of it reaches the rounding.
  if (!std::isfinite(in.angle) || !std::isfinite(in.scale) || !std::isfinite(in.offset.first) ||
      !std::isfinite(in.offset.second))
    return in;
  const Frame fr = frame_of(frame, in.offset);
  const double a = double(in.angle) * 0.017453292519943295;
  const double ux = std::cos(a), uy = -std::sin(a);
  const double L = d_lin(fr.w, fr.h, a) * std::max(double(in.scale), 0.001) * 0.5;
  // The small addition keeps an end that rounding left just under a whole pixel, such as 99.99999,
  // from dropping to 99.
  const double ex = std::floor(fr.px + L * ux + 0.0001), ey = std::floor(fr.py + L * uy + 0.0001);
  double sx, sy, mx, my;
  if (style == GradientStyle::Linear) {
    sx = std::floor(fr.px - L * ux + 0.0001);
    sy = std::floor(fr.py - L * uy + 0.0001);
    mx = (sx + ex) / 2.0;
    my = (sy + ey) / 2.0;
  } else {
    // Reflected keeps its exact centre and has just its outer end moved.
    sx = mx = fr.px;
    sy = my = fr.py;
  }
  const double dx = ex - sx, dy = ey - sy;
  const double len = std::sqrt(dx * dx + dy * dy);
  // A line that has collapsed gives no dependable angle, so the input layout is kept.
  if (len < 0.5) return in;
  const double a2 = std::atan2(-dy, dx);
  // A Reflected line covers half the full length, hence the doubling before the comparison with
  // d_lin.
  const double l = style == GradientStyle::Linear ? len : 2.0 * len;
  gradient_fill::Layout out;
  // Measured against the extent at the new angle, since moving the ends can turn the line
  // slightly.
  out.scale = static_cast<float>(l / d_lin(fr.w, fr.h, a2));
  out.angle = static_cast<float>(a2 * 57.29577951308232);
  out.offset = {static_cast<float>(double(in.offset.first) + (mx - fr.px) / fr.w),
                static_cast<float>(double(in.offset.second) + (my - fr.py) / fr.h)};
  return out;
}

}  // namespace fill_layout
}  // namespace corvanthel_compose
