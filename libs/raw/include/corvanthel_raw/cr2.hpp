// Canon CR2: the raw directory found through the file header, one lossless JPEG stream cut into
// vertical slices, the black level measured in the masked left border, the colour filter phase
// measured from the image, and the Canon maker note's sensor area and colour data. Also the
// white-level estimate that the colour-filter TIFF and Olympus decoders share.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "corvanthel_base/expected.hpp"
#include "corvanthel_raw/raw.hpp"
#include "corvanthel_raw/tiff.hpp"

namespace corvanthel_raw::cr2 {

// The sensor record of a CR2 file; subsampled (sRAW / mRAW) files are refused.
[[nodiscard]] corvanthel_base::Expected<Sensor, RawError> decode(const Tiff& tiff,
                                                                 const Limits& limits);

// The white level of samples of `bits` bits: just under the brightest value (× 0.995) when a
// plateau of values within 1/256 of it covers at least one in 2,000 of the sampled values (at
// most 2,000,000, evenly spaced), else 2^min(bits, 16) − 1.
[[nodiscard]] float clip_level(std::span<const std::uint16_t> samples, std::uint32_t bits);

// The Canon maker note: the value of the first MakerNote entry read as a directory in place.
[[nodiscard]] std::optional<Ifd> maker_note(const Tiff& tiff, std::span<const Ifd> dirs);

// The means of the four 2 × 2 positions (even row and column first, row-major) over `rect` of
// rows `width` wide; none for a rectangle under 2 a side or reaching past the samples.
[[nodiscard]] std::optional<std::array<float, 4>> masked_black(
    std::span<const std::uint16_t> samples, std::uint32_t width, const Rect& rect);

// Whether the image's even rows start with green (the colour pair in their odd columns),
// measured from the diagonals of 2 × 2 blocks of unclipped samples; none when too few.
[[nodiscard]] std::optional<bool> measured_red_row(std::span<const std::uint16_t> samples,
                                                   std::uint32_t width, const Rect& area,
                                                   float black, float white);

// The as-shot multipliers (r, 1, b) from the colour data of tag 0x4001.
[[nodiscard]] std::optional<std::array<double, 3>> as_shot_wb(const Tiff& tiff,
                                                              std::span<const Entry> entries);

// A 2 × 2 black pattern measured from the sensor's corner, re-phased to count from (x, y).
[[nodiscard]] BlackLevels realign_black(const BlackLevels& black, std::uint32_t x, std::uint32_t y);

}  // namespace corvanthel_raw::cr2
