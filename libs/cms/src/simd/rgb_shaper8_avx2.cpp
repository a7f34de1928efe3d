// The 8-bit RGB matrix/TRC kernel with AVX2 (this unit is compiled with -mavx2 and called only
// on machines that have it). With the code ranges it is the one-pixel-per-vector kernel of the
// four-lane levels in AVX encoding; without them eight pixels per vector, each lane doing the
// scalar matrix arithmetic in the scalar order, without fused multiply-adds, and the scalar
// output table read, so the bytes equal the scalar code's.
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#include "simd/kernels.hpp"
#include "simd/rgb_shaper8_x4.hpp"

namespace corvanthel_cms::simd {

namespace {

// Curve table entries of channel `c` of eight pixels (plain loads: gathers are slower here).
inline __m256 input8(const float* t, const std::uint8_t* s, std::size_t ss, std::size_t c) {
  return _mm256_setr_ps(t[s[c]], t[s[ss + c]], t[s[2 * ss + c]], t[s[3 * ss + c]], t[s[4 * ss + c]],
                        t[s[5 * ss + c]], t[s[6 * ss + c]], t[s[7 * ss + c]]);
}

// The output table read of clamp01(value) (no lane NaN): u = sqrt(sqrt(v)) * 4095, entry
// k = min(trunc(u), 4094), linear between entries k and k + 1.
// Entry k and the step to entry k + 1 come as one 64-bit read per lane from `steps`.
inline __m256 output8(const float* steps, __m256 value) {
  const __m256 v = _mm256_min_ps(_mm256_max_ps(value, _mm256_setzero_ps()), _mm256_set1_ps(1.0f));
  const __m256 u = _mm256_mul_ps(_mm256_sqrt_ps(_mm256_sqrt_ps(v)), _mm256_set1_ps(4095.0f));
  __m256i k = _mm256_cvttps_epi32(u);
  k = _mm256_min_epi32(k, _mm256_set1_epi32(4094));
  const auto* base = reinterpret_cast<const long long*>(steps);
  const __m256 a = _mm256_castsi256_ps(_mm256_i32gather_epi64(base, _mm256_castsi256_si128(k), 8));
  const __m256 b = _mm256_castsi256_ps(_mm256_i32gather_epi64(base, _mm256_extracti128_si256(k, 1), 8));
  // a holds (entry, step) of lanes 0..3 and b of lanes 4..7; split them back into lane order.
  const __m256 lo = _mm256_castpd_ps(_mm256_permute4x64_pd(
      _mm256_castps_pd(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0))), _MM_SHUFFLE(3, 1, 2, 0)));
  const __m256 step = _mm256_castpd_ps(_mm256_permute4x64_pd(
      _mm256_castps_pd(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1))), _MM_SHUFFLE(3, 1, 2, 0)));
  return _mm256_add_ps(lo, _mm256_mul_ps(_mm256_sub_ps(u, _mm256_cvtepi32_ps(k)), step));
}

// The 8-bit code: trunc(clamp(v, 0, 1) * 255 + 0.5); max returns its second operand (0) for NaN.
inline __m256i encode8(__m256 v) {
  const __m256 c = _mm256_min_ps(_mm256_max_ps(v, _mm256_setzero_ps()), _mm256_set1_ps(1.0f));
  return _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(c, _mm256_set1_ps(255.0f)), _mm256_set1_ps(0.5f)));
}

}  // namespace

std::size_t rgb_shaper8_avx2(const RgbShaper8& k, RgbShaper8Scalar scalar, const std::uint8_t* s,
                             std::size_t ss, std::uint8_t* d, std::size_t ds, std::size_t extra,
                             std::size_t pixels) {
  // With the lane tables, one pixel per vector beats eight pixels per vector: the work per
  // pixel is the table reads, and the wide kernel spends more moving lanes in and out.
  if (k.products[0] != nullptr) return shaper8_detail::rgb_lanes_x4<true>(k, scalar, s, ss, d, ds, extra, pixels);
  const float* m = k.matrix;
  std::size_t p = 0;
  for (; p + 8 <= pixels; p += 8, s += 8 * ss, d += 8 * ds) {
    const __m256 lin[3] = {input8(k.in[0], s, ss, 0), input8(k.in[1], s, ss, 1), input8(k.in[2], s, ss, 2)};
    __m256 acc[3];
    __m256 nan = _mm256_setzero_ps();
    for (std::size_t row = 0; row < 3; ++row) {
      __m256 a = _mm256_add_ps(_mm256_set1_ps(k.offsets[row]), _mm256_mul_ps(lin[0], _mm256_set1_ps(m[row * 3])));
      a = _mm256_add_ps(a, _mm256_mul_ps(lin[1], _mm256_set1_ps(m[row * 3 + 1])));
      a = _mm256_add_ps(a, _mm256_mul_ps(lin[2], _mm256_set1_ps(m[row * 3 + 2])));
      nan = _mm256_or_ps(nan, _mm256_cmp_ps(a, a, _CMP_UNORD_Q));
      acc[row] = a;
    }
    if (_mm256_movemask_ps(nan) != 0) {
      scalar(k, s, ss, d, ds, extra, 8);
      continue;
    }
    alignas(32) std::int32_t out[3][8];
    for (std::size_t row = 0; row < 3; ++row) {
      _mm256_store_si256(reinterpret_cast<__m256i*>(out[row]), encode8(output8(k.steps[row], acc[row])));
    }
    for (std::size_t j = 0; j < 8; ++j) {
      std::uint8_t* dp = d + j * ds;
      dp[0] = static_cast<std::uint8_t>(out[0][j]);
      dp[1] = static_cast<std::uint8_t>(out[1][j]);
      dp[2] = static_cast<std::uint8_t>(out[2][j]);
      for (std::size_t e = 0; e < extra; ++e) dp[3 + e] = s[j * ss + 3 + e];
    }
  }
  return p;
}

}  // namespace corvanthel_cms::simd

#endif
