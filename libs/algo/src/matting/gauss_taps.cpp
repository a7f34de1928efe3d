#include "gauss_taps.hpp"

#include "corvanthel_base/simd_level.hpp"
#include "gauss_taps_kernel.hpp"

namespace corvanthel_algo::matting::detail {

void add_scaled_base(float* out, const float* in, float t, std::size_t n) {
  add_scaled_body(out, in, t, n);
}

AddScaled add_scaled() {
  static const AddScaled chosen =
      corvanthel_base::simd::detect_level(false) == corvanthel_base::simd::Level::Avx2
          ? add_scaled_avx2
          : add_scaled_base;
  return chosen;
}

}  // namespace corvanthel_algo::matting::detail
