// The decoder and encoder entries of the formats read and written through the generic path.
#pragma once

#include "corvanthel_codecs/codecs/via_image.hpp"
#include "format_record.hpp"

namespace corvanthel_codecs::formats {

template <Format F>
corvanthel_base::Expected<Image, CodecError> via_image_decode(std::span<const std::uint8_t> bytes,
                                                              const Limits& limits) {
  return via_image::decode(F, bytes, limits);
}

template <Format F>
corvanthel_base::Expected<Bytes, CodecError> via_image_encode(const Image& image,
                                                              fidelity::Plan plan,
                                                              const EncodeOptions&) {
  return via_image::encode(image, F, plan.sample_type, plan.layout);
}

}  // namespace corvanthel_codecs::formats
