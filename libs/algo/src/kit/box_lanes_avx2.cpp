// The filter kit's box kernel with AVX2 (this unit is compiled with -mavx2 -O3): the base loop,
// four doubles a register where the base instruction set takes two.
#pragma GCC diagnostic ignored "-Wpsabi"

#include "kit/box_lanes.hpp"

namespace corvanthel_algo::fxutil::kernels {

void box_lanes_avx2(const float* in, float* out, std::size_t n, std::size_t lanes,
                    std::size_t radius, double inv, double* sums) {
  box_lanes_any(in, out, n, lanes, radius, inv, sums);
}

}  // namespace corvanthel_algo::fxutil::kernels
