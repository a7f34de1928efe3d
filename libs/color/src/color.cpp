/*
 * Turns a Color of whichever mode into RGB floats, 8-bit RGBA or debug text. The conversions share
 * one switch over the mode, where the clamped flag matters for Lab alone; the other modes give the
 * same result either way.
 */
#include "corvanthel_color/color.hpp"

#include <fmt/format.h>

#include "corvanthel_base/float_text.hpp"
#include "corvanthel_color/convert.hpp"

namespace corvanthel_color {

namespace {

// Lab components are stored scaled to 0..1 and expanded here: L by 100, a and b by 255 with an
// offset of 128. A stored 208/255 thus becomes a = 80.
std::array<float, 3> lab_of(const Color& color, bool clamped) {
  const float l = color.c[0] * 100.0f;
  const float a = color.c[1] * 255.0f + -128.0f;
  const float b = color.c[2] * 255.0f + -128.0f;
  return clamped ? convert::lab_to_srgb(l, a, b) : convert::lab_to_srgb_unclamped(l, a, b);
}

std::array<float, 3> rgb_of(const Color& color, bool clamped) {
  const auto& c = color.c;
  switch (color.mode) {
    case ColorMode::Bitmap:
    case ColorMode::Grayscale:
    case ColorMode::Duotone: return {c[0], c[0], c[0]};
    case ColorMode::Indexed:
    case ColorMode::Rgb:
    case ColorMode::Multichannel: return {c[0], c[1], c[2]};
    case ColorMode::Cmyk: return convert::cmyk_to_rgb(c[0], c[1], c[2], c[3]);
    case ColorMode::Lab: return lab_of(color, clamped);
  }
  // Reached only when mode holds a number outside the cases above; the components are then read as
  // RGB.
  return {c[0], c[1], c[2]};
}

}  // namespace

std::array<float, 3> Color::to_rgb() const { return rgb_of(*this, true); }

std::array<float, 3> Color::to_rgb_unclamped() const { return rgb_of(*this, false); }

std::array<std::uint8_t, 4> Color::to_rgba8() const {
  // Starts from the clamped form, which still lets RGB values outside 0..1 through, so encode_u8
  // has to bring them into range.
  const std::array<float, 3> rgb = to_rgb();
  return {encode_u8(rgb[0]), encode_u8(rgb[1]), encode_u8(rgb[2]), encode_u8(alpha)};
}

std::string debug_string(const Color& color) {
  using corvanthel_base::float_debug_text;
  return fmt::format("Color {{ mode: {}, c: [{}, {}, {}, {}], alpha: {} }}", name(color.mode),
                     float_debug_text(color.c[0]), float_debug_text(color.c[1]),
                     float_debug_text(color.c[2]), float_debug_text(color.c[3]),
                     float_debug_text(color.alpha));
}

}  // namespace corvanthel_color
