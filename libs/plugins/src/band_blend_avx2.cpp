// The blend loop with AVX2 (this unit is compiled with -mavx2 -O3): eight values a register
// where the base instruction set takes four, the same operations on each.
#include "band_blend_rows.hpp"

namespace corvanthel_plugins::band_blend::rows {

void blend_in_place_avx2(float* o, const std::uint8_t* filtered, std::size_t n, bool clamp) {
  if (clamp) {
    blend_in_place<true>(o, filtered, n);
  } else {
    blend_in_place<false>(o, filtered, n);
  }
}

}  // namespace corvanthel_plugins::band_blend::rows
