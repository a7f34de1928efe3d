// Compiled at -O3 (see CMakeLists.txt): the loops vectorise.
#include "corvanthel_plugins/band_blend.hpp"

#include "band_blend_rows.hpp"

namespace corvanthel_plugins::band_blend {

corvanthel_base::simd::LevelSwitch& levels() {
  // The static is built on the first call and shared by every caller, so a level set through the
  // returned reference holds for later rows.
  static corvanthel_base::simd::LevelSwitch switch_(
      corvanthel_base::simd::level_up_to(corvanthel_base::simd::Level::Avx2));
  return switch_;
}

void blend_row_in_place(float* o, const std::uint8_t* filtered, std::size_t n, bool clamp) {
  if (levels().current() == corvanthel_base::simd::Level::Avx2) {
    rows::blend_in_place_avx2(o, filtered, n, clamp);
  } else if (clamp) {
    // Choosing the template here settles clamping once per row, outside the loop.
    rows::blend_in_place<true>(o, filtered, n);
  } else {
    rows::blend_in_place<false>(o, filtered, n);
  }
}

}  // namespace corvanthel_plugins::band_blend
