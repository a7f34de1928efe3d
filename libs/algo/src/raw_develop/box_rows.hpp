// The box means' vector kernels, chosen at run time, and the window index rule they share with
// the base code.
#pragma once

#include <algorithm>
#include <cstddef>

#include "corvanthel_base/simd_level.hpp"

namespace corvanthel_algo::camera_raw::kernels {

// Index i − r .. i + r clamped into 0..n − 1, without overflow for any radius.
inline std::size_t clamp_index(std::size_t i, std::size_t r, bool forward, std::size_t n) {
  if (forward) return r >= n - 1 - std::min(i, n - 1) ? n - 1 : i + r;
  return r >= i ? 0 : i - r;
}

// The level the box means' kernels use (tests lower it to run the base code).
corvanthel_base::simd::LevelSwitch& box_levels();

// to[i] = float(from[i] / d) for i < n with AVX2: the base loop's quotients, four a division.
void box_quotients_avx2(const double* from, float* to, std::size_t n, double d);

// One row of a column pass with AVX2: out[c] = float(sums[c] / d), then sums[c] +=
// double(add[c] − sub[c]), the difference taken in float, for c < n: the base code's values.
void box_column_step_avx2(double* sums, const float* add, const float* sub, float* out,
                          std::size_t n, double d);

// The row pass of four lines of `width` values with AVX2, the four running sums (first s0) in
// one register: out[l][x] = float(s_l / d) before s_l += in[l][x + r + 1] − in[l][x − r], indices
// clamped, each difference taken in double: the base code's sums and quotients.
void box_rows4_avx2(const float* const* in, float* const* out, std::size_t width,
                    std::size_t radius, const double* s0, double d);

}  // namespace corvanthel_algo::camera_raw::kernels
