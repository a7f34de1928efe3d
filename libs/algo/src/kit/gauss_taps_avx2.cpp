// The Gaussian blur's tap step with AVX2 (this unit is compiled with -mavx2).
#pragma GCC diagnostic ignored "-Wpsabi"

#include "kit/gauss_taps.hpp"
#include "kit/gauss_taps_kernel.hpp"

namespace corvanthel_algo::matting::detail {

void add_scaled_avx2(float* out, const float* in, float t, std::size_t n) {
  // The body's 64-byte vector takes two AVX2 registers here; n = 20 gives one vector step and 4
  // single values.
  add_scaled_body(out, in, t, n);
}

void sum_taps_avx2(float* out, const float* in, std::size_t stride, const float* w,
                   std::size_t taps, std::size_t n) {
  sum_taps_body(out, in, stride, w, taps, n);
}

void sum_rows_avx2(float* out, const float* const* rows, const float* w, std::size_t taps,
                   std::size_t n) {
  // Runs of 64 outputs, then 8, then one: n = 77 goes as 64 + 8 + 5.
  sum_rows_body<32, 8>(out, rows, w, taps, n);
}

void sum_rows_down_avx2(float* out, std::size_t pitch, const float* const* rows, const float* w,
                        std::size_t taps, std::size_t n) {
  // The last argument turns on the weight table, used up to `kTableTaps` taps; longer kernels read
  // `w` directly.
  sum_rows_down_body<32, 2, kDownRowsAvx2, true>(out, pitch, rows, w, taps, n);
}

}  // namespace corvanthel_algo::matting::detail
