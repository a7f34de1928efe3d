// The 8-bit square Maximum and Minimum with AVX2 (this unit is compiled with -mavx2): 32 codes a
// comparison where the base code takes 16, the same extremes.
#include <immintrin.h>

#include "filters/min_max_lines.hpp"

namespace corvanthel_algo::other::detail {

namespace {

struct Avx2CodeLanes {
  // `dst` may be `x`, and `y` may point further along the same row, as in the doubling steps of
  // `square_code_rows`. This works because `i` only rises and both operands are loaded before the
  // store, so no code is overwritten before it is read.
  template <bool Max>
  static void extreme(std::uint8_t* dst, const std::uint8_t* x, const std::uint8_t* y,
                      std::size_t n) {
    std::size_t i = 0;
    for (; i + 32 <= n; i += 32) {
      const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x + i));
      const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(y + i));
      // The comparison is unsigned: as signed bytes, code 200 would rank below 100.
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i),
                          Max ? _mm256_max_epu8(b, a) : _mm256_min_epu8(b, a));
    }
    // At most 31 codes remain, so one step of 16 is enough: n = 60 goes as 32 + 16 + 12 single
    // codes.
    if (i + 16 <= n) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x + i));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y + i));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i),
                       Max ? _mm_max_epu8(b, a) : _mm_min_epu8(b, a));
      i += 16;
    }
    // A full vector here could write past the end of `out` on the tile's last row.
    for (; i < n; ++i) dst[i] = Max ? (y[i] > x[i] ? y[i] : x[i]) : (y[i] < x[i] ? y[i] : x[i]);
  }
};

}  // namespace

void square_code_rows_avx2(bool maximum, const std::uint8_t* first, std::size_t stride,
                           std::size_t ch, std::size_t tw, std::size_t th, std::size_t win,
                           std::uint8_t* back, std::uint8_t* forward, std::uint8_t* row,
                           std::uint8_t* out) {
  // `Max` is a template argument, so the direction is chosen once per call, outside the loops.
  if (maximum)
    square_code_rows<Avx2CodeLanes, true>(first, stride, ch, tw, th, win, back, forward, row, out);
  else
    square_code_rows<Avx2CodeLanes, false>(first, stride, ch, tw, th, win, back, forward, row, out);
}

}  // namespace corvanthel_algo::other::detail
