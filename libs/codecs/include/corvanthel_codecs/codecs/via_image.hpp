// The generic decoder and encoder path: GIF, BMP, TGA, ICO, QOI and Radiance HDR.
#pragma once

#include "corvanthel_codecs/error.hpp"
#include "corvanthel_codecs/image.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include "corvanthel_base/expected.hpp"

namespace corvanthel_codecs::via_image {

// An error of one of the decoders behind this path, by kind.
struct DecoderError {
  enum class Kind : std::uint8_t {
    SizeLimit,         // the image size exceeds a limit
    MemoryLimit,       // an allocation would exceed a limit
    LimitUnsupported,  // a limit was asked that the decoder cannot enforce
    Unsupported,       // an unsupported feature or format
    Other,             // decoding, parameter or input errors
  };
  Kind kind = Kind::Other;
  std::string message;
  friend bool operator==(const DecoderError&, const DecoderError&) = default;
};

[[nodiscard]] CodecError map_err(const DecoderError& error, Format format);

// Counts the frames of a GIF from its block headers, without decoding.
[[nodiscard]] std::optional<DecodeWarning> gif_more_frames(std::span<const std::uint8_t> bytes);

// Decodes the first image of a GIF, BMP, TGA, ICO, QOI or Radiance HDR file within the limits.
[[nodiscard]] corvanthel_base::Expected<Image, CodecError> decode(
    Format format, std::span<const std::uint8_t> bytes, const Limits& limits);

// Writes one image with no metadata, converted to the planned sample type and layout.
[[nodiscard]] corvanthel_base::Expected<Bytes, CodecError> encode(const Image& image, Format format,
                                                                  SampleType target_type,
                                                                  ChannelLayout target_layout);

}  // namespace corvanthel_codecs::via_image
