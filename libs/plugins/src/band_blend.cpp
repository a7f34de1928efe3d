// Compiled at -O3 (see CMakeLists.txt): the loops vectorise.
#include "corvanthel_plugins/band_blend.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

namespace corvanthel_plugins::band_blend {

namespace {

template <bool Clamp>
void blend_row_as(const float* __restrict o, const std::uint8_t* __restrict filtered, float* __restrict out,
                  std::size_t n) {
  for (std::size_t k = 0; k < n; ++k) {
    std::uint32_t bits;
    std::memcpy(&bits, filtered + k * sizeof(float), sizeof(float));
    float f = (bits & 0x7F800000u) != 0x7F800000u ? std::bit_cast<float>(bits) : o[k];
    if constexpr (Clamp) f = std::min(std::max(f, 0.0f), 1.0f);
    out[k] = o[k] + (f - o[k]);
  }
}

template <bool Clamp>
void blend_row_in_place_as(float* __restrict o, const std::uint8_t* __restrict filtered,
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

}  // namespace

void blend_row_in_place(float* o, const std::uint8_t* filtered, std::size_t n, bool clamp) {
  if (clamp) {
    blend_row_in_place_as<true>(o, filtered, n);
  } else {
    blend_row_in_place_as<false>(o, filtered, n);
  }
}

void blend_row(const float* o, const std::uint8_t* filtered, float* out, std::size_t n, bool clamp) {
  if (clamp) {
    blend_row_as<true>(o, filtered, out, n);
  } else {
    blend_row_as<false>(o, filtered, out, n);
  }
}

}  // namespace corvanthel_plugins::band_blend
