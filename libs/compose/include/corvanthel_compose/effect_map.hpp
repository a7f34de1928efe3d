// Map: one grey plane of a layer style (coverage, blurred shadows, distance-derived glows,
// bevel lighting), row-major 32-bit floats. A plain value.
#pragma once

#include <cstdint>
#include <vector>

namespace corvanthel_compose::effects {

struct Map {
  std::vector<float> data;  // width × height values, rows from the top
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  // A map of the given size with every value `v`.
  [[nodiscard]] static Map filled(std::uint32_t width, std::uint32_t height, float v);
  [[nodiscard]] std::size_t size() const { return data.size(); }

  // The map with its content moved by (+dx, +dy) with bilinear weights; positions read from
  // outside the map take `fill`. Whole-pixel shifts copy values exactly.
  [[nodiscard]] Map shifted(float dx, float dy, float fill) const;

  friend bool operator==(const Map&, const Map&) = default;
};

}  // namespace corvanthel_compose::effects
