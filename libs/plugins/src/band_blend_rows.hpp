// The blend loop, compiled once for the base instruction set (band_blend.cpp) and once with AVX2
// (band_blend_avx2.cpp); both units are compiled at -O3, where it vectorises.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace corvanthel_plugins::band_blend::rows {

template <bool Clamp>
inline void blend_in_place(float* __restrict o, const std::uint8_t* __restrict filtered,
                           std::size_t n) {
  for (std::size_t k = 0; k < n; ++k) {
    std::uint32_t bits;
    std::memcpy(&bits, filtered + k * sizeof(float), sizeof(float));
    const float v = o[k];
    float f = (bits & 0x7F800000u) != 0x7F800000u ? std::bit_cast<float>(bits) : v;
    if constexpr (Clamp) f = std::min(std::max(f, 0.0f), 1.0f);
    o[k] = v + (f - v);
  }
}

// The AVX2 unit's entry point.
void blend_in_place_avx2(float* o, const std::uint8_t* filtered, std::size_t n, bool clamp);

}  // namespace corvanthel_plugins::band_blend::rows
