// Per-pixel helpers shared by the transform's buffer loops and its 8-bit kernels: the output
// table reads, the copy of the extra samples and the vector coding of four samples.
#pragma once

#include <cmath>
#include <cstddef>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "numeric.hpp"

namespace corvanthel_cms::transform {

// The position of clamp01(value) in an output table: u = sqrt(sqrt(v)) * 4095 and the entry
// k = min(trunc(u), 4094) it interpolates from.
inline float output_position(float value, std::size_t& k) {
  const float v = detail::clamp01(value);
  const float u = std::sqrt(std::sqrt(v)) * 4095.0f;
  k = detail::trunc_index(u);
  if (k > 4094) k = 4094;
  return u;
}

inline float output_lookup(const float* t, float value) {
  std::size_t k;
  const float u = output_position(value, k);
  const float lo = t[k];
  return lo + (u - static_cast<float>(k)) * (t[k + 1] - lo);
}

inline float output_lookup(const std::vector<float>& t, float value) { return output_lookup(t.data(), value); }

template <class T>
inline void copy_extra_samples(const T* s, T* d, std::size_t in, std::size_t out, std::size_t extra) {
  for (std::size_t k = 0; k < extra; ++k) d[out + k] = s[in + k];
}

#if defined(__SSE2__)
// Four samples of four floats: min(max, trunc(clamp(v, 0, 1) * max + 0.5)), NaN giving 0, exactly
// as the scalar coding (max returns its second operand for NaN).
inline __m128i encode4(__m128 v, float max) {
  const __m128 c = _mm_min_ps(_mm_max_ps(v, _mm_setzero_ps()), _mm_set1_ps(1.0f));
  const __m128 r = _mm_add_ps(_mm_mul_ps(c, _mm_set1_ps(max)), _mm_set1_ps(0.5f));
  return _mm_cvttps_epi32(r);
}
#endif

}  // namespace corvanthel_cms::transform
