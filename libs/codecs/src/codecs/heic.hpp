// HEIC through libheif: the primary image, already turned by the file's own rotation and mirror.
#pragma once

#include "corvanthel_codecs/error.hpp"
#include "corvanthel_codecs/image.hpp"

#include <cstdint>
#include <span>
#include "corvanthel_base/expected.hpp"

namespace corvanthel_codecs::heic {

// Decodes the primary image within the limits; the size is checked before decoding.
[[nodiscard]] corvanthel_base::Expected<Image, CodecError> decode(
    std::span<const std::uint8_t> bytes, const Limits& limits);

}  // namespace corvanthel_codecs::heic
