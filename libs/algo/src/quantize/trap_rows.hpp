// The trap's small-window loops, also in an AVX2 version chosen at run time (trap_rows_avx2.cpp):
// both take each maximum straight from the window's values, which are never NaN or −0, so the
// order of the comparisons does not matter and both versions give the same values.
#pragma once

#include <cstddef>

namespace corvanthel_algo::trap::detail {

// Whether the processor runs the AVX2 versions.
bool trap_has_avx2();

// out[v] = the largest of in[v + 4k] for k < w, for v < n (a multiple of 4).
void direct_windows_avx2(float* out, const float* in, std::size_t n, std::size_t w);

// out[4x + k] = the largest of 0 and of row[4j + k] for j within r of x and of the row's width
// pixels, for x < width and k < 4: each ink's horizontal window maximum straight from a row of
// four inks a pixel (a NaN, negative or −0 ink counts as 0), without a padded copy.
void row_windows_avx2(float* out, const float* row, std::size_t width, std::size_t r);

// For v < n (a multiple of 8) in steps of 4: the pixel of four inks at row + v, unless all four
// are at most `paper`, takes at each ink the larger of the ink and the largest of lines[j][v..]
// for j < count (an ink that is NaN stays NaN; of two equal values the ink's own is kept).
void raise_rows_avx2(float* row, const float* const* lines, std::size_t count, std::size_t n,
                     float paper);

}  // namespace corvanthel_algo::trap::detail
