// HEIC through libheif: the primary image, already turned by the file's own rotation and mirror.
#pragma once

#include "corvanthel_codecs/error.hpp"
#include "corvanthel_codecs/image.hpp"

#include <cstdint>
#include <expected>
#include <span>

namespace corvanthel_codecs::heic {

// Decodes the primary image within the limits; the size is checked before decoding.
[[nodiscard]] std::expected<Image, CodecError> decode(std::span<const std::uint8_t> bytes,
                                                      const Limits& limits);

}  // namespace corvanthel_codecs::heic
