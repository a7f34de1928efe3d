// Straight float pixels to the premultiplied 8-bit colours of the CPU canvas's display texture:
// the kernel chosen at run time and the switch that holds its level (tests lower it to run each
// level the machine has).
#pragma once

#include <array>
#include <cstddef>

#include "corvanthel_base/simd_level.hpp"
#include "corvanthel_uikit/types.hpp"

namespace corvanthel_ui::canvas::detail {

corvanthel_base::simd::LevelSwitch& display_levels();

// The first `count` rounded down to a multiple of 8 pixels of `in` into `out`, as the one-pixel
// code makes them, eight at a time (compiled for AVX2, called only where it runs); how many.
std::size_t premultiplied_bytes_avx2(const std::array<float, 4>* in, std::size_t count,
                                     corvanthel_uikit::Color32* out);

}  // namespace corvanthel_ui::canvas::detail
