// Display lookup tables: an RGB transform baked into a cube of RGBA values and its 8-bit texels.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "corvanthel_cms/transform.hpp"

namespace corvanthel_cms::lut3d {

struct Lut3d {
  // size^3 entries (R, G, B, A), red fastest: grid point (r, g, b) at b * size^2 + g * size + r.
  std::vector<std::array<float, 4>> data;
  std::size_t size = 0;

  // Samples the transform's exact pipeline on the grid; the transform must be 3 -> 3 or 3 -> 1
  // and the size at least 2.
  [[nodiscard]] static Lut3d from_transform(const transform::Transform& transform, std::size_t size);
  // 4 * size^3 bytes, each value coded as an 8-bit sample.
  [[nodiscard]] std::vector<std::uint8_t> to_rgba8() const;
};

}  // namespace corvanthel_cms::lut3d
