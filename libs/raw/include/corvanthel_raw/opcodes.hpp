// DNG opcode lists: the gain maps of OpcodeList2, which development applies, and the notices
// that name every other opcode as not applied.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "corvanthel_raw/tiff.hpp"

namespace corvanthel_raw {

struct GainMap {
  std::vector<float> gains;  // points_v × points_h × map_planes, in file order
  std::uint32_t top = 0, left = 0, bottom = 0, right = 0;
  std::uint32_t plane = 0, planes = 0;
  std::uint32_t row_pitch = 0, col_pitch = 0;
  std::uint32_t points_v = 0, points_h = 0;
  double spacing_v = 0, spacing_h = 0, origin_v = 0, origin_h = 0;
  std::uint32_t map_planes = 0;

  // The gains of the map's row at vertical position v (relative to the active area, 0..1),
  // interpolated between its two nearest rows, for plane `plane` counted from the map's first.
  [[nodiscard]] std::vector<float> row(std::uint32_t plane_index, double v) const;

  friend bool operator==(const GainMap&, const GainMap&) = default;
};

namespace dng {

// The name of opcode `id` ("WarpRectilinear", ..., "opcode {}" for an unknown id).
[[nodiscard]] std::string opcode_name(std::uint32_t id);

// The gain maps of OpcodeList2 of the raw directory `entries`; the notices for what is not
// applied are appended to `notices`.
[[nodiscard]] std::vector<GainMap> read_opcode_lists(const Tiff& tiff,
                                                     std::span<const Entry> entries,
                                                     std::vector<std::string>& notices);

}  // namespace dng

}  // namespace corvanthel_raw
