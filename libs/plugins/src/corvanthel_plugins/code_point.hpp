// The code point of a well-formed UTF-8 sequence, for the plug-in library's texts.
#pragma once

#include <cstddef>
#include <string_view>

namespace corvanthel_plugins {

// The code point of the well-formed sequence of `len` bytes (as `corvanthel_base::utf8_sequence`
// measured it) at text[i].
inline char32_t code_point_at(std::string_view text, std::size_t i, std::size_t len) {
  const auto b = [&](std::size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(text[i + k])); };
  switch (len) {
    case 2: return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
    case 3: return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    case 4: return ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
    default: return b(0);
  }
}

}  // namespace corvanthel_plugins
