// Motion and Radial Blur: means of bilinear samples taken along a line, an arc or a ray.
#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "corvanthel_algo/blur.hpp"
#include "corvanthel_base/simd_level.hpp"
#include "filters/blur_lanes.hpp"
#include "filters/blur_rows.hpp"
#include "filters/zoom_rows.hpp"

namespace corvanthel_algo::blur {

namespace {

constexpr float kDegrees = 0.017453292f;
// Far beyond any streak a command asks for (2000 pixels); a longer one is cut to it so that the
// point count of a hostile value stays countable.
constexpr double kMaxStreak = 16777216.0;

// The running sums of one pixel's samples: straight sums without alpha, colours weighted by the
// sample's alpha with it.
struct StreakSums {
  const Image& image;
  bool alpha;
  std::vector<float> sample;
  std::vector<float> sums;

  StreakSums(const Image& im, bool a) : image(im), alpha(a && im.channels > 0) {
    sample.resize(im.channels);
    sums.resize(im.channels);
  }
  void clear() { std::fill(sums.begin(), sums.end(), 0.0f); }
  // Inline into the streaks, so that their AVX2 builds serve the samples too.
  [[gnu::always_inline]] void add(float x, float y) {
    switch (image.channels) {
      case 1: return add_of<1>(x, y);
      case 2: return add_of<2>(x, y);
      case 3: return add_of<3>(x, y);
      case 4: return add_of<4>(x, y);
      case 5: return add_of<5>(x, y);
      default: return add_sampled(x, y);
    }
  }
  // The bilinear sample of `Image::sample` with zeros outside the image, the same operations in
  // the same order, read straight from the image where all four corners lie on it.
  template <std::size_t C>
  [[gnu::always_inline]] void add_of(float x, float y) {
    const float u = x - 0.5f;
    const float v = y - 0.5f;
    const float fu = std::floor(u);
    const float fv = std::floor(v);
    // Compared as floats first: a position that is not a number, or far off, fails here.
    if (!(fu >= float(image.rect.x0) && fu + 1.0f < float(image.rect.x1) &&
          fv >= float(image.rect.y0) && fv + 1.0f < float(image.rect.y1)))
      return add_sampled(x, y);
    const float fx = u - fu;
    const float fy = v - fv;
    const auto ix = std::int64_t(fu), iy = std::int64_t(fv);
    if (ix < image.rect.x0 || iy < image.rect.y0 || ix + 1 >= image.rect.x1 ||
        iy + 1 >= image.rect.y1)
      return add_sampled(x, y);
    const float* p0 = image.samples.data() + image.index(ix, iy);
    const std::size_t stride = std::size_t(image.rect.width()) * C;
    const float* p[4] = {p0, p0 + C, p0 + stride, p0 + stride + C};
    const float w[4] = {(1 - fx) * (1 - fy), fx * (1 - fy), (1 - fx) * fy, fx * fy};
    if constexpr (C == 4) {
      _mm_storeu_ps(sums.data(), four(p, w, fx == 0.0f && fy == 0.0f, _mm_loadu_ps(sums.data())));
      return;
    }
    float o[C] = {};
    if (!alpha) {
      for (int k = 0; k < 4; ++k) {
        if (!(w[k] > 0.0f)) continue;
        for (std::size_t j = 0; j < C; ++j) o[j] += w[k] * p[k][j];
      }
      for (std::size_t j = 0; j < C; ++j) sums[j] += o[j];
      return;
    }
    constexpr std::size_t a_ch = C - 1;
    if (fx == 0.0f && fy == 0.0f) {
      const float a = p0[a_ch];
      for (std::size_t j = 0; j < a_ch; ++j) o[j] = a > 0.0f ? p0[j] : 0.0f;
      o[a_ch] = a;
    } else {
      float mixed = 0.0f;
      for (int k = 0; k < 4; ++k) {
        if (!(w[k] > 0.0f)) continue;
        const float a = p[k][a_ch];
        for (std::size_t j = 0; j < a_ch; ++j) o[j] += w[k] * a * p[k][j];
        mixed += w[k] * a;
      }
      if (C > 1 && mixed > 0.0f)
        for (std::size_t j = 0; j < a_ch; ++j) o[j] /= mixed;
      o[a_ch] = mixed;
    }
    const float a = o[a_ch];
    for (std::size_t j = 0; j < a_ch; ++j) sums[j] += o[j] * a;
    sums[a_ch] += a;
  }
  // `add_of` for four channels, the four lanes at once with the same operations per lane: the
  // sums `total` with the sample of corners `p` and weights `w` added.
  [[gnu::always_inline]] __m128 four(const float* const* p, const float* w, bool centre,
                                     __m128 total) const {
    if (!alpha) {
      __m128 o = _mm_setzero_ps();
      for (int k = 0; k < 4; ++k)
        if (w[k] > 0.0f) o = _mm_add_ps(o, _mm_mul_ps(_mm_set1_ps(w[k]), _mm_loadu_ps(p[k])));
      return _mm_add_ps(total, o);
    }
    // The colours, with 1 in the alpha lane so that the product with alpha adds alpha itself.
    const __m128 one_in_alpha = _mm_set_ps(1.0f, 0.0f, 0.0f, 0.0f);
    const __m128 colour_lanes = _mm_castsi128_ps(_mm_set_epi32(0, -1, -1, -1));
    float a = 0.0f;
    __m128 o = _mm_setzero_ps();
    if (centre) {
      a = p[0][3];
      if (a > 0.0f) o = _mm_loadu_ps(p[0]);
    } else {
      for (int k = 0; k < 4; ++k) {
        if (!(w[k] > 0.0f)) continue;
        const float wa = w[k] * p[k][3];
        o = _mm_add_ps(o, _mm_mul_ps(_mm_set1_ps(wa), _mm_loadu_ps(p[k])));
        a += wa;
      }
      if (a > 0.0f) o = _mm_div_ps(o, _mm_set1_ps(a));
    }
    o = _mm_or_ps(_mm_and_ps(o, colour_lanes), one_in_alpha);
    return _mm_add_ps(total, _mm_mul_ps(o, _mm_set1_ps(a)));
  }
  void add_sampled(float x, float y) {
    image.sample(kEdgeZero, image.rect, alpha, sample, x, y);
    const std::size_t c = sample.size();
    if (!alpha) {
      for (std::size_t j = 0; j < c; ++j) sums[j] += sample[j];
      return;
    }
    const float a = sample[c - 1];
    for (std::size_t j = 0; j + 1 < c; ++j) sums[j] += sample[j] * a;
    sums[c - 1] += a;
  }
  // The mean of `points` samples into `out`.
  void finish(double points, float* out) const {
    const float inv = mean_scale(points);
    const std::size_t c = sums.size();
    for (std::size_t j = 0; j < c; ++j) out[j] = sums[j] * inv;
    if (alpha && c >= 2) divide_by_alpha(out, c);
  }
  static float mean_scale(double points) { return float(1.0 / std::max(points, 1.0)); }
  // The colours of a mean of `c` values divided by its alpha, the last; 0 where that is at most
  // 1e-7.
  static void divide_by_alpha(float* px, std::size_t c) {
    const float a = px[c - 1];
    for (std::size_t j = 0; j + 1 < c; ++j) px[j] = a > 1e-7f ? px[j] / a : 0.0f;
  }
};

// `StreakSums::add_sampled` for the zoom's lanes: the four sums of one lane in and out.
void add_sampled_to(void* context, float x, float y, float* sums) {
  auto& acc = *static_cast<StreakSums*>(context);
  std::copy_n(sums, 4, acc.sums.begin());
  acc.add_sampled(x, y);
  std::copy_n(acc.sums.begin(), 4, sums);
}

// What the lanes read of the image of `acc`, whose positions fit them.
detail::LaneImage lane_image(StreakSums& acc) {
  const corvanthel_geom::Rect& r = acc.image.rect;
  detail::LaneImage im;
  im.samples = acc.image.samples.data();
  im.x0 = std::int32_t(r.x0);
  im.y0 = std::int32_t(r.y0);
  im.x1 = std::int32_t(r.x1);
  im.y1 = std::int32_t(r.y1);
  im.alpha = acc.alpha;
  im.sampled = add_sampled_to;
  im.context = &acc;
  return im;
}

// Whether an image's positions, with a few pixels to spare, and its sample offsets fit 32-bit
// lanes.
bool fits_lanes(const corvanthel_geom::Rect& r, std::size_t channels) {
  constexpr std::int64_t kReach = std::int64_t(1) << 29;
  return r.x0 > -kReach && r.x1 < kReach && r.y0 > -kReach && r.y1 < kReach &&
         std::uint64_t(r.width()) * std::uint64_t(r.height()) * channels <
             std::uint64_t(std::numeric_limits<std::int32_t>::max() / 2);
}

// The parameters t in −0.5..0.5 for which p + dir·t lies within [lo, hi], widened; the whole
// range when the direction is negligible and p lies inside, none when it lies outside.
bool streak_span(double p, double dir, double lo, double hi, double& t0, double& t1) {
  if (std::abs(dir) < 1e-12) return p >= lo && p <= hi;
  double a = (lo - p) / dir, b = (hi - p) / dir;
  if (a > b) std::swap(a, b);
  t0 = std::max(t0, a);
  t1 = std::min(t1, b);
  return t0 <= t1;
}

// The positions along one axis whose streak points all lie on pixel centres, point i a fixed whole
// number of pixels `offset[i]` away: point i of position p lies at p + 0.5 + along[2 i] across
// (columns) or at p + 0.5 − along[2 i + 1] down (rows), worked out as the samples work it out, and
// lies on a centre when that less 0.5 is a whole number.
struct CentreAxis {
  std::vector<std::int64_t> offset;
  // For each position from the first of the target's.
  std::vector<std::uint8_t> on;
  std::int64_t lo = 0, hi = 0;
  bool any = false;
};

CentreAxis centre_axis(const std::vector<float>& along, std::int64_t n, bool rows,
                       std::int64_t first, std::int64_t end, bool avx2) {
  // Whole numbers of pixels far beyond any image's reach are not taken.
  constexpr float kReach = 1073741824.0f;
  // The samples' fraction u − ⌊u⌋ is 0 exactly where u is a whole number, and then ⌊u⌋ = u.
  const auto whole = [&](std::int64_t p, std::int64_t i, std::int64_t& off) {
    const float pf = float(p) + 0.5f;
    const float u =
        (rows ? pf - along[std::size_t(2 * i + 1)] : pf + along[std::size_t(2 * i)]) - 0.5f;
    if (!(std::abs(u) <= kReach)) return false;
    const auto iu = std::int64_t(u);
    if (float(iu) != u) return false;
    off = iu - p;
    return true;
  };
  CentreAxis axis;
  axis.offset.resize(std::size_t(n + 1));
  // The offsets of the last position whose points all lie on centres; the first positions of the
  // document are the likeliest to miss them, by a rounding.
  for (std::int64_t p = end - 1; p >= first && !axis.any; --p) {
    axis.any = true;
    for (std::int64_t i = 0; i <= n && axis.any; ++i)
      axis.any = whole(p, i, axis.offset[std::size_t(i)]);
  }
  if (!axis.any) return axis;
  axis.on.assign(std::size_t(end - first), 1);
  // Eight positions at a time where they and the offsets fit 32-bit lanes.
  constexpr std::int64_t kLanes = std::int64_t(1) << 28;
  const auto [lo, hi] = std::minmax_element(axis.offset.begin(), axis.offset.end());
  if (avx2 && first > -kLanes && end<kLanes&& * lo> - kLanes && *hi < kLanes) {
    for (std::int64_t i = 0; i <= n; ++i)
      detail::centre_points_avx2(std::int32_t(first), std::int32_t(end - first),
                                 along[std::size_t(2 * i + (rows ? 1 : 0))], rows,
                                 std::int32_t(axis.offset[std::size_t(i)]), axis.on.data());
  } else {
    for (std::int64_t p = first; p < end; ++p) {
      bool on = true;
      for (std::int64_t i = 0, off = 0; i <= n && on; ++i)
        on = whole(p, i, off) && off == axis.offset[std::size_t(i)];
      axis.on[std::size_t(p - first)] = on;
    }
  }
  axis.lo = *lo;
  axis.hi = *hi;
  return axis;
}

// `detail::centre_means_avx2` one float at a time, for processors without AVX2.
void centre_means(const float* const* rows, std::int64_t points, std::size_t count, float inv,
                  float* out) {
  constexpr std::size_t kChunk = 64;
  float s[kChunk];
  for (std::size_t k = 0; k < count; k += kChunk) {
    const std::size_t m = std::min(kChunk, count - k);
    std::fill_n(s, m, 0.0f);
    for (std::int64_t i = 0; i < points; ++i) {
      const float* row = rows[i] + k;
      for (std::size_t j = 0; j < m; ++j) s[j] += row[j];
    }
    for (std::size_t j = 0; j < m; ++j) out[k + j] = s[j] * inv;
  }
}

// The target's pixels whose points all lie on pixel centres, which `centre_streaks` has taken.
struct CentreDone {
  CentreAxis cols, rows;
  std::int64_t x0 = 0, y0 = 0;
  // The number of the target's columns before each that are not taken.
  std::vector<std::int64_t> left;

  [[nodiscard]] bool at(std::int64_t x, std::int64_t y) const { return all(x, x + 1, y); }
  // Whether the pixels from x0 to x1 of row y are all taken.
  [[nodiscard]] bool all(std::int64_t from, std::int64_t to, std::int64_t y) const {
    return rows.any && cols.any && rows.on[std::size_t(y - y0)] &&
           left[std::size_t(to - x0)] == left[std::size_t(from - x0)];
  }
};

// Takes the pixels of `target` whose points all lie on pixel centres, into `out`. Point i of such
// a pixel reads one pixel, the same number of pixels away for all of them, and the sample at a
// pixel's centre adds, to each sum that starts at +0: with alpha, its colours (where its alpha a
// is above 0, else 0) times a and its alpha; without, its values (+0 for −0). So the sums are the
// sums of whole rows of those terms taken in the order of the points, every point that reads
// outside the image adding +0 to a sum that is never −0 (as the points the others skip). Returns
// which pixels it took; none when it was stopped, or the rows to read would be far larger than
// the image.
CentreDone centre_streaks(const Image& image, const corvanthel_geom::Rect& target, bool alpha,
                          const std::vector<float>& along, std::int64_t n, detail::CentreRows road,
                          float* out, const TileStop& stop) {
  CentreDone done;
  done.x0 = target.x0;
  done.y0 = target.y0;
  const bool avx2 = road == detail::CentreRows::Fast && detail::zoom_has_avx2();
  done.cols = centre_axis(along, n, false, target.x0, target.x1, avx2);
  if (!done.cols.any) return done;
  done.rows = centre_axis(along, n, true, target.y0, target.y1, avx2);
  if (!done.rows.any) return done;
  const std::size_t c = image.channels;
  const corvanthel_geom::Rect& im = image.rect;
  // The pixels the points read: the target moved by every offset.
  const std::int64_t qx0 = target.x0 + done.cols.lo, qx1 = target.x1 + done.cols.hi;
  const std::int64_t qy0 = target.y0 + done.rows.lo, qy1 = target.y1 + done.rows.hi;
  const bool inside = qx0 >= im.x0 && qx1 <= im.x1 && qy0 >= im.y0 && qy1 <= im.y1;
  // With alpha the terms are the image's samples where every alpha read is 1 (a colour times 1 is
  // itself): alpha alone is its own term.
  bool terms = alpha && c >= 2;
  const std::int64_t ix0 = std::max<std::int64_t>(qx0, im.x0),
                     ix1 = std::min<std::int64_t>(qx1, im.x1);
  const std::int64_t iy0 = std::max<std::int64_t>(qy0, im.y0),
                     iy1 = std::min<std::int64_t>(qy1, im.y1);
  if (terms && ix0 < ix1 && iy0 < iy1) {
    bool opaque = true;
    for (std::int64_t y = iy0; y < iy1 && opaque; ++y) {
      opaque =
          detail::opaque_row(image.samples.data() + image.index(ix0, y), std::size_t(ix1 - ix0), c);
    }
    terms = !opaque;
  }
  std::vector<float> own;
  const float* q = image.samples.data();
  std::int64_t q_x0 = im.x0, q_y0 = im.y0;
  std::size_t stride = std::size_t(im.width()) * c;
  if (terms || !inside) {
    const auto wide = std::uint64_t(qx1 - qx0), high = std::uint64_t(qy1 - qy0);
    if (wide * high > 2 * (std::uint64_t(im.area()) + std::uint64_t(target.area())))
      return CentreDone{};
    // The terms of the pixels read, zeros outside the image.
    own.assign(std::size_t(wide * high) * c, 0.0f);
    for (std::int64_t y = iy0; y < iy1 && ix0 < ix1; ++y) {
      const float* p = image.samples.data() + image.index(ix0, y);
      float* t =
          own.data() + (std::size_t(y - qy0) * std::size_t(wide) + std::size_t(ix0 - qx0)) * c;
      if (!terms) {
        std::copy_n(p, std::size_t(ix1 - ix0) * c, t);
        continue;
      }
      for (std::int64_t x = ix0; x < ix1; ++x, p += c, t += c) {
        const float a = p[c - 1];
        for (std::size_t j = 0; j + 1 < c; ++j) t[j] = (a > 0.0f ? p[j] : 0.0f) * a;
        t[c - 1] = a;
      }
    }
    q = own.data();
    q_x0 = qx0;
    q_y0 = qy0;
    stride = std::size_t(wide) * c;
  }
  // The runs of columns taken.
  std::vector<std::pair<std::int64_t, std::int64_t>> runs;
  done.left.assign(std::size_t(target.width()) + 1, 0);
  for (std::int64_t x = target.x0; x < target.x1; ++x) {
    const bool on = done.cols.on[std::size_t(x - target.x0)];
    done.left[std::size_t(x - target.x0) + 1] = done.left[std::size_t(x - target.x0)] + !on;
    if (!on) continue;
    if (!runs.empty() && runs.back().second == x)
      runs.back().second = x + 1;
    else
      runs.emplace_back(x, x + 1);
  }
  const std::int64_t points = n + 1;
  const float inv = StreakSums::mean_scale(double(points));
  const bool divide = alpha && c >= 2;
  std::vector<const float*> row_of(static_cast<std::size_t>(points));
  for (std::int64_t y = target.y0; y < target.y1; ++y) {
    if (!done.rows.on[std::size_t(y - target.y0)]) continue;
    if (stop()) return CentreDone{};
    for (const auto& [xa, xb] : runs) {
      for (std::int64_t i = 0; i < points; ++i)
        row_of[std::size_t(i)] = q +
                                 std::size_t(y + done.rows.offset[std::size_t(i)] - q_y0) * stride +
                                 std::size_t(xa + done.cols.offset[std::size_t(i)] - q_x0) * c;
      const std::size_t count = std::size_t(xb - xa) * c;
      float* o = out + (std::size_t(y - target.y0) * std::size_t(target.width()) +
                        std::size_t(xa - target.x0)) *
                           c;
      if (avx2)
        detail::centre_means_avx2(row_of.data(), std::int32_t(points), count, inv, divide && c == 4,
                                  o);
      else
        centre_means(row_of.data(), points, count, inv, o);
      if (divide && !(avx2 && c == 4))
        for (std::size_t k = 0; k < count; k += c) StreakSums::divide_by_alpha(o + k, c);
    }
  }
  return done;
}

}  // namespace

std::atomic<bool>& detail::ray_lanes() {
  static std::atomic<bool> on{true};
  return on;
}

std::atomic<detail::CentreRows>& detail::centre_rows() {
  static std::atomic<CentreRows> road{CentreRows::Fast};
  return road;
}

// Both streaks are built a second time for processors with AVX2, whose single rounding
// instructions serve the samples' floors; the operations and values are the same.
[[gnu::always_inline]] inline std::vector<float> motion_body(const Image& image,
                                                             const corvanthel_geom::Rect& target,
                                                             bool alpha, float angle,
                                                             float distance, const TileStop& stop) {
  const double d = std::min(double(std::abs(distance)), kMaxStreak);
  if (!(d >= 0.5) || image.channels == 0 || target.is_empty()) return image.crop(target);
  const float df = float(d);
  const float s = std::sin(angle * kDegrees), k = std::cos(angle * kDegrees);
  const auto n = std::int64_t(std::ceil(d));
  const float nf = float(n);
  const std::size_t c = image.channels;
  std::vector<float> out(std::size_t(target.area()) * c);
  StreakSums acc(image, alpha);
  // Points farther than this from the image read only zeros, which leave the sums as they are:
  // only the points that can reach the image are taken (all of them whenever the image covers
  // the margin the runner reads), and every point counts in the divisor.
  const double slack = 4.0 + d * 1e-6;
  const double lox = image.rect.x0 - slack, hix = image.rect.x1 + slack;
  const double loy = image.rect.y0 - slack, hiy = image.rect.y1 + slack;
  // Each point's offset from the pixel, the same for every pixel: worked out once, by the same
  // operations, for streaks of a countable length.
  constexpr std::int64_t kMaxTabled = 1 << 16;
  std::vector<float> along;
  if (n <= kMaxTabled) {
    along.resize(std::size_t(2 * (n + 1)));
    for (std::int64_t i = 0; i <= n; ++i) {
      const float t = float(i) / nf - 0.5f;
      along[std::size_t(2 * i)] = k * df * t;
      along[std::size_t(2 * i + 1)] = s * df * t;
    }
  }
  // The points a pixel at (px, py) takes: i0 to i1, none when i1 < i0.
  const auto span = [&](float px, float py, std::int64_t& i0, std::int64_t& i1) {
    double t0 = -0.5, t1 = 0.5;
    i0 = 0;
    i1 = -1;
    // An angle that is not a number puts every point off the grid, where it reads 0.
    if (std::isfinite(s) && std::isfinite(k) && streak_span(px, double(k) * d, lox, hix, t0, t1) &&
        streak_span(py, -double(s) * d, loy, hiy, t0, t1)) {
      i0 = std::max<std::int64_t>(0, std::int64_t(std::floor((t0 + 0.5) * n)) - 2);
      i1 = std::min<std::int64_t>(n, std::int64_t(std::ceil((t1 + 0.5) * n)) + 2);
    }
  };
  // Pixels whose points all lie on pixel centres (a streak along a row or a column with whole
  // pixels between its points) are taken first, as sums of whole rows; the others below.
  CentreDone done;
  const detail::CentreRows road = detail::centre_rows().load(std::memory_order_relaxed);
  if (n <= kMaxTabled && road != detail::CentreRows::Off) {
    done = centre_streaks(image, target, acc.alpha, along, n, road, out.data(), stop);
    if (stop()) return out;
  }
  float* o = out.data();
  // Four channels take eight pixels of a row at once, each in a lane of its own, where the
  // image's positions and offsets fit 32-bit lanes: the points' offsets are the same in every
  // lane.
  if (c == 4 && n <= kMaxTabled && fits_lanes(image.rect, c) &&
      detail::ray_lanes().load(std::memory_order_relaxed) && detail::zoom_has_avx2()) {
    const detail::LaneImage lanes = lane_image(acc);
    float pxs[8], sums[32];
    std::int32_t first[8], last[8];
    // In bands of 64 columns, so that the points the band's rows read, which overlap from row to
    // row, stay in the cache.
    constexpr std::int64_t kBand = 64;
    for (std::int64_t band = target.x0; band < target.x1; band += kBand) {
      const std::int64_t end = std::min<std::int64_t>(band + kBand, target.x1);
      for (std::int64_t y = target.y0; y < target.y1; ++y) {
        if (stop()) return out;
        const float py = float(y) + 0.5f;
        o = out.data() + (std::size_t(y - target.y0) * std::size_t(target.width()) +
                          std::size_t(band - target.x0)) *
                             c;
        for (std::int64_t x = band; x < end; x += 8, o += 8 * c) {
          if (done.all(x, std::min(x + 8, end), y)) continue;
          for (int l = 0; l < 8; ++l) {
            pxs[l] = float(x + l) + 0.5f;
            std::int64_t i0 = 0, i1 = -1;
            if (x + l < end) span(pxs[l], py, i0, i1);
            first[l] = std::int32_t(i0);
            last[l] = std::int32_t(i1);
          }
          detail::motion_sums_avx2(lanes, along.data(), pxs, py, first, last, sums);
          for (int l = 0; l < 8 && x + l < end; ++l) {
            std::copy_n(sums + 4 * l, 4, acc.sums.begin());
            acc.finish(double(n + 1), o + std::size_t(l) * c);
          }
        }
      }
    }
    return out;
  }
  for (std::int64_t y = target.y0; y < target.y1; ++y) {
    if (stop()) return out;
    for (std::int64_t x = target.x0; x < target.x1; ++x, o += c) {
      if (done.at(x, y)) continue;
      acc.clear();
      const float px = float(x) + 0.5f, py = float(y) + 0.5f;
      std::int64_t i0 = 0, i1 = -1;
      span(px, py, i0, i1);
      if (i0 <= i1) {
        if (n <= kMaxTabled) {
          for (std::int64_t i = i0; i <= i1; ++i)
            acc.add(px + along[std::size_t(2 * i)], py - along[std::size_t(2 * i + 1)]);
        } else {
          for (std::int64_t i = i0; i <= i1; ++i) {
            const float t = float(i) / nf - 0.5f;
            acc.add(px + k * df * t, py - s * df * t);
          }
        }
      }
      acc.finish(double(n + 1), o);
    }
  }
  return out;
}

std::vector<float> motion(const Image& image, const corvanthel_geom::Rect& target, bool alpha,
                          float angle, float distance, const TileStop& stop) {
  return corvanthel_base::simd::run_at_level<motion_body>(image, target, alpha, angle, distance,
                                                          stop);
}

[[gnu::always_inline]] inline std::vector<float> radial_body(const Image& image,
                                                             const corvanthel_geom::Rect& target,
                                                             const TileContext& ctx,
                                                             RadialMethod method, float amount,
                                                             float center_x, float center_y) {
  const float a = std::isnan(amount) ? 0.0f : std::clamp(amount, 0.0f, 100.0f);
  // Without amount every point is the pixel itself.
  if (!(a > 0.0f) || image.channels == 0 || target.is_empty()) return image.crop(target);
  const corvanthel_geom::Rect& b = ctx.bounds;
  const float wb = b.x1 > b.x0 ? float(std::int64_t(b.x1) - b.x0) : 0.0f;
  const float hb = b.y1 > b.y0 ? float(std::int64_t(b.y1) - b.y0) : 0.0f;
  const float cx = center_x * wb + float(b.x0), cy = center_y * hb + float(b.y0);
  const bool zoom = method == RadialMethod::Zoom;
  const float z = a / 200.0f;
  const float theta = a * kDegrees;
  const std::size_t c = image.channels;
  std::vector<float> out(std::size_t(target.area()) * c);
  StreakSums acc(image, ctx.alpha);
  // The turns of a spin and the scales of a zoom depend only on the point count n and the point:
  // each count's cosines and sines, or scales, are worked out once, by the same operations, when
  // a pixel first needs them.
  constexpr int kMaxPoints = 64;
  std::vector<float> turns(std::size_t(kMaxPoints + 1) * (kMaxPoints + 1) * 2);
  std::vector<bool> turned(kMaxPoints + 1);
  const auto turns_of = [&](int n) {
    float* t = turns.data() + std::size_t(n) * (kMaxPoints + 1) * 2;
    if (!turned[std::size_t(n)]) {
      for (int i = 0; i <= n; ++i) {
        if (zoom) {
          t[i] = 1.0f - z * float(i) / float(n);
          continue;
        }
        const float phi = theta * (float(i) / float(n) - 0.5f);
        t[2 * i] = std::cos(phi);
        t[2 * i + 1] = std::sin(phi);
      }
      turned[std::size_t(n)] = true;
    }
    return t;
  };
  // A zoom of four channels takes eight pixels' rays at once, each in a lane of its own, where
  // the image's positions and offsets fit 32-bit lanes.
  const bool lanes = zoom && c == 4 && fits_lanes(image.rect, c) &&
                     detail::ray_lanes().load(std::memory_order_relaxed) && detail::zoom_has_avx2();
  // The pixel's point count, as the loop below works it out.
  const auto points = [&](float dx, float dy) {
    const float r = std::sqrt(dx * dx + dy * dy);
    const float steps = std::ceil((zoom ? z : theta) * r);
    return std::isnan(steps) ? 1 : int(std::clamp(steps, 1.0f, float(kMaxPoints)));
  };
  float* o = out.data();
  if (lanes) {
    // Eight pixels of a row at once, each in a lane of its own.
    for (int n = 1; n <= kMaxPoints; ++n) turns_of(n);
    detail::ZoomJob job;
    job.image = lane_image(acc);
    job.cx = cx;
    job.cy = cy;
    job.scales = turns.data();
    job.stride = (kMaxPoints + 1) * 2;
    float dxs[8], sums[32];
    std::int32_t ns[8];
    // In bands of 64 columns, so that the points the band's rows read, which overlap from row to
    // row, stay in the cache.
    constexpr std::int64_t kBand = 64;
    for (std::int64_t band = target.x0; band < target.x1; band += kBand) {
      const std::int64_t end = std::min<std::int64_t>(band + kBand, target.x1);
      for (std::int64_t y = target.y0; y < target.y1; ++y) {
        const float dy = float(y) + 0.5f - cy;
        o = out.data() + (std::size_t(y - target.y0) * std::size_t(target.width()) +
                          std::size_t(band - target.x0)) *
                             c;
        for (std::int64_t x = band; x < end; x += 8, o += 8 * c) {
          for (int l = 0; l < 8; ++l) {
            dxs[l] = float(x + l) + 0.5f - cx;
            ns[l] = x + l < end && !(dxs[l] == 0.0f && dy == 0.0f) ? points(dxs[l], dy) : -1;
          }
          detail::zoom_sums_avx2(job, dxs, dy, ns, sums);
          for (int l = 0; l < 8 && x + l < end; ++l) {
            float* p = o + std::size_t(l) * c;
            if (ns[l] < 0) {
              // The pixel at the centre: its points all coincide with it.
              for (std::size_t j = 0; j < c; ++j) p[j] = image.at(x + l, y, j);
              continue;
            }
            std::copy_n(sums + 4 * l, 4, acc.sums.begin());
            acc.finish(double(ns[l] + 1), p);
          }
        }
      }
    }
    return out;
  }
  for (std::int64_t y = target.y0; y < target.y1; ++y)
    for (std::int64_t x = target.x0; x < target.x1; ++x, o += c) {
      const float dx = float(x) + 0.5f - cx, dy = float(y) + 0.5f - cy;
      if (dx == 0.0f && dy == 0.0f) {
        // The pixel at the centre: its points all coincide with it.
        for (std::size_t j = 0; j < c; ++j) o[j] = image.at(x, y, j);
        continue;
      }
      const int n = points(dx, dy);
      acc.clear();
      if (zoom) {
        const float* f = turns_of(n);
        for (int i = 0; i <= n; ++i) acc.add(cx + dx * f[i], cy + dy * f[i]);
      } else {
        const float* t = turns_of(n);
        for (int i = 0; i <= n; ++i) {
          const float cs = t[2 * i], sn = t[2 * i + 1];
          acc.add(cx + dx * cs - dy * sn, cy + dx * sn + dy * cs);
        }
      }
      acc.finish(double(n + 1), o);
    }
  return out;
}

std::vector<float> radial(const Image& image, const corvanthel_geom::Rect& target,
                          const TileContext& ctx, RadialMethod method, float amount, float center_x,
                          float center_y) {
  return corvanthel_base::simd::run_at_level<radial_body>(image, target, ctx, method, amount,
                                                          center_x, center_y);
}

}  // namespace corvanthel_algo::blur
