// Compiled for AVX2 without FMA: a fused multiply-add would round differently from the scalar loop.
#include <immintrin.h>

#include <cmath>

#include "mix_lanes.hpp"

namespace corvanthel_compose::detail {

void mix_quantise_avx2(float* d, const float* a, std::size_t pixels, float k, float q) {
  const __m256 vk = _mm256_set1_ps(k), vq = _mm256_set1_ps(q), half = _mm256_set1_ps(0.5f);
  const std::size_t values = 4 * pixels;
  std::size_t j = 0;
  for (; j + 8 <= values; j += 8) {
    const __m256 dv = _mm256_loadu_ps(d + j), av = _mm256_loadu_ps(a + j);
    const __m256 mixed = _mm256_add_ps(dv, _mm256_mul_ps(vk, _mm256_sub_ps(av, dv)));
    // Lanes 3 and 7 are the two pixels' alphas, which the mix leaves as they are.
    const __m256 v = _mm256_blend_ps(mixed, dv, 0x88);
    const __m256 r = _mm256_floor_ps(_mm256_add_ps(_mm256_mul_ps(v, vq), half));
    _mm256_storeu_ps(d + j, _mm256_div_ps(r, vq));
  }
  for (; j < values; ++j) {
    const float v = (j & 3) == 3 ? d[j] : d[j] + k * (a[j] - d[j]);
    d[j] = std::floor(v * q + 0.5f) / q;
  }
}

}  // namespace corvanthel_compose::detail
