// The blend of a filtered band row with its unfiltered values, for a run without a selection
// whose values are all clamped alike.
#pragma once

#include <cstddef>
#include <cstdint>

namespace corvanthel_plugins::band_blend {

// out[k] = o[k] + (f - o[k]) for the k-th float f of `filtered` (little-endian bytes, any
// alignment), with f = o[k] when it is NaN or infinite and clamped to 0..1 when `clamp` is set.
// `out` may be neither of the inputs.
void blend_row(const float* o, const std::uint8_t* filtered, float* out, std::size_t n, bool clamp);
// As `blend_row` with the result written over `o`.
void blend_row_in_place(float* o, const std::uint8_t* filtered, std::size_t n, bool clamp);

}  // namespace corvanthel_plugins::band_blend
