// Internal: the samples of 8-bit RGBA pixels as three grey-and-alpha planes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace corvanthel_engine::channel_cmds {

// For each of the `n` RGBA pixels at `rgba`, its red, green and blue byte as the grey of the
// pixel of `red`, `green` and `blue` (two bytes a pixel), under an opaque alpha.
void split_rgba_row(const std::uint8_t* rgba, std::size_t n, std::uint8_t* red, std::uint8_t* green,
                    std::uint8_t* blue);

}  // namespace corvanthel_engine::channel_cmds
