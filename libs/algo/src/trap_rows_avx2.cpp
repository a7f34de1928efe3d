// The trap's small-window loops with AVX2 (this unit is compiled with -mavx2): two pixels of four
// inks a register where the base version takes one, the same maxima and the same paper test.
#pragma GCC diagnostic ignored "-Wpsabi"

#include <immintrin.h>

#include "trap_rows.hpp"

namespace corvanthel_algo::trap::detail {

bool trap_has_avx2() {
  static const bool yes = __builtin_cpu_supports("avx2");
  return yes;
}

void direct_windows_avx2(float* out, const float* in, std::size_t n, std::size_t w) {
  std::size_t v = 0;
  for (; v + 8 <= n; v += 8) {
    __m256 m = _mm256_loadu_ps(in + v);
    for (std::size_t k = 1; k < w; ++k) m = _mm256_max_ps(m, _mm256_loadu_ps(in + v + 4 * k));
    _mm256_storeu_ps(out + v, m);
  }
  for (; v < n; v += 4) {
    __m128 m = _mm_loadu_ps(in + v);
    for (std::size_t k = 1; k < w; ++k) m = _mm_max_ps(m, _mm_loadu_ps(in + v + 4 * k));
    _mm_storeu_ps(out + v, m);
  }
}

void raise_rows_avx2(float* row, const float* const* lines, std::size_t count, std::size_t n,
                     float paper) {
  const __m256 limit = _mm256_set1_ps(paper);
  for (std::size_t v = 0; v < n; v += 8) {
    __m256 m = _mm256_loadu_ps(lines[0] + v);
    for (std::size_t j = 1; j < count; ++j) m = _mm256_max_ps(m, _mm256_loadu_ps(lines[j] + v));
    const __m256 inks = _mm256_loadu_ps(row + v);
    // Each lane: whether any ink of its pixel lies above paper (a NaN ink does not).
    __m256 inked = _mm256_cmp_ps(inks, limit, _CMP_GT_OQ);
    inked = _mm256_or_ps(inked, _mm256_permute_ps(inked, 0b10110001));
    inked = _mm256_or_ps(inked, _mm256_permute_ps(inked, 0b01001110));
    // maxps gives its second operand unless the first is larger: the ink when it is NaN or equal.
    _mm256_storeu_ps(row + v, _mm256_blendv_ps(inks, _mm256_max_ps(m, inks), inked));
  }
}

}  // namespace corvanthel_algo::trap::detail
