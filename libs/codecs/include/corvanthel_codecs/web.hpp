// Encoders for web output: indexed and animated GIF with our own LZW coder, WBMP, and 8-bit RGB
// JPEG with quality, progressive and density settings.
#pragma once

#include "corvanthel_codecs/error.hpp"
#include "corvanthel_codecs/image.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>
#include "corvanthel_base/expected.hpp"

namespace corvanthel_codecs::web {

using Rgb8 = std::array<std::uint8_t, 3>;

struct GifFrame {
  Bytes indices;
  std::vector<Rgb8> palette;
  std::optional<std::uint8_t> transparent;
  std::uint16_t delay = 0;  // hundredths of a second
  friend bool operator==(const GifFrame&, const GifFrame&) = default;
};

// GIF-flavoured LZW codes, least significant bit first (no size byte, no sub-blocks).
[[nodiscard]] Bytes lzw_encode(std::span<const std::uint8_t> data, std::uint8_t min_code_size);

[[nodiscard]] corvanthel_base::Expected<Bytes, CodecError> encode_gif_indexed(
    std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> indices,
    std::span<const Rgb8> palette, std::optional<std::uint8_t> transparent, bool interlaced);

[[nodiscard]] corvanthel_base::Expected<Bytes, CodecError> encode_gif_animated(
    std::uint32_t width, std::uint32_t height, std::span<const GifFrame> frames, bool looping);

// Zero pixels are black, any other value white.
[[nodiscard]] corvanthel_base::Expected<Bytes, CodecError> encode_wbmp(
    std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> pixels);

void put_multibyte(Bytes& out, std::uint32_t value);

[[nodiscard]] corvanthel_base::Expected<Bytes, CodecError> encode_jpeg_rgb8(
    std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> rgb,
    std::uint8_t quality, bool progressive, bool optimise,
    std::optional<std::span<const std::uint8_t>> icc, std::optional<float> pixels_per_inch,
    std::optional<std::span<const std::uint8_t>> xmp);

}  // namespace corvanthel_codecs::web
