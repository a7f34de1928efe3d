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

// For v < n (a multiple of 8) in steps of 4: the pixel of four inks at row + v, unless all four
// are at most `paper`, takes at each ink the larger of the ink and the largest of lines[j][v..]
// for j < count (an ink that is NaN stays NaN; of two equal values the ink's own is kept).
void raise_rows_avx2(float* row, const float* const* lines, std::size_t count, std::size_t n,
                     float paper);

}  // namespace corvanthel_algo::trap::detail
