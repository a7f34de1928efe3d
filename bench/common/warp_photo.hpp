// The input of the warp and remap benchmarks: a 6000 × 4000 opaque 8-bit RGBA picture of hashed
// colours, no two neighbours alike, made once per run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "corvanthel_color/pixel_format.hpp"
#include "corvanthel_geom/geom.hpp"
#include "corvanthel_raster/surface.hpp"

namespace corvanthel_bench {

inline constexpr std::int32_t kWarpWidth = 6000, kWarpHeight = 4000;

// The picture's bytes, row by row.
inline const std::vector<std::uint8_t>& warp_photo_bytes() {
  static const std::vector<std::uint8_t> bytes = [] {
    std::vector<std::uint8_t> b(std::size_t(kWarpWidth) * kWarpHeight * 4);
    for (std::size_t i = 0; i < b.size(); ++i)
      b[i] = (i % 4 == 3) ? 255 : std::uint8_t(((i / 4) * 2654435761u) >> 13);
    return b;
  }();
  return bytes;
}

// The picture as a surface over (0, 0)-(6000, 4000).
inline const corvanthel_raster::Surface& warp_photo() {
  using namespace corvanthel_color;
  static const corvanthel_raster::Surface s = corvanthel_raster::Surface::from_interleaved(
      PixelFormat{ColorMode::Rgb, SampleType::U8, true},
      corvanthel_geom::Rect{0, 0, kWarpWidth, kWarpHeight}, warp_photo_bytes());
  return s;
}

}  // namespace corvanthel_bench
