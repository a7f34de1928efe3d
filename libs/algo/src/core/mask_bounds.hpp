// The bounding box of the set flags of a mask, for the completion, its quick alternatives and
// the fill's colour adaptation.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace corvanthel_algo {

// Columns x0..x1 and rows y0..y1 of the set flags, x1 and y1 one past the last.
struct MaskBox {
  std::size_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  [[nodiscard]] std::size_t extent() const { return std::max(x1 - x0, y1 - y0); }
};

// None when no flag of the width × height mask is set.
inline std::optional<MaskBox> mask_bounds(std::size_t width, std::size_t height,
                                          std::span<const std::uint8_t> mask) {
  MaskBox b{width, height, 0, 0};
  bool any = false;
  for (std::size_t y = 0; y < height; ++y)
    for (std::size_t x = 0; x < width; ++x)
      if (mask[y * width + x]) {
        any = true;
        b.x0 = std::min(b.x0, x), b.y0 = std::min(b.y0, y);
        b.x1 = std::max(b.x1, x + 1), b.y1 = std::max(b.y1, y + 1);
      }
  if (!any) return std::nullopt;
  return b;
}

}  // namespace corvanthel_algo
