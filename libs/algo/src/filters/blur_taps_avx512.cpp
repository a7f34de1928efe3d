// The small-radius blur's tap sums over sixteen floats a vector with AVX-512 (this unit is
// compiled with -mavx512f and without contraction: AVX-512 has fused multiply-adds, which would
// change the sums' bits).
#pragma GCC diagnostic ignored "-Wpsabi"

#include "filters/blur_taps.hpp"
#include "filters/blur_taps_kernel.hpp"

namespace corvanthel_algo::blur::detail {

void taps_into_avx512(float* out, std::size_t n, const float* src, std::size_t step,
                      const float* w, std::size_t taps, bool from_zero) {
  using V = float __attribute__((vector_size(64)));
  using H = float __attribute__((vector_size(32)));
  taps_body<V, H>(out, n, src, step, w, taps, from_zero);
}

}  // namespace corvanthel_algo::blur::detail
