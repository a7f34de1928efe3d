// The pieces of quantisation that the palette, quantise and bitmap units share.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "corvanthel_base/sample_coding.hpp"

namespace corvanthel_algo::quantize {

// The 8 × 8 ordered-dither matrix, built by doubling from (0): the matrix of side 2n holds 4M in
// its top-left quarter, 4M + 2 top right, 4M + 3 bottom left and 4M + 1 bottom right.
constexpr std::array<std::array<std::uint8_t, 8>, 8> kBayer = [] {
  std::array<std::array<std::uint8_t, 8>, 8> m{};
  for (std::size_t n = 1; n < 8; n *= 2)
    for (std::size_t y = 0; y < n; ++y)
      for (std::size_t x = 0; x < n; ++x) {
        const auto v = static_cast<std::uint8_t>(4 * m[y][x]);
        m[y][x] = v;
        m[y][x + n] = static_cast<std::uint8_t>(v + 2);
        m[y + n][x] = static_cast<std::uint8_t>(v + 3);
        m[y + n][x + n] = static_cast<std::uint8_t>(v + 1);
      }
  return m;
}();

// A byte of a working value, rounded half away from zero.
inline std::uint8_t byte_of(float v) { return corvanthel_base::encode_u8(v); }

}  // namespace corvanthel_algo::quantize
