// Color: one colour value in any colour mode, with its sRGB form for display.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "corvanthel_color/pixel_format.hpp"

namespace corvanthel_color {

// A colour in a document colour mode. `c` is read by `mode`: c[0] the gray level
// (Bitmap, Grayscale, Duotone); c[0..2] red, green, blue (Indexed, Rgb, Multichannel);
// c[0..3] cyan, magenta, yellow, black ink (Cmyk); c[0] = L / 100, c[1] = (a + 128) / 255,
// c[2] = (b + 128) / 255 (Lab). Components a mode does not use keep their values.
struct Color {
  ColorMode mode = ColorMode::Rgb;
  std::array<float, 4> c = {0.0f, 0.0f, 0.0f, 0.0f};
  float alpha = 1.0f;

  friend bool operator==(const Color&, const Color&) = default;

  // sRGB for display. Gray and RGB-like values pass unclamped; Lab is clamped to sRGB;
  // CMYK goes through `convert::cmyk_to_rgb`.
  [[nodiscard]] std::array<float, 3> to_rgb() const;
  // As `to_rgb`, but Lab colours outside sRGB are not clipped.
  [[nodiscard]] std::array<float, 3> to_rgb_unclamped() const;
  // `to_rgb` and `alpha` as four bytes (each value clamped, NaN giving 0, rounded half up).
  [[nodiscard]] std::array<std::uint8_t, 4> to_rgba8() const;
};

// "Color { mode: Rgb, c: [1.0, 0.5, 0.0, 0.0], alpha: 1.0 }".
[[nodiscard]] std::string debug_string(const Color& color);

}  // namespace corvanthel_color
