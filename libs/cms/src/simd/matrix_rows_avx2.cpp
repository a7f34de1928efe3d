// `matrix_rows` four pixels at a time (this unit is compiled with -mavx2 and called only on
// machines that have it).
#include <immintrin.h>

#include "simd/matrix_rows.hpp"

namespace corvanthel_cms::simd {

namespace {

// R x C (0 for counts known only at run time).
template <std::size_t R, std::size_t C>
void matrix_rows(const double* k, const double* offsets, std::size_t rows, std::size_t cols,
                 float* const* v, std::size_t m) {
  if constexpr (R != 0) rows = R;
  if constexpr (C != 0) cols = C;
  std::size_t p = 0;
  for (; p + 4 <= m; p += 4) {
    __m256d x[16];
    for (std::size_t col = 0; col < cols; ++col) x[col] = _mm256_cvtps_pd(_mm_loadu_ps(v[col] + p));
    __m128 r[16];
    for (std::size_t row = 0; row < rows; ++row) {
      __m256d acc = _mm256_set1_pd(offsets[row]);
      for (std::size_t col = 0; col < cols; ++col) {
        acc = _mm256_add_pd(acc, _mm256_mul_pd(_mm256_set1_pd(k[row * cols + col]), x[col]));
      }
      r[row] = _mm256_cvtpd_ps(acc);
    }
    for (std::size_t row = 0; row < rows; ++row) _mm_storeu_ps(v[row] + p, r[row]);
  }
  for (; p < m; ++p) {
    float r[16];
    for (std::size_t row = 0; row < rows; ++row) {
      double acc = offsets[row];
      for (std::size_t col = 0; col < cols; ++col)
        acc += k[row * cols + col] * static_cast<double>(v[col][p]);
      r[row] = static_cast<float>(acc);
    }
    for (std::size_t row = 0; row < rows; ++row) v[row][p] = r[row];
  }
}

}  // namespace

void matrix_rows_avx2(const double* coefficients, const double* offsets, std::size_t rows,
                      std::size_t cols, float* const* v, std::size_t m) {
  if (rows == 3 && cols == 3) {
    matrix_rows<3, 3>(coefficients, offsets, rows, cols, v, m);
  } else {
    matrix_rows<0, 0>(coefficients, offsets, rows, cols, v, m);
  }
}

}  // namespace corvanthel_cms::simd
