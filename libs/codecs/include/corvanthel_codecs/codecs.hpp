// The front doors: file bytes to upright images, and images to file bytes.
#pragma once

#include "corvanthel_codecs/error.hpp"
#include "corvanthel_codecs/image.hpp"
#include "corvanthel_codecs/options.hpp"
#include "corvanthel_codecs/types.hpp"

#include <cstdint>
#include <span>
#include "corvanthel_base/expected.hpp"

namespace corvanthel_codecs {

// Detects the format and decodes within the standard limits.
[[nodiscard]] corvanthel_base::Expected<Image, CodecError> decode(
    std::span<const std::uint8_t> bytes);
// Decodes bytes as the named format.
[[nodiscard]] corvanthel_base::Expected<Image, CodecError> decode_as_with(
    Format format, std::span<const std::uint8_t> bytes, const Limits& limits);
// Checks a decoded image against the limits and turns it upright.
[[nodiscard]] corvanthel_base::Expected<Image, CodecError> finish_decode(Image image,
                                                                         std::uint16_t orientation,
                                                                         const Limits& limits);
// Writes an image as a file of the format.
[[nodiscard]] corvanthel_base::Expected<Bytes, CodecError> encode(const Image& image, Format format,
                                                                  const EncodeOptions& options);

}  // namespace corvanthel_codecs
