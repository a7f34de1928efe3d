// The camera make as identification compares it.
#pragma once

#include <cstdint>
#include <string>

namespace corvanthel_raw {

inline constexpr std::uint16_t kMakeTag = 271;

// `text` with the ASCII letters a to z upper-cased and every other byte unchanged.
inline std::string upper_ascii(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

}  // namespace corvanthel_raw
