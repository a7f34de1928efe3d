#include "select/channel_split_rows.hpp"

#include <bit>
#include <cstring>

namespace corvanthel_engine::channel_cmds {

void split_rgba_row(const std::uint8_t* rgba, std::size_t n, std::uint8_t* red, std::uint8_t* green,
                    std::uint8_t* blue) {
  static_assert(std::endian::native == std::endian::little);
  // A pixel as one little-endian word, each output pixel as one: grey in the low byte, alpha in
  // the high one.
  for (std::size_t i = 0; i < n; ++i) {
    std::uint32_t p;
    std::memcpy(&p, rgba + 4 * i, 4);
    const std::uint16_t r = static_cast<std::uint16_t>((p & 0xffu) | 0xff00u),
                        g = static_cast<std::uint16_t>(((p >> 8) & 0xffu) | 0xff00u),
                        b = static_cast<std::uint16_t>(((p >> 16) & 0xffu) | 0xff00u);
    std::memcpy(red + 2 * i, &r, 2);
    std::memcpy(green + 2 * i, &g, 2);
    std::memcpy(blue + 2 * i, &b, 2);
  }
}

}  // namespace corvanthel_engine::channel_cmds
