// PNG writing: the encoder, paletted PNG, and the band-parallel image data compressor.
#pragma once

#include "corvanthel_codecs/error.hpp"
#include "corvanthel_codecs/image.hpp"
#include "corvanthel_codecs/options.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>
#include "corvanthel_base/expected.hpp"

namespace corvanthel_codecs::png {

[[nodiscard]] corvanthel_base::Expected<Bytes, CodecError> encode(const Image& image,
                                                                  SampleType target_type,
                                                                  ChannelLayout target_layout,
                                                                  const EncodeOptions& options);

using Rgb8 = std::array<std::uint8_t, 3>;
[[nodiscard]] corvanthel_base::Expected<Bytes, CodecError> encode_indexed(
    std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> indices,
    std::span<const Rgb8> palette, bool has_transparent, std::uint8_t transparent_index);

// The zlib stream of a PNG's image data, filtered and deflated in bands on `threads` threads
// (2 to 32); nothing when a band could not be compressed. Pixels are in PNG byte order.
[[nodiscard]] std::optional<Bytes> parallel_idat(std::span<const std::uint8_t> pixels,
                                                 std::size_t row_length,
                                                 std::size_t bytes_per_pixel, std::uint32_t height,
                                                 std::uint32_t threads, std::uint8_t level);

// Decodes PNG bytes (first frame of an animation) within the limits, not yet turned upright.
[[nodiscard]] corvanthel_base::Expected<Image, CodecError> decode(
    std::span<const std::uint8_t> bytes, const Limits& limits);

}  // namespace corvanthel_codecs::png
