// Superpixels: working colours in CIE Lab partitioned into compact, 4-connected regions by local
// k-means on colour and position.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "corvanthel_algo/segment/mod.hpp"

namespace corvanthel_algo::segment::slic {

using Lab = std::array<float, 3>;

struct Superpixels {
  std::vector<std::uint32_t> labels;  // 0 .. count − 1 per pixel, raster order
  std::size_t width = 0;
  std::size_t height = 0;
  std::size_t count = 0;
  float step = 1.0f;  // the seeding grid interval

  friend bool operator==(const Superpixels&, const Superpixels&) = default;
};

// sRGB (D65) to CIE Lab, the input not clamped.
Lab rgb_to_lab(const Rgb& rgb);
// About `k` superpixels of `lab` (width × height, raster order) after `iterations` rounds, with
// `compactness` weighing position against colour.
Superpixels slic_lab(const std::vector<Lab>& lab, std::size_t width, std::size_t height,
                     std::size_t k, std::size_t iterations, float compactness);

}  // namespace corvanthel_algo::segment::slic
