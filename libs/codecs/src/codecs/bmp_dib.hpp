// The device-independent bitmap inside BMP and ICO files, decoded by our own reader.
#pragma once

#include "corvanthel_codecs/error.hpp"
#include "corvanthel_codecs/image.hpp"

#include <cstdint>
#include <span>
#include "corvanthel_base/expected.hpp"

namespace corvanthel_codecs::bmp {

// Decodes a BMP file ("BM" file header, DIB header, palette, pixels).
[[nodiscard]] corvanthel_base::Expected<Image, CodecError> decode_file(
    std::span<const std::uint8_t> bytes, const Limits& limits);

// Decodes the DIB of an ICO entry: its header holds twice the image height (colour pixels, then
// the 1-bit transparency mask); the result is always Rgba.
[[nodiscard]] corvanthel_base::Expected<Image, CodecError> decode_icon(
    std::span<const std::uint8_t> dib, const Limits& limits);

}  // namespace corvanthel_codecs::bmp
