// The 26-byte file header of PSD (version 1) and PSB (version 2) files, and its colour mode.
#pragma once

#include "corvanthel_psd/io.hpp"

#include <string>

namespace corvanthel_psd {

// A colour mode by its file code; Unknown keeps any other code.
struct ColorMode {
  enum Kind : std::uint8_t {
    Bitmap,
    Grayscale,
    Indexed,
    Rgb,
    Cmyk,
    Multichannel,
    Duotone,
    Lab,
    Unknown
  };
  Kind kind = Rgb;
  std::uint16_t code = 3;

  constexpr ColorMode() = default;
  constexpr ColorMode(Kind k) : kind(k), code(code_of(k)) {}
  [[nodiscard]] static constexpr ColorMode from_code(std::uint16_t c) {
    ColorMode m;
    m.code = c;
    m.kind = Unknown;
    for (std::uint8_t k = 0; k < Unknown; ++k)
      if (code_of(static_cast<Kind>(k)) == c) m.kind = static_cast<Kind>(k);
    return m;
  }
  [[nodiscard]] static constexpr std::uint16_t code_of(Kind k) {
    constexpr std::uint16_t codes[] = {0, 1, 2, 3, 4, 7, 8, 9, 0xFFFF};
    return codes[k];
  }
  friend bool operator==(const ColorMode&, const ColorMode&) = default;
};

// "Rgb", or "Unknown(5)" for a code without a name.
[[nodiscard]] std::string debug_string(ColorMode mode);

struct Header {
  bool psb = false;
  std::array<std::uint8_t, 6> reserved{};
  std::uint16_t channels = 3;
  std::uint32_t height = 1;
  std::uint32_t width = 1;
  std::uint16_t depth = 8;
  ColorMode color_mode;

  // Channels 1..=56, sides 1..=300000, depth 1, 8, 16 or 32.
  [[nodiscard]] Result<void> validate() const;
  friend bool operator==(const Header&, const Header&) = default;
};

}  // namespace corvanthel_psd
