// The codec image: a flat raster held in memory with its layout, sample type, ICC profile,
// metadata and the warnings of its decode; and the sample conversions every reader and writer
// relies on.
#pragma once

#include "corvanthel_codecs/error.hpp"
#include "corvanthel_codecs/types.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>
#include "corvanthel_base/expected.hpp"

namespace corvanthel_codecs {

using Bytes = std::vector<std::uint8_t>;

struct TextEntry {
  std::string keyword;
  std::string value;
  friend bool operator==(const TextEntry&, const TextEntry&) = default;
};

struct Dpi {
  float x = 0;
  float y = 0;
  friend bool operator==(const Dpi&, const Dpi&) = default;
};

struct Metadata {
  std::vector<TextEntry> text;
  std::optional<Bytes> exif;
  std::optional<std::string> xmp;
  std::optional<Bytes> image_resources;
  std::optional<Bytes> layer_data;
  std::optional<Dpi> dpi;
  friend bool operator==(const Metadata&, const Metadata&) = default;
};

// Half-precision bit patterns and single-precision floats, round to nearest even.
[[nodiscard]] float half_to_float(std::uint16_t h);
[[nodiscard]] std::uint16_t float_to_half(float f);

struct Image {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  ChannelLayout layout = ChannelLayout::Gray;
  SampleType sample_type = SampleType::U8;
  Bytes data;
  std::optional<Bytes> icc;
  Metadata metadata;
  std::vector<DecodeWarning> warnings;

  friend bool operator==(const Image&, const Image&) = default;

  [[nodiscard]] static corvanthel_base::Expected<Image, CodecError> from_raw(std::uint32_t width,
                                                                             std::uint32_t height,
                                                                             ChannelLayout layout,
                                                                             SampleType sample_type,
                                                                             Bytes data);
  [[nodiscard]] static corvanthel_base::Expected<Image, CodecError> from_f16(
      std::uint32_t width, std::uint32_t height, ChannelLayout layout,
      const std::vector<std::uint16_t>& values);
  [[nodiscard]] static corvanthel_base::Expected<Image, CodecError> from_f32(
      std::uint32_t width, std::uint32_t height, ChannelLayout layout,
      const std::vector<float>& values);

  [[nodiscard]] std::uint32_t bytes_per_pixel() const { return pixel_bytes(layout, sample_type); }
  [[nodiscard]] std::size_t sample_count() const {
    return data.size() / bytes_per_sample(sample_type);
  }

  // Every sample as a normalized float, in storage order.
  [[nodiscard]] std::vector<float> to_normalized() const;
  // One sample by sample index; an index beyond the samples is a programming error (panics).
  [[nodiscard]] float sample_normalized(std::size_t index) const;
  // The image in another layout and sample type (no colour management).
  [[nodiscard]] Image convert(ChannelLayout target_layout, SampleType target_type) const;
  // The pixels as Rgba U8.
  [[nodiscard]] Bytes to_rgba8() const;
  // The image turned upright for an EXIF orientation; metadata orientation reset to 1.
  [[nodiscard]] static corvanthel_base::Expected<Image, CodecError> oriented(
      Image image, std::uint16_t orientation);
};

// One sample of `target` per float.
[[nodiscard]] Bytes quantize(const std::vector<float>& values, SampleType target);

}  // namespace corvanthel_codecs
