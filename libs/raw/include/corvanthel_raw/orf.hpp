// Olympus and OM Digital ORF: unpacked 16-bit sensor data in IFD0, and the maker note's
// sub-directories (image processing 0x2040, camera settings 0x2020) with the levels, valid bits,
// white balance, crop and the embedded preview's position, in either maker-note layout.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>

#include "corvanthel_base/expected.hpp"
#include "corvanthel_raw/raw.hpp"
#include "corvanthel_raw/tiff.hpp"

namespace corvanthel_raw::orf {

// The sensor record of an ORF file; compressed and 12-bit packed data are refused.
[[nodiscard]] corvanthel_base::Expected<Sensor, RawError> decode(const Tiff& tiff,
                                                                 const Limits& limits);

// A maker-note sub-directory, the view it was read in and the file offset that view's positions
// count from.
struct MakerSubIfd {
  Ifd ifd;
  Tiff view;
  std::uint64_t base = 0;
};

// The sub-directory of maker-note tag `tag`: layout A ("OLYMPUS", a zero byte and a byte order,
// offsets from the note) or layout B ("OLYMP" and a zero byte, offsets from the file).
[[nodiscard]] std::optional<MakerSubIfd> maker_subifd(const Tiff& tiff, std::span<const Ifd> dirs,
                                                      std::uint16_t tag);

// The embedded preview's file offset and length from the camera-settings sub-directory.
[[nodiscard]] std::optional<std::pair<std::uint64_t, std::uint64_t>> preview_range(
    const Tiff& tiff);

}  // namespace corvanthel_raw::orf
