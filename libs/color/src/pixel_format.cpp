/*
 * Names, parses and prints the pixel format enums, and reads single samples from raw bytes as
 * floats. Names and parsing share the same tables, so each listed name parses back to its own
 * value.
 */
#include "corvanthel_color/pixel_format.hpp"

#include <bit>
#include <cstring>

#include <fmt/format.h>

#include "corvanthel_base/enum_names.hpp"
#include "corvanthel_base/panic.hpp"

namespace corvanthel_color {

namespace {

// The order must follow the numbering of ColorMode, because name() uses the enum value as the
// index.
constexpr auto kModeNames = corvanthel_base::enum_names<ColorMode>(
    "Bitmap", "Grayscale", "Indexed", "Rgb", "Cmyk", "Lab", "Multichannel", "Duotone");

}  // namespace

// Out-of-range numbers read as the table has always read them: modes by their low three bits,
// sample types as F32.
std::string_view name(ColorMode mode) {
  // The mask keeps the index inside the eight entries; mode number 9, for example, reads as 1,
  // "Grayscale".
  return kModeNames.names[static_cast<std::uint8_t>(mode) & 7];
}

std::string_view name(SampleType sample) {
  const auto i = static_cast<std::uint8_t>(sample);
  return i < kSampleTypeNames.size() ? kSampleTypeNames.names[i] : std::string_view("F32");
}

std::optional<ColorMode> parse_color_mode(std::string_view text) { return kModeNames.parse(text); }

std::optional<SampleType> parse_sample_type(std::string_view text) {
  return kSampleTypeNames.parse(text);
}

std::string debug_string(ColorMode mode) { return std::string(name(mode)); }
std::string debug_string(SampleType sample) { return std::string(name(sample)); }

std::string debug_string(const PixelFormat& format) {
  return fmt::format("PixelFormat {{ mode: {}, sample: {}, alpha: {} }}", name(format.mode),
                     name(format.sample), format.alpha);
}

float read_sample(std::span<const std::uint8_t> data, SampleType sample, std::size_t index) {
  const std::size_t width = bytes(sample);
  // The division rounds down, so an incomplete sample at the end cannot be read: seven bytes of
  // four-byte samples hold one, and index 1 panics. Comparing counts also avoids overflow in index
  // * width.
  if (index >= data.size() / width) corvanthel_base::panic("sample index past the pixel data");
  const std::uint8_t* p = data.data() + index * width;
  switch (sample) {
    case SampleType::U8: return decode_u8(p[0]);
    case SampleType::U16: return decode_u16(static_cast<std::uint16_t>(p[0] | (p[1] << 8)));
    case SampleType::F32: {
      // Samples are little-endian whatever the host's byte order. The casts come before the shifts
      // so that a high top byte is not shifted into the sign bit of an int.
      std::uint32_t bits = std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) |
                           (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
      return std::bit_cast<float>(bits);
    }
  }
  return 0.0f;
}

}  // namespace corvanthel_color
