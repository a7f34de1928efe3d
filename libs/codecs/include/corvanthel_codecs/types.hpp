// The small vocabularies of the codecs library: sample types, channel layouts and file formats.
#pragma once

#include <cstdint>
#include <string_view>

namespace corvanthel_codecs {

enum class SampleType : std::uint8_t { U8, U16, F16, F32 };
enum class ChannelLayout : std::uint8_t { Gray, GrayA, Rgb, Rgba, Cmyk, CmykA };

[[nodiscard]] std::string_view name(SampleType t);
[[nodiscard]] std::string_view name(ChannelLayout l);

// 1, 2, 2 or 4.
[[nodiscard]] constexpr std::uint8_t bytes_per_sample(SampleType t) {
  switch (t) {
    case SampleType::U8: return 1;
    case SampleType::U16:
    case SampleType::F16: return 2;
    case SampleType::F32: return 4;
  }
  return 1;
}

// Channel count of a layout: 1, 2, 3, 4, 4, 5.
[[nodiscard]] constexpr std::uint8_t channels(ChannelLayout l) {
  constexpr std::uint8_t table[] = {1, 2, 3, 4, 4, 5};
  return table[static_cast<std::uint8_t>(l)];
}

[[nodiscard]] constexpr bool has_alpha(ChannelLayout l) {
  return l == ChannelLayout::GrayA || l == ChannelLayout::Rgba || l == ChannelLayout::CmykA;
}

enum class ColourModel : std::uint8_t { Gray, Rgb, Cmyk };
[[nodiscard]] constexpr ColourModel colour_model(ChannelLayout l) {
  switch (l) {
    case ChannelLayout::Gray:
    case ChannelLayout::GrayA: return ColourModel::Gray;
    case ChannelLayout::Rgb:
    case ChannelLayout::Rgba: return ColourModel::Rgb;
    default: return ColourModel::Cmyk;
  }
}

// Bytes of one pixel.
[[nodiscard]] constexpr std::uint32_t pixel_bytes(ChannelLayout l, SampleType t) {
  return std::uint32_t{channels(l)} * bytes_per_sample(t);
}

enum class Format : std::uint8_t {
  Png,
  Jpeg,
  Tiff,
  WebP,
  Gif,
  Bmp,
  Tga,
  Ico,
  Pnm,
  Qoi,
  OpenExr,
  Hdr,
  Avif,
  Heic
};

// The variant name ("Png", "OpenExr"), used in error texts.
[[nodiscard]] std::string_view variant_name(Format f);
// The display name ("PNG", "OpenEXR", "Netpbm"), used in warning texts.
[[nodiscard]] std::string_view name(Format f);

}  // namespace corvanthel_codecs
