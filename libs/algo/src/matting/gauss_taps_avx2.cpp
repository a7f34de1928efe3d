// The Gaussian blur's tap step with AVX2 (this unit is compiled with -mavx2).
#pragma GCC diagnostic ignored "-Wpsabi"

#include "gauss_taps.hpp"
#include "gauss_taps_kernel.hpp"

namespace corvanthel_algo::matting::detail {

void add_scaled_avx2(float* out, const float* in, float t, std::size_t n) {
  add_scaled_body(out, in, t, n);
}

}  // namespace corvanthel_algo::matting::detail
