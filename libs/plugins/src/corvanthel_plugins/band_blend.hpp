// The blend of a filtered band row with its unfiltered values, for a run without a selection
// whose values are all clamped alike.
#pragma once

#include <cstddef>
#include <cstdint>

#include "corvanthel_base/simd_level.hpp"

namespace corvanthel_plugins::band_blend {

// o[k] = o[k] + (f - o[k]) for the k-th float f of `filtered` (little-endian bytes, any
// alignment), with f = o[k] when it is NaN or infinite and clamped to 0..1 when `clamp` is set.
// `o` and `filtered` do not overlap. Eight values at a time where the processor has AVX2, with
// the same results.
void blend_row_in_place(float* o, const std::uint8_t* filtered, std::size_t n, bool clamp);

// The level the blend uses (tests lower it to run the base code).
corvanthel_base::simd::LevelSwitch& levels();

}  // namespace corvanthel_plugins::band_blend
