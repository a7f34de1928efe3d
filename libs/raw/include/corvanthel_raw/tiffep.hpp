// The colour-filter TIFF raw formats (TIFF/EP style: Nikon NEF, Sony ARW, Pentax and Ricoh PEF
// and any other TIFF whose sensor image is a colour filter array): their decoder and the
// colour-filter routines that identification and the Olympus decoder share.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "corvanthel_base/expected.hpp"
#include "corvanthel_raw/raw.hpp"
#include "corvanthel_raw/tiff.hpp"

namespace corvanthel_raw::tiffep {

// The sensor record of a NEF, ARW, PEF or TIFF/EP raw file (`kind`, which the record keeps).
[[nodiscard]] corvanthel_base::Expected<Sensor, RawError> decode(const Tiff& tiff, RawKind kind,
                                                                 const Limits& limits);

// The colour filter pattern of the raw directory `entries`: its TIFF/EP tags, else the EXIF
// CFAPattern of the first directory of `dirs` holding one; none when neither gives a pattern
// of 1 to 16 rows and columns of colours 0 to 2.
[[nodiscard]] std::optional<Cfa> cfa(const Tiff& tiff, std::span<const Entry> entries,
                                     std::span<const Ifd> dirs);

// Black levels given in RGGB order (red, first green, second green, blue) placed on the 2 × 2
// block of `cfa` at the image's origin, in position order; none unless exactly four finite
// values, none negative.
[[nodiscard]] std::optional<std::array<float, 4>> rggb_by_position(const Cfa& cfa,
                                                                   std::span<const double> values);

// Whether the directories describe a Sony file without a colour filter image (the reduced-size
// lossless variants): some directory holds tag 0x7000 and some directory's readable Make,
// upper-cased in ASCII, starts with "SONY".
[[nodiscard]] bool is_sony_non_cfa(const Tiff& tiff, std::span<const Ifd> dirs);

}  // namespace corvanthel_raw::tiffep
