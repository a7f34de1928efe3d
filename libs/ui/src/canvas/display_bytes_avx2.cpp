// The display texture's premultiplied bytes eight pixels at a time (this unit is compiled with
// -mavx2, without fused multiply-add, and called only on machines that have it): each lane gives
// the bytes of the 128-bit loop, so the results are the same.
#include "canvas/display_bytes.hpp"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

namespace corvanthel_ui::canvas::detail {

std::size_t premultiplied_bytes_avx2(const std::array<float, 4>* in, std::size_t count,
                                     corvanthel_uikit::Color32* out) {
  static_assert(sizeof(corvanthel_uikit::Color32) == 4 && sizeof(std::array<float, 4>) == 16);
  const __m256 one = _mm256_set1_ps(1.0f), scale = _mm256_set1_ps(255.0f),
               half = _mm256_set1_ps(0.5f);
  // Two pixels' codes before saturation: min(1, v) keeps a NaN (and -inf), which converts to
  // the integer 0x80000000; the unsigned saturation of the pack below then sends it, and every
  // other negative, to 0, as clamping to 0 first does.
  const auto codes = [&](const std::array<float, 4>* px) {
    const __m256 c = _mm256_min_ps(one, _mm256_loadu_ps(px->data()));
    return _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(c, scale), half));
  };
  const __m256i bias = _mm256_set1_epi16(128), by257 = _mm256_set1_epi16(257);
  // The alpha code of each pixel in all four of its 16-bit lanes.
  const __m256i alphas = _mm256_setr_epi8(6, 7, 6, 7, 6, 7, 6, 7, 14, 15, 14, 15, 14, 15, 14, 15, 6,
                                          7, 6, 7, 6, 7, 6, 7, 14, 15, 14, 15, 14, 15, 14, 15);
  // The bytes of pixels 0 2 4 6 | 1 3 5 7 back in order.
  const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  // t = c a + 128 < 2^16, and (t + (t >> 8)) >> 8 is the high half of t · 257: with t = 256 q + r
  // both are q + [r + q >= 256], as r + q < 511.
  const auto premultiplied = [&](__m256i e) {
    const __m256i t = _mm256_add_epi16(_mm256_mullo_epi16(e, _mm256_shuffle_epi8(e, alphas)), bias);
    return _mm256_blend_epi16(_mm256_mulhi_epu16(t, by257), e, 0x88);
  };
  std::size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    // Per 128-bit half: pixels 0 2 | 1 3 and 4 6 | 5 7 as 16-bit codes.
    const __m256i e01 = _mm256_packus_epi32(codes(in + i), codes(in + i + 2));
    const __m256i e23 = _mm256_packus_epi32(codes(in + i + 4), codes(in + i + 6));
    const __m256i bytes = _mm256_packus_epi16(premultiplied(e01), premultiplied(e23));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i),
                        _mm256_permutevar8x32_epi32(bytes, order));
  }
  return i;
}

}  // namespace corvanthel_ui::canvas::detail
#endif
