// The 8-bit RGB matrix/TRC kernel four pixels at a time with SSE4.1 (this unit is compiled with
// -msse4.1 and called only on machines that have it). Each lane does the scalar arithmetic in
// the scalar order, so the bytes equal the scalar code's.
#if defined(__x86_64__) || defined(__i386__)
#include <smmintrin.h>

#include "simd/kernels.hpp"

namespace corvanthel_cms::simd {

namespace {

inline __m128 input4(const float* t, const std::uint8_t* s, std::size_t ss, std::size_t c) {
  return _mm_setr_ps(t[s[c]], t[s[ss + c]], t[s[2 * ss + c]], t[s[3 * ss + c]]);
}

// The output table read of clamp01(value) (no lane NaN), as in the AVX2 kernel.
inline __m128 output4(const float* table, __m128 value) {
  const __m128 v = _mm_min_ps(_mm_max_ps(value, _mm_setzero_ps()), _mm_set1_ps(1.0f));
  const __m128 u = _mm_mul_ps(_mm_sqrt_ps(_mm_sqrt_ps(v)), _mm_set1_ps(4095.0f));
  const __m128i k = _mm_min_epi32(_mm_cvttps_epi32(u), _mm_set1_epi32(4094));
  alignas(16) std::int32_t ki[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(ki), k);
  const __m128 lo = _mm_setr_ps(table[ki[0]], table[ki[1]], table[ki[2]], table[ki[3]]);
  const __m128 hi = _mm_setr_ps(table[ki[0] + 1], table[ki[1] + 1], table[ki[2] + 1], table[ki[3] + 1]);
  return _mm_add_ps(lo, _mm_mul_ps(_mm_sub_ps(u, _mm_cvtepi32_ps(k)), _mm_sub_ps(hi, lo)));
}

inline __m128i encode4(__m128 v) {
  const __m128 c = _mm_min_ps(_mm_max_ps(v, _mm_setzero_ps()), _mm_set1_ps(1.0f));
  return _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(c, _mm_set1_ps(255.0f)), _mm_set1_ps(0.5f)));
}

}  // namespace

std::size_t rgb_shaper8_sse41(const RgbShaper8& k, RgbShaper8Scalar scalar, const std::uint8_t* s,
                              std::size_t ss, std::uint8_t* d, std::size_t ds, std::size_t extra,
                              std::size_t pixels) {
  const float* m = k.matrix;
  std::size_t p = 0;
  for (; p + 4 <= pixels; p += 4, s += 4 * ss, d += 4 * ds) {
    const __m128 lin[3] = {input4(k.in[0], s, ss, 0), input4(k.in[1], s, ss, 1), input4(k.in[2], s, ss, 2)};
    __m128 acc[3];
    __m128 nan = _mm_setzero_ps();
    for (std::size_t row = 0; row < 3; ++row) {
      __m128 a = _mm_add_ps(_mm_set1_ps(k.offsets[row]), _mm_mul_ps(lin[0], _mm_set1_ps(m[row * 3])));
      a = _mm_add_ps(a, _mm_mul_ps(lin[1], _mm_set1_ps(m[row * 3 + 1])));
      a = _mm_add_ps(a, _mm_mul_ps(lin[2], _mm_set1_ps(m[row * 3 + 2])));
      nan = _mm_or_ps(nan, _mm_cmpunord_ps(a, a));
      acc[row] = a;
    }
    if (_mm_movemask_ps(nan) != 0) {
      scalar(k, s, ss, d, ds, extra, 4);
      continue;
    }
    alignas(16) std::int32_t out[3][4];
    for (std::size_t row = 0; row < 3; ++row) {
      _mm_store_si128(reinterpret_cast<__m128i*>(out[row]), encode4(output4(k.out[row], acc[row])));
    }
    for (std::size_t j = 0; j < 4; ++j) {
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
