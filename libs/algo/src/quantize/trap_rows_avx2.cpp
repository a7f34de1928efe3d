// The trap's small-window loops with AVX2 (this unit is compiled with -mavx2): two pixels of four
// inks a register where the base version takes one, the same maxima and the same paper test.
#pragma GCC diagnostic ignored "-Wpsabi"

#include <immintrin.h>

#include <algorithm>

#include "corvanthel_base/simd_level.hpp"
#include "quantize/trap_rows.hpp"

namespace corvanthel_algo::trap::detail {

bool trap_has_avx2() {
  return corvanthel_base::simd::level() >= corvanthel_base::simd::Level::Avx2;
}

namespace {

// The loops below with the window's length W fixed (0: `w` as given), so that each window's
// comparisons are unrolled.
template <std::size_t W>
void direct_windows_of(float* out, const float* in, std::size_t n, std::size_t w) {
  const std::size_t len = W != 0 ? W : w;
  std::size_t v = 0;
  for (; v + 8 <= n; v += 8) {
    __m256 m = _mm256_loadu_ps(in + v);
    for (std::size_t k = 1; k < len; ++k) m = _mm256_max_ps(m, _mm256_loadu_ps(in + v + 4 * k));
    _mm256_storeu_ps(out + v, m);
  }
  for (; v < n; v += 4) {
    __m128 m = _mm_loadu_ps(in + v);
    for (std::size_t k = 1; k < len; ++k) m = _mm_max_ps(m, _mm_loadu_ps(in + v + 4 * k));
    _mm_storeu_ps(out + v, m);
  }
}

template <std::size_t C>
void raise_rows_of(float* row, const float* const* lines, std::size_t count, std::size_t n,
                   float paper) {
  const std::size_t len = C != 0 ? C : count;
  const __m256 limit = _mm256_set1_ps(paper);
  for (std::size_t v = 0; v < n; v += 8) {
    __m256 m = _mm256_loadu_ps(lines[0] + v);
    for (std::size_t j = 1; j < len; ++j) m = _mm256_max_ps(m, _mm256_loadu_ps(lines[j] + v));
    const __m256 inks = _mm256_loadu_ps(row + v);
    // Each lane: whether any ink of its pixel lies above paper (a NaN ink does not).
    __m256 inked = _mm256_cmp_ps(inks, limit, _CMP_GT_OQ);
    inked = _mm256_or_ps(inked, _mm256_permute_ps(inked, 0b10110001));
    inked = _mm256_or_ps(inked, _mm256_permute_ps(inked, 0b01001110));
    // maxps gives its second operand unless the first is larger: the ink when it is NaN or equal.
    _mm256_storeu_ps(row + v, _mm256_blendv_ps(inks, _mm256_max_ps(m, inks), inked));
  }
}

template <std::size_t W>
void row_windows_of(float* out, const float* row, std::size_t width, std::size_t r) {
  const std::size_t len = W != 0 ? W : 2 * r + 1;
  // One pixel, its window cut by the row's ends: pixels outside are zeros, which cannot raise a
  // maximum of inks and 0.
  const auto edge = [&](std::size_t x) {
    const std::size_t lo = x >= r ? x - r : 0, hi = std::min(width - 1, x + r);
    __m128 m = _mm_setzero_ps();
    for (std::size_t k = lo; k <= hi; ++k) m = _mm_max_ps(_mm_loadu_ps(row + 4 * k), m);
    _mm_storeu_ps(out + 4 * x, m);
  };
  const std::size_t lo = std::min(r, width), hi = width > r ? width - r : 0;
  std::size_t x = 0;
  for (; x < lo; ++x) edge(x);
  for (; x + 2 <= hi; x += 2) {
    const float* from = row + 4 * (x - r);
    __m256 m = _mm256_setzero_ps();
    for (std::size_t k = 0; k < len; ++k) m = _mm256_max_ps(_mm256_loadu_ps(from + 4 * k), m);
    _mm256_storeu_ps(out + 4 * x, m);
  }
  for (; x < width; ++x) edge(x);
}

}  // namespace

void row_windows_avx2(float* out, const float* row, std::size_t width, std::size_t r) {
  switch (r) {
    case 1: return row_windows_of<3>(out, row, width, r);
    case 2: return row_windows_of<5>(out, row, width, r);
    case 3: return row_windows_of<7>(out, row, width, r);
    default: return row_windows_of<0>(out, row, width, r);
  }
}

void direct_windows_avx2(float* out, const float* in, std::size_t n, std::size_t w) {
  switch (w) {
    case 3: return direct_windows_of<3>(out, in, n, w);
    case 5: return direct_windows_of<5>(out, in, n, w);
    case 7: return direct_windows_of<7>(out, in, n, w);
    default: return direct_windows_of<0>(out, in, n, w);
  }
}

void raise_rows_avx2(float* row, const float* const* lines, std::size_t count, std::size_t n,
                     float paper) {
  switch (count) {
    case 3: return raise_rows_of<3>(row, lines, count, n, paper);
    case 5: return raise_rows_of<5>(row, lines, count, n, paper);
    case 7: return raise_rows_of<7>(row, lines, count, n, paper);
    default: return raise_rows_of<0>(row, lines, count, n, paper);
  }
}

}  // namespace corvanthel_algo::trap::detail
