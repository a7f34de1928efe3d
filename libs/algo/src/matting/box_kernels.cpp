#include "box_kernels.hpp"

#include "box_kernels_body.hpp"

namespace corvanthel_algo::matting::detail {

BoxKernels box_kernels_base() { return {row_means_body, quotients_body, color_coefficients_body}; }

corvanthel_base::simd::LevelSwitch& box_kernel_levels() {
  static corvanthel_base::simd::LevelSwitch levels(corvanthel_base::simd::detect_level(false));
  return levels;
}

BoxKernels box_kernels() {
  return box_kernel_levels().current() == corvanthel_base::simd::Level::Avx2 ? box_kernels_avx2()
                                                                             : box_kernels_base();
}

}  // namespace corvanthel_algo::matting::detail
