// JPEG: the metadata scan and quality estimate, the decode path and the encoder.
#pragma once

#include "corvanthel_codecs/error.hpp"
#include "corvanthel_codecs/image.hpp"
#include "corvanthel_codecs/options.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>
#include "corvanthel_base/expected.hpp"

namespace corvanthel_codecs::jpeg {

// The largest width and height libjpeg encodes (its JPEG_MAX_DIMENSION), below the 65535 of the
// frame header: larger images are refused before the encoder is created.
inline constexpr std::uint32_t kMaxDimension = 65500;

struct Frame {
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  std::uint8_t components = 0;
  friend bool operator==(const Frame&, const Frame&) = default;
};

struct Density {
  float x = 0;
  float y = 0;
  friend bool operator==(const Density&, const Density&) = default;
};

struct JpegScan {
  std::optional<Bytes> icc;
  std::optional<Bytes> exif;
  std::optional<std::string> xmp;
  std::optional<Frame> frame;
  std::optional<Density> density;
  std::optional<std::array<std::uint16_t, 64>> luma_table;
  friend bool operator==(const JpegScan&, const JpegScan&) = default;
};

// The metadata segments before the first scan; never fails.
[[nodiscard]] JpegScan scan_metadata(std::span<const std::uint8_t> bytes);
// The quality (1..100) the file was most likely written with.
[[nodiscard]] std::optional<std::uint8_t> estimate_quality(std::span<const std::uint8_t> bytes);

// Decodes JPEG bytes within the limits, not yet turned upright.
[[nodiscard]] corvanthel_base::Expected<Image, CodecError> decode(
    std::span<const std::uint8_t> bytes, const Limits& limits);

[[nodiscard]] corvanthel_base::Expected<Bytes, CodecError> encode(const Image& image,
                                                                  SampleType target_type,
                                                                  ChannelLayout target_layout,
                                                                  const EncodeOptions& options);
// The APP1 payloads of an EXIF block and an XMP packet, upright; nothing when they do not fit.
[[nodiscard]] std::optional<Bytes> exif_segment(std::span<const std::uint8_t> exif);
[[nodiscard]] std::optional<Bytes> xmp_segment(std::string_view xmp);

}  // namespace corvanthel_codecs::jpeg
