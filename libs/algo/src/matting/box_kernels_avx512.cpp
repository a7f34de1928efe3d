// The box means' and colour coefficients' loops with AVX-512 (this unit is compiled with
// -mavx512f, without a fused multiply-add contracted: it would round differently): eight doubles
// a register.

#include "box_kernels.hpp"
#include "box_kernels_body.hpp"

namespace corvanthel_algo::matting::detail {

BoxKernels box_kernels_avx512() {
  return {row_means_body, quotients_body, color_coefficients_body};
}

}  // namespace corvanthel_algo::matting::detail
