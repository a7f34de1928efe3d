/*
 * Builds the shared tap loops for the baseline instruction set and chooses between them and the
 * AVX2 versions. Callers fetch a function pointer from a chooser and run their loops through it.
 */
#include "gauss_taps.hpp"

#include "corvanthel_base/simd_level.hpp"
#include "gauss_taps_kernel.hpp"

namespace corvanthel_algo::matting::detail {

void add_scaled_base(float* out, const float* in, float t, std::size_t n) {
  add_scaled_body(out, in, t, n);
}

void sum_taps_base(float* out, const float* in, std::size_t stride, const float* w,
                   std::size_t taps, std::size_t n) {
  sum_taps_body(out, in, stride, w, taps, n);
}

SumTaps sum_taps() {
  // Detection runs on the first call only; later calls return the stored pointer.
  static const SumTaps chosen =
      corvanthel_base::simd::detect_level(false) == corvanthel_base::simd::Level::Avx2
          ? sum_taps_avx2
          : sum_taps_base;
  return chosen;
}

AddScaled add_scaled() {
  static const AddScaled chosen =
      corvanthel_base::simd::detect_level(false) == corvanthel_base::simd::Level::Avx2
          ? add_scaled_avx2
          : add_scaled_base;
  return chosen;
}

}  // namespace corvanthel_algo::matting::detail
