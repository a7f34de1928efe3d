// The row loop of `warp_surface` with AVX2 (this unit is compiled with -mavx2): one pixel's four
// samples in the four lanes of a vector of doubles, so every channel's sum is the scalar sum,
// weight times sample added tap by tap in the same order, without fused multiply-adds.
#pragma GCC diagnostic ignored "-Wpsabi"

#include <immintrin.h>

#include <algorithm>
#include <cmath>

#include "warp_rows.hpp"

namespace corvanthel_algo::transform::detail {

namespace {

// Catmull-Rom weights of the four taps around the fraction t, those of transform.cpp. A copy of
// its own: an inline function shared with this unit, compiled for AVX2, could be the one the
// linker keeps for the callers on processors without it.
std::array<double, 4> cubic_taps(double t) {
  const double t2 = t * t, t3 = t2 * t;
  return {-0.5 * t3 + t2 - 0.5 * t, 1.5 * t3 - 2.5 * t2 + 1.0, -1.5 * t3 + 2.0 * t2 + 0.5 * t,
          0.5 * t3 - 0.5 * t2};
}

__m256d sample(const float* px) { return _mm256_cvtps_pd(_mm_loadu_ps(px)); }

}  // namespace

bool has_avx2() {
  static const bool yes = __builtin_cpu_supports("avx2");
  return yes;
}

bool warp_row_avx2(const RowWarp& r, std::size_t k0, std::size_t k1, float* out) {
  const auto& m = r.m;
  const std::int64_t ww = r.ww, wh = r.wh;
  const auto stride = static_cast<std::size_t>(ww) * 4;
  const __m256d zero = _mm256_setzero_pd(), one = _mm256_set1_pd(1.0);
  const __m256d half = _mm256_set1_pd(0.5);
  bool written = false;
  // The pixels go in batches through three passes, each of independent steps, so that the
  // long chains of one pixel (divide, floor, address, taps, divide) overlap with the next ones':
  // positions four pixels at a time, then the taps' sums, then the un-premultiplying.
  constexpr std::size_t kBatch = 16;
  alignas(32) double us[kBatch + 3], vs[kBatch + 3];
  // Per pixel: the floors of u and v, and the bilinear weights of its four taps.
  alignas(32) double fis[kBatch + 3], fjs[kBatch + 3];
  alignas(32) double w00s[kBatch + 3], w10s[kBatch + 3], w01s[kBatch + 3], w11s[kBatch + 3];
  alignas(32) double sums[kBatch][4] = {};
  // A bicubic pixel whose sixteen taps all lie inside the window: where its taps start, and its
  // weights across and down.
  struct Inner {
    std::size_t q;
    const float* base;
    std::array<double, 4> wx, wy;
  };
  Inner inner[kBatch];
  for (std::size_t k = k0; k < k1; k += kBatch) {
    const std::size_t n = std::min(kBatch, k1 - k);
    const __m256d ru = _mm256_set1_pd(r.row_u), rv = _mm256_set1_pd(r.row_v);
    const __m256d m2 = _mm256_set1_pd(m[2]), m5 = _mm256_set1_pd(m[5]);
    for (std::size_t q = 0; q < n; q += 4) {
      __m256d u = _mm256_add_pd(_mm256_add_pd(_mm256_loadu_pd(r.cu + k + q), ru), m2);
      __m256d v = _mm256_add_pd(_mm256_add_pd(_mm256_loadu_pd(r.cv + k + q), rv), m5);
      if (!r.affine) {
        // The map's w; for an affine map it is exactly 1, and dividing by it changes nothing.
        const __m256d w =
            _mm256_add_pd(_mm256_add_pd(_mm256_loadu_pd(r.cw + k + q), _mm256_set1_pd(r.row_w)),
                          _mm256_set1_pd(m[8]));
        u = _mm256_div_pd(u, w);
        v = _mm256_div_pd(v, w);
      }
      u = _mm256_sub_pd(u, half);
      v = _mm256_sub_pd(v, half);
      _mm256_store_pd(us + q, u);
      _mm256_store_pd(vs + q, v);
      const __m256d fi = _mm256_floor_pd(u), fj = _mm256_floor_pd(v);
      _mm256_store_pd(fis + q, fi);
      _mm256_store_pd(fjs + q, fj);
      if (!r.cubic) {
        const __m256d fx = _mm256_sub_pd(u, fi), fy = _mm256_sub_pd(v, fj);
        const __m256d gx = _mm256_sub_pd(one, fx), gy = _mm256_sub_pd(one, fy);
        _mm256_store_pd(w00s + q, _mm256_mul_pd(gx, gy));
        _mm256_store_pd(w10s + q, _mm256_mul_pd(fx, gy));
        _mm256_store_pd(w01s + q, _mm256_mul_pd(gx, fy));
        _mm256_store_pd(w11s + q, _mm256_mul_pd(fx, fy));
      }
    }
    std::uint32_t kept = 0;  // bit q: pixel q of the batch is within reach
    std::size_t inside = 0;
    for (std::size_t q = 0; q < n; ++q) {
      const double u = us[q], v = vs[q];
      if (!(u >= r.lo_u) || !(v >= r.lo_v) || !(u <= r.hi_u) || !(v <= r.hi_v)) continue;
      kept |= 1u << q;
      const double fi = fis[q], fj = fjs[q];
      const std::int64_t cx = static_cast<std::int64_t>(fi) - r.wx0;
      const std::int64_t cy = static_cast<std::int64_t>(fj) - r.wy0;
      __m256d sum = zero;
      // Adds `weight` times the sample at window column x, row y (zero outside the window).
      const auto tap = [&](std::int64_t x, std::int64_t y, double weight) {
        if (x < 0 || y < 0 || x >= ww || y >= wh || weight == 0.0) return;
        const float* px =
            r.window + (static_cast<std::size_t>(y) * stride) + static_cast<std::size_t>(x) * 4;
        sum = _mm256_add_pd(sum, _mm256_mul_pd(_mm256_set1_pd(weight), sample(px)));
      };
      if (!r.cubic) {
        const double w00 = w00s[q], w10 = w10s[q], w01 = w01s[q], w11 = w11s[q];
        if (cx >= 0 && cy >= 0 && cx + 1 < ww && cy + 1 < wh) {
          // The samples are not negative: a zero weight adds zero, which changes no sum.
          const float* p =
              r.window + static_cast<std::size_t>(cy) * stride + static_cast<std::size_t>(cx) * 4;
          sum = _mm256_add_pd(sum, _mm256_mul_pd(_mm256_set1_pd(w00), sample(p)));
          sum = _mm256_add_pd(sum, _mm256_mul_pd(_mm256_set1_pd(w10), sample(p + 4)));
          sum = _mm256_add_pd(sum, _mm256_mul_pd(_mm256_set1_pd(w01), sample(p + stride)));
          sum = _mm256_add_pd(sum, _mm256_mul_pd(_mm256_set1_pd(w11), sample(p + stride + 4)));
        } else {
          tap(cx, cy, w00);
          tap(cx + 1, cy, w10);
          tap(cx, cy + 1, w01);
          tap(cx + 1, cy + 1, w11);
        }
      } else {
        const auto wxs = cubic_taps(u - fi), wys = cubic_taps(v - fj);
        if (cx - 1 >= 0 && cy - 1 >= 0 && cx + 2 < ww && cy + 2 < wh) {
          // Every tap inside the window: summed below, two pixels at a time.
          inner[inside++] = {q,
                             r.window + static_cast<std::size_t>(cy - 1) * stride +
                                 static_cast<std::size_t>(cx - 1) * 4,
                             wxs, wys};
          continue;
        } else {
          for (std::int64_t b = 0; b < 4; ++b)
            for (std::int64_t a = 0; a < 4; ++a)
              tap(cx - 1 + a, cy - 1 + b,
                  wxs[static_cast<std::size_t>(a)] * wys[static_cast<std::size_t>(b)]);
        }
      }
      _mm256_store_pd(sums[q], sum);
    }
    // The inner bicubic pixels in pairs: two chains of sixteen dependent additions overlap, each
    // in its own pixel's order.
    const auto weights = [](const Inner& p, std::size_t b) {
      return _mm256_mul_pd(_mm256_loadu_pd(p.wx.data()), _mm256_set1_pd(p.wy[b]));
    };
    const auto taps_row = [&](__m256d sum, __m256d wr, const float* row) {
      sum = _mm256_add_pd(sum, _mm256_mul_pd(_mm256_permute4x64_pd(wr, 0x00), sample(row)));
      sum = _mm256_add_pd(sum, _mm256_mul_pd(_mm256_permute4x64_pd(wr, 0x55), sample(row + 4)));
      sum = _mm256_add_pd(sum, _mm256_mul_pd(_mm256_permute4x64_pd(wr, 0xAA), sample(row + 8)));
      return _mm256_add_pd(sum, _mm256_mul_pd(_mm256_permute4x64_pd(wr, 0xFF), sample(row + 12)));
    };
    std::size_t i = 0;
    for (; i + 2 <= inside; i += 2) {
      const Inner &p0 = inner[i], &p1 = inner[i + 1];
      __m256d s0 = zero, s1 = zero;
      for (std::size_t b = 0; b < 4; ++b) {
        s0 = taps_row(s0, weights(p0, b), p0.base + b * stride);
        s1 = taps_row(s1, weights(p1, b), p1.base + b * stride);
      }
      _mm256_store_pd(sums[p0.q], s0);
      _mm256_store_pd(sums[p1.q], s1);
    }
    if (i < inside) {
      __m256d s0 = zero;
      for (std::size_t b = 0; b < 4; ++b)
        s0 = taps_row(s0, weights(inner[i], b), inner[i].base + b * stride);
      _mm256_store_pd(sums[inner[i].q], s0);
    }
    for (std::size_t q = 0; q < n; ++q) {
      const double a = sums[q][3];
      const double alpha = a < 0.0 ? 0.0 : (1.0 < a ? 1.0 : a);
      if (!(kept >> q & 1u) || !(alpha > 0.0)) {
        _mm_storeu_ps(out + 4 * (k + q), _mm_setzero_ps());
        continue;
      }
      // The colour sums cannot be -0 (they start at +0, and adding -0 to +0 gives +0), so the
      // vector minimum and maximum clamp as std::clamp does.
      // Opaque pixels, the most, divide by exactly 1, which changes nothing.
      const __m256d sum = _mm256_load_pd(sums[q]);
      const __m256d colour = _mm256_min_pd(
          _mm256_max_pd(alpha == 1.0 ? sum : _mm256_div_pd(sum, _mm256_set1_pd(alpha)), zero), one);
      const __m128 narrow =
          _mm_blend_ps(_mm256_cvtpd_ps(colour), _mm_set1_ps(static_cast<float>(alpha)), 8);
      _mm_storeu_ps(out + 4 * (k + q), narrow);
      written = true;
    }
  }
  return written;
}

void premultiply_avx2(float* pixels, std::size_t n) {
  std::size_t i = 0;
  for (; i + 2 <= n; i += 2) {
    const __m256 px = _mm256_loadu_ps(pixels + 4 * i);
    const __m256 alpha = _mm256_permute_ps(px, 0xFF);
    _mm256_storeu_ps(pixels + 4 * i, _mm256_blend_ps(_mm256_mul_ps(px, alpha), px, 0x88));
  }
  for (; i < n; ++i)
    for (std::size_t c = 0; c < 3; ++c) pixels[4 * i + c] *= pixels[4 * i + 3];
}

}  // namespace corvanthel_algo::transform::detail
