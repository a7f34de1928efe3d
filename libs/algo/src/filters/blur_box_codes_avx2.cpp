// The whole-number box kernels with AVX2 (this unit is compiled with -mavx2 -O3): the base loops,
// the column step sixteen sums a step where the base instruction set takes four, and the row sums
// of three-code pixels eight codes a step with byte shuffles.
#pragma GCC diagnostic ignored "-Wpsabi"

#include "filters/box_codes.hpp"

namespace corvanthel_algo::blur::detail {

const BoxCodeKernels& box_code_kernels_avx2() {
  static const BoxCodeKernels kernels = box_codes::kernels_of_this_level();
  return kernels;
}

}  // namespace corvanthel_algo::blur::detail
