// How alpha and spot channels are shown, in the PSD display-information resource: the current
// form (resource 1077, a version then 13-byte records) written on export and read on import, and
// the older form (resource 1007, 14-byte records) read only. Pure functions that never fail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "corvanthel_doc/document.hpp"

namespace corvanthel_io::channel_map {

// The current-form resource for `channels` in order, after a record for the transparency
// channel when `transparency_first` is set.
[[nodiscard]] std::vector<std::uint8_t> display_info(
    bool transparency_first, std::span<const corvanthel_doc::AlphaChannel> channels);

// Applies the records of `bytes` (current form when `current`, else the older form), from record
// `skip` on, to the channels in order; extra records and extra channels are left alone.
void apply_display_info(std::span<const std::uint8_t> bytes, bool current, std::size_t skip,
                        std::span<corvanthel_doc::AlphaChannel> channels);

}  // namespace corvanthel_io::channel_map
