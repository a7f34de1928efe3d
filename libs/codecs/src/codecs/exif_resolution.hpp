// The resolution a JPEG file keeps in the first directory of its EXIF block (XResolution,
// YResolution, ResolutionUnit), where a four-component file, which has no JFIF header, carries it.
#pragma once

#include "corvanthel_codecs/codecs/jpeg.hpp"

#include <cstdint>
#include <optional>
#include <span>

namespace corvanthel_codecs::jpeg {

// Pixels per inch from a TIFF-structured EXIF block, when both values are there and positive and
// the unit is the inch (also when absent) or the centimetre.
[[nodiscard]] std::optional<Density> exif_density(std::span<const std::uint8_t> exif);

// The block with x and y pixels per inch as its first directory's resolution: the directory is
// written again, with the three entries set, after the block's bytes, which stay where they are;
// an empty block gives a new one holding only the resolution. Nothing when the block cannot be
// read.
[[nodiscard]] std::optional<Bytes> with_exif_density(std::span<const std::uint8_t> exif,
                                                     std::uint16_t x, std::uint16_t y);

}  // namespace corvanthel_codecs::jpeg
