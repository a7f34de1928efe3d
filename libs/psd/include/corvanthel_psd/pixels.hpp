// Decoded planes to something displayable: any depth to 8 bits, and 8-bit planes to RGBA.
#pragma once

#include "corvanthel_psd/header.hpp"

#include <optional>
#include <span>
#include <vector>

namespace corvanthel_psd {

struct RgbaImage {
  Bytes rgba;  // rows top to bottom, R G B A
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const RgbaImage&, const RgbaImage&) = default;
};

[[nodiscard]] Result<Bytes> plane_to_u8(std::span<const std::uint8_t> plane, std::uint16_t depth,
                                        std::uint64_t width, std::uint64_t height);

// `planes` and `alpha` hold at least `pixels` bytes each.
[[nodiscard]] Result<Bytes> interleave(ColorMode mode,
                                       const std::vector<std::span<const std::uint8_t>>& planes,
                                       std::optional<std::span<const std::uint8_t>> alpha,
                                       std::span<const std::uint8_t> color_mode_data,
                                       std::uint64_t pixels);

}  // namespace corvanthel_psd
