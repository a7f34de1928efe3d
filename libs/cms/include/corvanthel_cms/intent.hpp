// Intent: the four ICC rendering intents, numbered as in ICC data.
#pragma once

#include <corvanthel_base/enum_names.hpp>

#include <cstdint>
#include <string_view>

namespace corvanthel_cms {

enum class Intent : std::uint8_t {
  Perceptual = 0,
  RelativeColorimetric = 1,
  Saturation = 2,
  AbsoluteColorimetric = 3,
};

inline constexpr auto kIntentNames = corvanthel_base::enum_names<Intent>(
    "Perceptual", "RelativeColorimetric", "Saturation", "AbsoluteColorimetric");

// The variant name ("Perceptual", ...).
[[nodiscard]] constexpr std::string_view name(Intent intent) { return kIntentNames.name(intent); }

}  // namespace corvanthel_cms
