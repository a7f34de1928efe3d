// Pixel formats: colour modes, stored sample types and the encoding of one sample.
// Plain values and pure functions: safe to use from any number of threads.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "corvanthel_base/enum_names.hpp"
#include "corvanthel_base/sample_coding.hpp"

namespace corvanthel_color {

// The colour mode of a raster or a colour value. The numbering is stored in files.
enum class ColorMode : std::uint8_t {
  Bitmap = 0,
  Grayscale = 1,
  Indexed = 2,
  Rgb = 3,
  Cmyk = 4,
  Lab = 5,
  Multichannel = 6,
  Duotone = 7,
};

inline constexpr std::array<ColorMode, 8> kColorModes = {
    ColorMode::Bitmap, ColorMode::Grayscale, ColorMode::Indexed,      ColorMode::Rgb,
    ColorMode::Cmyk,   ColorMode::Lab,       ColorMode::Multichannel, ColorMode::Duotone};

// Number of colour channels a pixel of `mode` stores (1, 1, 3, 3, 4, 3, 3, 1).
[[nodiscard]] constexpr std::size_t channels(ColorMode mode) {
  constexpr std::uint8_t kChannels[8] = {1, 1, 3, 3, 4, 3, 3, 1};
  return kChannels[static_cast<std::uint8_t>(mode) & 7];
}

// The mode a document's layer pixels are stored in for a document of `mode`: Bitmap and Duotone
// documents keep gray pixels, Indexed and Multichannel documents RGB pixels, the others their own.
[[nodiscard]] constexpr ColorMode pixel_mode(ColorMode mode) {
  switch (mode) {
    case ColorMode::Bitmap:
    case ColorMode::Duotone: return ColorMode::Grayscale;
    case ColorMode::Indexed:
    case ColorMode::Multichannel: return ColorMode::Rgb;
    default: return mode;
  }
}

// The stored width of one sample.
enum class SampleType : std::uint8_t {
  U8 = 0,
  U16 = 1,
  F32 = 2,
};
// The names of the values, in their order.
inline constexpr auto kSampleTypeNames =
    corvanthel_base::enum_names<SampleType>("U8", "U16", "F32");

inline constexpr std::array<SampleType, 3> kSampleTypes = {SampleType::U8, SampleType::U16,
                                                           SampleType::F32};

// Bytes of one stored sample: 1, 2 or 4.
[[nodiscard]] constexpr std::size_t bytes(SampleType sample) {
  switch (sample) {
    case SampleType::U8: return 1;
    case SampleType::U16: return 2;
    case SampleType::F32: return 4;
  }
  return 4;
}

// Variant names ("Rgb", "U16"), used by debug forms and wherever these values are text.
[[nodiscard]] std::string_view name(ColorMode mode);
[[nodiscard]] std::string_view name(SampleType sample);
// The variant of a name as `name` spells it; nothing for any other text.
[[nodiscard]] std::optional<ColorMode> parse_color_mode(std::string_view text);
[[nodiscard]] std::optional<SampleType> parse_sample_type(std::string_view text);

// How a pixel is stored: the colour channels of `mode`, then one alpha sample when `alpha`,
// every sample `sample` wide, little-endian, with nothing between samples or pixels.
struct PixelFormat {
  ColorMode mode = ColorMode::Rgb;
  SampleType sample = SampleType::U8;
  bool alpha = false;

  friend constexpr bool operator==(const PixelFormat&, const PixelFormat&) = default;

  [[nodiscard]] constexpr std::size_t samples_per_pixel() const {
    return channels(mode) + (alpha ? 1 : 0);
  }
  [[nodiscard]] constexpr std::size_t bytes_per_pixel() const {
    return samples_per_pixel() * bytes(sample);
  }
};

// Debug forms: "Rgb", "U8", "PixelFormat { mode: Rgb, sample: U8, alpha: true }".
[[nodiscard]] std::string debug_string(ColorMode mode);
[[nodiscard]] std::string debug_string(SampleType sample);
[[nodiscard]] std::string debug_string(const PixelFormat& format);

// Sample coding: the 8- and 16-bit codes of working values and back.
using corvanthel_base::decode_u16;
using corvanthel_base::decode_u8;
using corvanthel_base::encode_u16;
using corvanthel_base::encode_u8;

// The working value of sample number `index` (counted in samples) of `data`. Stops with an
// internal error when the sample's bytes lie past the end of `data`.
[[nodiscard]] float read_sample(std::span<const std::uint8_t> data, SampleType sample,
                                std::size_t index);

}  // namespace corvanthel_color
