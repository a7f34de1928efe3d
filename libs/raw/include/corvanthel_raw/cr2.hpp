// Canon CR2: the white-level estimate that the colour-filter TIFF and Olympus decoders share.
#pragma once

#include <cstdint>
#include <span>

namespace corvanthel_raw::cr2 {

// The white level of samples of `bits` bits: just under the brightest value (× 0.995) when a
// plateau of values within 1/256 of it covers at least one in 2,000 of the sampled values (at
// most 2,000,000, evenly spaced), else 2^min(bits, 16) − 1.
[[nodiscard]] float clip_level(std::span<const std::uint16_t> samples, std::uint32_t bits);

}  // namespace corvanthel_raw::cr2
