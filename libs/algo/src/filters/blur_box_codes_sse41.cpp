// The whole-number box kernels with SSE4.1 (this unit is compiled with -msse4.1 -O3): the base
// loops, and the row sums of three-code pixels eight codes a step with byte shuffles, which the
// build's own instruction set lacks.
#include "filters/box_codes.hpp"

namespace corvanthel_algo::blur::detail {

const BoxCodeKernels& box_code_kernels_sse41() {
  static const BoxCodeKernels kernels = box_codes::kernels_of_this_level();
  return kernels;
}

}  // namespace corvanthel_algo::blur::detail
