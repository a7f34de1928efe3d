// Motion and Radial Blur: means of bilinear samples taken along a line, an arc or a ray.
#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "corvanthel_algo/blur.hpp"
#include "filters/blur_lanes.hpp"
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
    const auto inv = float(1.0 / std::max(points, 1.0));
    const std::size_t c = sums.size();
    for (std::size_t j = 0; j < c; ++j) out[j] = sums[j] * inv;
    if (!alpha || c < 2) return;
    const float a = out[c - 1];
    for (std::size_t j = 0; j + 1 < c; ++j) out[j] = a > 1e-7f ? out[j] / a : 0.0f;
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

}  // namespace

std::atomic<bool>& detail::ray_lanes() {
  static std::atomic<bool> on{true};
  return on;
}

// Both streaks are built a second time for processors with AVX2, whose single rounding
// instructions serve the samples' floors; the operations and values are the same.
__attribute__((target_clones("avx2", "default"))) std::vector<float> motion(
    const Image& image, const corvanthel_geom::Rect& target, bool alpha, float angle,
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

__attribute__((target_clones("avx2", "default"))) std::vector<float> radial(
    const Image& image, const corvanthel_geom::Rect& target, const TileContext& ctx,
    RadialMethod method, float amount, float center_x, float center_y) {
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

}  // namespace corvanthel_algo::blur
