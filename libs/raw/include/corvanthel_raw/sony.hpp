// Sony's 8-bit block format of compressed ARW files: 16 pixels of a row in 16 bytes (an 11-bit
// maximum and minimum, their positions and fourteen 7-bit steps), expanded to 14 bits by the tone
// curve of tag 0x7010.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "corvanthel_base/expected.hpp"
#include "corvanthel_raw/error.hpp"
#include "corvanthel_raw/limits.hpp"
#include "corvanthel_raw/sensor.hpp"
#include "corvanthel_raw/tiff.hpp"

namespace corvanthel_raw::sony {

// The 14-bit plane of the raw directory `entries` in the block format.
[[nodiscard]] corvanthel_base::Expected<sensor::Plane, RawError> read_craw(
    const Tiff& tiff, std::span<const Entry> entries, const Limits& limits);

// The 16 values (at most 2,047) of one block: bytes 0–7 and 8–15, each little-endian.
[[nodiscard]] std::array<std::uint16_t, 16> decode_block(std::uint64_t low, std::uint64_t high);

// The tone curve of knots c0 ≤ c1 ≤ c2 ≤ c3 ≤ 16,384: 2,048 entries of at most 16,383, the slope
// doubling at each knot.
[[nodiscard]] std::array<std::uint16_t, 2048> curve(const std::array<std::uint32_t, 4>& knots);

}  // namespace corvanthel_raw::sony
