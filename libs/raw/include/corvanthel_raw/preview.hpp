// The largest JPEG rendering a camera raw file carries (in a Fujifilm RAF header, behind the
// TIFF JPEG pointers, in old-style JPEG strips or in the Panasonic preview tag), found from
// headers alone: the JPEG is never decoded.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>

namespace corvanthel_raw::preview {

// A JPEG inside a file's bytes (borrowed) and its frame size.
struct Preview {
  std::span<const std::uint8_t> data;
  std::uint32_t width = 0, height = 0;
};

// The largest lossy JPEG the file holds by frame area, the later of equal ones; none without.
[[nodiscard]] std::optional<Preview> embedded_preview(std::span<const std::uint8_t> bytes);

// The frame size (width, height) of a baseline, extended or progressive JPEG, read from at most
// 256 marker steps; none for any other data (lossless, hierarchical or arithmetic-coded frames
// among them).
[[nodiscard]] std::optional<std::pair<std::uint32_t, std::uint32_t>> dct_jpeg_size(
    std::span<const std::uint8_t> bytes);

}  // namespace corvanthel_raw::preview
