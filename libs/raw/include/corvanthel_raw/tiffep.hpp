// The colour-filter TIFF raw formats (TIFF/EP style): the routines identification shares.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "corvanthel_raw/tiff.hpp"

namespace corvanthel_raw::tiffep {

// Whether the directories describe a Sony file without a colour filter image (the reduced-size
// lossless variants): some directory holds tag 0x7000 and some directory's readable Make,
// upper-cased in ASCII, starts with "SONY".
[[nodiscard]] bool is_sony_non_cfa(const Tiff& tiff, std::span<const Ifd> dirs);

}  // namespace corvanthel_raw::tiffep
