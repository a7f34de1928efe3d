// Inflating a zlib stream into output windows the caller hands out: one loop for the ZIP decoder
// and for the merged-image check that only counts.
#pragma once

#include "corvanthel_psd/io.hpp"

#include <functional>
#include <span>

namespace corvanthel_psd {

// Where the next output goes, given the bytes produced so far; an empty window stops.
using InflateWindow = std::function<Result<std::span<std::uint8_t>>(std::uint64_t produced)>;

// Feeds `data` in reads of at most `read_size` bytes until the stream ends, the input runs out or
// the window is empty; the bytes produced, or Decompression with zlib's text.
[[nodiscard]] Result<std::uint64_t> inflate_stream(std::span<const std::uint8_t> data,
                                                   std::size_t read_size,
                                                   const InflateWindow& window);

// "zlib stream produced {} of {} bytes"
[[nodiscard]] PsdError zlib_short(std::uint64_t produced, std::uint64_t expected);

}  // namespace corvanthel_psd
