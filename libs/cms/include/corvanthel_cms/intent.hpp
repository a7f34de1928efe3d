// Intent: the four ICC rendering intents, numbered as in ICC data.
#pragma once

#include <cstdint>
#include <string_view>

namespace corvanthel_cms {

enum class Intent : std::uint8_t {
  Perceptual = 0,
  RelativeColorimetric = 1,
  Saturation = 2,
  AbsoluteColorimetric = 3,
};

// The variant name ("Perceptual", ...).
constexpr std::string_view name(Intent intent) {
  constexpr std::string_view names[] = {"Perceptual", "RelativeColorimetric", "Saturation",
                                        "AbsoluteColorimetric"};
  return names[static_cast<std::uint8_t>(intent) & 3];
}

}  // namespace corvanthel_cms
