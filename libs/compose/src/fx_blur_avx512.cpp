// The tent blur's kernels over eight doubles at once with AVX-512 (this unit is compiled with
// -mavx512f).
#pragma GCC diagnostic ignored "-Wpsabi"
// g++ 12 takes the deliberately undefined upper source of its own AVX-512 conversion intrinsics
// for a value that may be used uninitialised (clang has no such warning).
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include <immintrin.h>

#include "fx_blur_simd.hpp"

namespace corvanthel_compose::effects::blur_kernels {

namespace {

// Strips of 64 columns, eight vectors of eight doubles: a strip reads a quarter of each row's
// cache lines on a page, so its rows, a page or more apart, cost half the TLB entries that 32
// columns cost them. As in the AVX2 kernel the strip's running sums live in memory, not in
// registers, and each lane takes the steps of `tent_line` over `tent_columns` in their order.
constexpr std::size_t kStrip = 64;

void columns_avx512(const float* src, float* dst, std::size_t width, std::size_t height,
                    std::size_t x0, std::size_t x1, const Box& b, double* scratch, float residue) {
  const auto n = static_cast<std::int64_t>(height);
  const std::int64_t m = b.m;
  const std::size_t rows_kept = column_ring(m);
  const auto mask = static_cast<std::int64_t>(rows_kept) - 1;
  // The first box's outputs, then the strip's rows as read (floats), as `tent_columns` keeps them.
  double* const ring = scratch;
  float* const kept = reinterpret_cast<float*>(scratch + rows_kept * kStrip);
  alignas(64) static const float kZeros[kStrip] = {};
  alignas(64) double sums[2][kStrip];
  const __m512d f = _mm512_set1_pd(b.f), s = _mm512_set1_pd(b.s);
  const __m256 r = _mm256_set1_ps(residue);
  const __m256 magnitude = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
  // Row i of the line as the first box reads it: +0 outside [0, n).
  const auto row = [&](std::int64_t i) {
    return (i < 0 || i >= n) ? kZeros : kept + std::size_t(i & mask) * kStrip;
  };
  for (std::size_t x = x0; x < x1; x += kStrip) {
    const float* const sp = src + x;
    float* const d = dst + x;
    for (std::size_t v = 0; v < kStrip; v += 8) {
      _mm512_store_pd(sums[0] + v, _mm512_setzero_pd());
      _mm512_store_pd(sums[1] + v, _mm512_setzero_pd());
    }
    // The first box centred on j − m for j = 0 .. n + 2m − 1: its sum starts at +0 (its leading
    // taps all lie before the line), its taps at j − 2m and j, the tap leaving it at j − 2m + 1.
    for (std::int64_t j = 0; j < n + 2 * m; ++j) {
      if (j < n) {
        if (j + 8 < n) {
          __builtin_prefetch(sp + std::size_t(j + 8) * width);
          __builtin_prefetch(sp + std::size_t(j + 8) * width + 32);
        }
        std::memcpy(kept + std::size_t(j & mask) * kStrip, sp + std::size_t(j) * width,
                    kStrip * sizeof(float));
      }
      const float* const in_r = row(j);
      const float* const in_l = row(j - 2 * m);
      const float* const in_l1 = row(j - 2 * m + 1);
      double* const out1 = ring + std::size_t(j & mask) * kStrip;
      for (std::size_t v = 0; v < kStrip; v += 8) {
        const __m512d right = _mm512_cvtps_pd(_mm256_load_ps(in_r + v));
        const __m512d left = _mm512_cvtps_pd(_mm256_load_ps(in_l + v));
        const __m512d leaving = _mm512_cvtps_pd(_mm256_load_ps(in_l1 + v));
        const __m512d sum = _mm512_load_pd(sums[0] + v);
        _mm512_store_pd(
            out1 + v,
            _mm512_div_pd(_mm512_add_pd(sum, _mm512_mul_pd(f, _mm512_add_pd(left, right))), s));
        _mm512_store_pd(sums[0] + v, _mm512_add_pd(sum, _mm512_sub_pd(right, leaving)));
      }
      if (j == 2 * m - 1) {
        // The second box's sum: the first box's outputs 1 .. 2m − 1 in turn.
        for (std::int64_t i = 1; i <= 2 * m - 1; ++i) {
          const double* const e = ring + std::size_t(i & mask) * kStrip;
          for (std::size_t v = 0; v < kStrip; v += 8)
            _mm512_store_pd(sums[1] + v,
                            _mm512_add_pd(_mm512_load_pd(sums[1] + v), _mm512_load_pd(e + v)));
        }
      } else if (j >= 2 * m) {
        const std::int64_t k = j - 2 * m;
        const double* const lk = ring + std::size_t(k & mask) * kStrip;
        const double* const lk1 = ring + std::size_t((k + 1) & mask) * kStrip;
        float* const o = d + std::size_t(k) * width;
        for (std::size_t v = 0; v < kStrip; v += 8) {
          const __m512d right = _mm512_load_pd(out1 + v);
          const __m512d sum = _mm512_load_pd(sums[1] + v);
          const __m512d t = _mm512_div_pd(
              _mm512_add_pd(sum, _mm512_mul_pd(f, _mm512_add_pd(_mm512_load_pd(lk + v), right))),
              s);
          _mm512_store_pd(sums[1] + v,
                          _mm512_add_pd(sum, _mm512_sub_pd(right, _mm512_load_pd(lk1 + v))));
          // Values of a magnitude below the residue become 0; a NaN stays.
          const __m256 q = _mm512_cvtpd_ps(t);
          const __m256 small = _mm256_cmp_ps(_mm256_and_ps(q, magnitude), r, _CMP_LT_OS);
          _mm256_storeu_ps(o + v, _mm256_andnot_ps(small, q));
        }
      }
    }
  }
}

}  // namespace

Kernels kernels_avx512() { return {8, kStrip, tent_rows<8>, columns_avx512, "avx512"}; }

}  // namespace corvanthel_compose::effects::blur_kernels
