// The Netpbm family: PBM, PGM, PPM (plain and raw), PAM and PFM.
#pragma once

#include "corvanthel_codecs/error.hpp"
#include "corvanthel_codecs/image.hpp"

#include <cstdint>
#include <span>
#include "corvanthel_base/expected.hpp"

namespace corvanthel_codecs::pnm {

// U8 for maxval 1..=255, U16 for 256..=65535; anything else is malformed.
[[nodiscard]] corvanthel_base::Expected<SampleType, CodecError> sample_for_maxval(
    std::uint32_t maxval);

// Decodes any Netpbm kind within the limits.
[[nodiscard]] corvanthel_base::Expected<Image, CodecError> decode(
    std::span<const std::uint8_t> bytes, const Limits& limits);

// P5/P6 for Gray/Rgb, P7 for the other layouts, Pf/PF for F32 Gray/Rgb.
[[nodiscard]] corvanthel_base::Expected<Bytes, CodecError> encode(const Image& image,
                                                                  SampleType target_type,
                                                                  ChannelLayout target_layout);

}  // namespace corvanthel_codecs::pnm
