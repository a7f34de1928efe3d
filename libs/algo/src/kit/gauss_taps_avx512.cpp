// The Gaussian blur's tap sums over sixteen floats at once with AVX-512 (this unit is compiled
// with -mavx512f and without contraction: AVX-512 has fused multiply-adds, which would change the
// sums' bits).
#pragma GCC diagnostic ignored "-Wpsabi"

#include "kit/gauss_taps.hpp"
#include "kit/gauss_taps_kernel.hpp"

namespace corvanthel_algo::matting::detail {

void sum_rows_avx512(float* out, const float* const* rows, const float* w, std::size_t taps,
                     std::size_t n) {
  sum_rows_body<64, 8>(out, rows, w, taps, n);
}

void sum_rows_down_avx512(float* out, std::size_t pitch, const float* const* rows, const float* w,
                          std::size_t taps, std::size_t n) {
  sum_rows_down_body<64, 3, kDownRowsAvx512>(out, pitch, rows, w, taps, n);
}

}  // namespace corvanthel_algo::matting::detail
