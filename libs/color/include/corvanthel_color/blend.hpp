// Blend modes: the 28 layer blend modes, their labels and the colour arithmetic of each.
// Pure functions without state, safe to call from any number of threads.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvanthel_color::blend {

// A layer blend mode. The number is the mode's identity wherever a mode is passed by number;
// the CPU and GPU compositors use the same numbering.
enum class BlendMode : std::uint8_t {
  PassThrough = 0,
  Normal = 1,
  Dissolve = 2,
  Darken = 3,
  Multiply = 4,
  ColorBurn = 5,
  LinearBurn = 6,
  DarkerColor = 7,
  Lighten = 8,
  Screen = 9,
  ColorDodge = 10,
  LinearDodge = 11,
  LighterColor = 12,
  Overlay = 13,
  SoftLight = 14,
  HardLight = 15,
  VividLight = 16,
  LinearLight = 17,
  PinLight = 18,
  HardMix = 19,
  Difference = 20,
  Exclusion = 21,
  Subtract = 22,
  Divide = 23,
  Hue = 24,
  Saturation = 25,
  Color = 26,
  Luminosity = 27,
};

inline constexpr std::size_t kBlendModeCount = 28;

// Every mode, in numbering order.
inline constexpr std::array<BlendMode, kBlendModeCount> kBlendModes = [] {
  std::array<BlendMode, kBlendModeCount> all{};
  for (std::size_t i = 0; i < kBlendModeCount; ++i) all[i] = static_cast<BlendMode>(i);
  return all;
}();

// The mode of a number, or nothing for a number of 28 or more.
[[nodiscard]] constexpr std::optional<BlendMode> blend_mode_from_number(std::uint32_t number) {
  if (number >= kBlendModeCount) return std::nullopt;
  return static_cast<BlendMode>(number);
}

// The variant name ("ColorBurn"): the text form of records and the debug form.
[[nodiscard]] std::string_view name(BlendMode mode);
// The mode whose variant name is `text` exactly; nothing for any other text.
[[nodiscard]] std::optional<BlendMode> parse_blend_mode(std::string_view text);
// The English label shown to users ("Color Burn", "Linear Dodge (Add)").
[[nodiscard]] std::string_view label(BlendMode mode);
[[nodiscard]] std::string debug_string(BlendMode mode);

// A colour of three channels R, G, B, nominally 0 to 1 but never clamped on entry.
using Rgb = std::array<float, 3>;

// The per-channel formula of `mode` for backdrop value `backdrop` and source value `source`.
// Modes that leave the source unchanged and the whole-colour modes return `source`.
[[nodiscard]] float blend_channel(BlendMode mode, float backdrop, float source);

// `colour` moved to the luminosity `luminosity` (0.3 R + 0.59 G + 0.11 B) and clipped into
// range by scaling its channels about that luminosity. An achromatic colour is not clipped.
[[nodiscard]] Rgb set_lum(const Rgb& colour, float luminosity);

// The blended colour of `source` over `backdrop`. Opacity, alpha, masks, the pattern of
// Dissolve and the group behaviour of PassThrough belong to the caller.
[[nodiscard]] Rgb blend_rgb(BlendMode mode, const Rgb& backdrop, const Rgb& source);
// Whether each colour channel of `blend_rgb`'s result depends on that channel of the two colours
// alone: all modes but Darker Color, Lighter Color, Hue, Saturation, Color and Luminosity.
[[nodiscard]] constexpr bool separable(BlendMode mode) {
  using enum BlendMode;
  return mode != DarkerColor && mode != LighterColor && mode != Hue && mode != Saturation &&
         mode != Color && mode != Luminosity;
}

// The 16-bit hash of a pixel position (x, y) that gradient dithering and the fills' Dissolve
// threshold: the same pixel gives the same value on every run, neighbours unrelated ones.
[[nodiscard]] constexpr std::uint32_t position_hash16(std::int32_t x, std::int32_t y) {
  std::uint32_t h =
      (static_cast<std::uint32_t>(x) * 0x9E3779B1u) ^ (static_cast<std::uint32_t>(y) * 0x85EBCA77u);
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  return h & 0xFFFFu;
}

// The dither a gradient adds to each colour channel at (x, y): at most half an 8-bit step
// either way.
[[nodiscard]] constexpr float dither_noise(std::int32_t x, std::int32_t y) {
  return (static_cast<float>(position_hash16(x, y)) / 65535.0f - 0.5f) / 255.0f;
}

}  // namespace corvanthel_color::blend
