// Matrix stages of the exact float pipeline over whole channel rows: each pixel's affine map in
// doubles with the one-pixel code's operations in its order (offset, then each column's product
// added in turn, no fused multiply-adds), four pixels per vector. The kernel is in the unit
// compiled for its level.
#pragma once

#include <cstddef>

namespace corvanthel_cms::simd {

// For the first `m` pixels of channel rows `v[0..cols-1]`, the `rows` results (row-major
// coefficients, one offset per row) written to v[0..rows-1] in place; rows and cols at most 16.
void matrix_rows_avx2(const double* coefficients, const double* offsets, std::size_t rows,
                      std::size_t cols, float* const* v, std::size_t m);

}  // namespace corvanthel_cms::simd
