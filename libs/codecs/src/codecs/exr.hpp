// OpenEXR: the decode path (flat files through the OpenEXR library, deep files through our own
// deep reader) and the single-part scan-line writer.
#pragma once

#include "corvanthel_codecs/error.hpp"
#include "corvanthel_codecs/image.hpp"

#include <cstdint>
#include <span>
#include "corvanthel_base/expected.hpp"

namespace corvanthel_codecs::exr {

// Decodes the first flat layer, or composites the first deep part into a flat image.
[[nodiscard]] corvanthel_base::Expected<Image, CodecError> decode(
    std::span<const std::uint8_t> bytes, const Limits& limits);

// Writes one scan-line part; `compression` is the OpenEXR method code 0 (none) to 7 (B44A).
[[nodiscard]] corvanthel_base::Expected<Bytes, CodecError> encode(const Image& image,
                                                                  SampleType target_type,
                                                                  ChannelLayout target_layout,
                                                                  std::uint8_t compression);

}  // namespace corvanthel_codecs::exr
