// The box means' and colour coefficients' loops with AVX2 (this unit is compiled with -mavx2,
// without FMA: a fused multiply-add would round differently): four doubles a register where the
// base instruction set takes two.

#include "box_kernels.hpp"
#include "box_kernels_body.hpp"

namespace corvanthel_algo::matting::detail {

BoxKernels box_kernels_avx2() { return {row_means_body, quotients_body, color_coefficients_body}; }

}  // namespace corvanthel_algo::matting::detail
