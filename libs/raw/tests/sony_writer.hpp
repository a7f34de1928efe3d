// Sony's 8-bit block format for the tests, written by an encoder that is the inverse of the
// decoder's block reading and shares no code with it: 16 values of at most 2,047 become an
// 11-bit maximum and minimum, their positions and fourteen 7-bit steps above the minimum (in
// units of 2^shift, the smallest shift that fits the range), packed from bit 0 of a 128-bit
// little-endian number.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

namespace corvanthel_raw::testing {

// The 16 bytes of one block. Values between the minimum and maximum lose their low `shift` bits;
// `imax` and `imin` choose which positions hold the extremes (the first ones by default).
inline std::array<std::uint8_t, 16> sony_block(const std::array<std::uint16_t, 16>& v, int imax = -1,
                                               int imin = -1) {
  if (imax < 0) imax = int(std::max_element(v.begin(), v.end()) - v.begin());
  if (imin < 0) {
    imin = int(std::min_element(v.begin(), v.end()) - v.begin());
    if (imin == imax) imin = (imax + 1) % 16;
  }
  const std::uint32_t max = v[imax], min = v[imin];
  std::uint32_t shift = 0;
  const std::uint32_t range = min > max ? 0 : max - min;
  while (shift < 4 && range >= (128u << shift)) ++shift;
  std::array<std::uint8_t, 16> out{};
  unsigned at = 0;
  const auto put = [&](std::uint32_t value, unsigned count) {
    for (unsigned i = 0; i < count; ++i, ++at)
      if (value >> i & 1) out[at / 8] = static_cast<std::uint8_t>(out[at / 8] | 1u << (at % 8));
  };
  put(max, 11), put(min, 11), put(std::uint32_t(imax), 4), put(std::uint32_t(imin), 4);
  for (int p = 0; p < 16; ++p)
    if (p != imax && p != imin && at + 7 <= 128) put((v[p] - min) >> shift, 7);
  return out;
}

// Rows of `width` (a multiple of 32) 11-bit values as blocks: each 32 pixels are block A of the
// even columns and block B of the odd ones.
inline std::vector<std::uint8_t> sony_rows(const std::vector<std::uint16_t>& values,
                                           std::uint32_t width, std::uint32_t height) {
  std::vector<std::uint8_t> out;
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t g = 0; g < width; g += 32)
      for (std::uint32_t half = 0; half < 2; ++half) {
        std::array<std::uint16_t, 16> block{};
        for (std::uint32_t k = 0; k < 16; ++k) block[k] = values[y * width + g + 2 * k + half];
        const auto bytes = sony_block(block);
        out.insert(out.end(), bytes.begin(), bytes.end());
      }
  return out;
}

}  // namespace corvanthel_raw::testing
