// Three tone tables applied to the colour values of pixels, two pixels per vector. Compiled for
// AVX2 without FMA: the lerp keeps the scalar loop's operations in its order, so its results are
// the scalar loop's bit for bit.
#include <immintrin.h>

#include <cstdint>
#include <cstring>

#include "tone_lanes.hpp"

namespace corvanthel_compose::adjust::detail {

void tone_tables_avx2(float* px, std::size_t pixels, const float* pairs) {
  const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f),
               last = _mm256_set1_ps(4095.0f);
  const __m256i top = _mm256_set1_epi32(4095);
  // Lane c of a pixel reads table c; the alpha lanes read table 0 and are put back unchanged.
  const __m256i table_of = _mm256_setr_epi32(0, 4096, 8192, 0, 0, 4096, 8192, 0);
  // The entries read at i and at i + 1, in the order of the pixel's lanes.
  const __m256i in_order = _mm256_setr_epi32(0, 1, 4, 5, 2, 3, 6, 7);
  // The two floats of pair i as one 8-byte value.
  const auto pair = [pairs](std::int32_t i) {
    double d;
    std::memcpy(&d, pairs + 2 * std::size_t(i), sizeof d);
    return d;
  };
  const std::size_t values = 4 * (pixels & ~std::size_t{1});
  for (std::size_t j = 0; j < values; j += 8) {
    const __m256 v = _mm256_loadu_ps(px + j);
    // clamp01 with NaN as 0: v < 0 gives 0, 1 < v gives 1.
    __m256 c = _mm256_blendv_ps(v, zero, _mm256_cmp_ps(v, zero, _CMP_LT_OQ));
    c = _mm256_blendv_ps(c, one, _mm256_cmp_ps(one, c, _CMP_LT_OQ));
    c = _mm256_blendv_ps(c, zero, _mm256_cmp_ps(v, v, _CMP_UNORD_Q));
    const __m256 x = _mm256_mul_ps(c, last);
    const __m256i i = _mm256_min_epi32(_mm256_cvttps_epi32(x), top);
    const __m256 f = _mm256_sub_ps(x, _mm256_cvtepi32_ps(i));
    const __m256i at = _mm256_add_epi32(i, table_of);
    // Pairs (t[i], t[min(i + 1, 4095)]) of the first pixel's colour lanes, then of the
    // second's, read one by one (which this processor family does faster than a gather); the
    // alpha lanes take zeros, which the blend below never keeps.
    alignas(32) std::int32_t k[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(k), at);
    const __m256 p0 = _mm256_castpd_ps(_mm256_setr_pd(pair(k[0]), pair(k[1]), pair(k[2]), 0.0));
    const __m256 p1 = _mm256_castpd_ps(_mm256_setr_pd(pair(k[4]), pair(k[5]), pair(k[6]), 0.0));
    const __m256 ti = _mm256_permutevar8x32_ps(_mm256_shuffle_ps(p0, p1, 0x88), in_order);
    const __m256 tk = _mm256_permutevar8x32_ps(_mm256_shuffle_ps(p0, p1, 0xDD), in_order);
    const __m256 out =
        _mm256_add_ps(_mm256_mul_ps(_mm256_sub_ps(one, f), ti), _mm256_mul_ps(f, tk));
    // Only pixels whose alpha is above 0 (not NaN) change, and never their alpha.
    const __m256 covered = _mm256_cmp_ps(_mm256_permute_ps(v, 0xFF), zero, _CMP_GT_OQ);
    const __m256 colour = _mm256_castsi256_ps(_mm256_setr_epi32(-1, -1, -1, 0, -1, -1, -1, 0));
    _mm256_storeu_ps(px + j, _mm256_blendv_ps(v, out, _mm256_and_ps(covered, colour)));
  }
}

}  // namespace corvanthel_compose::adjust::detail
