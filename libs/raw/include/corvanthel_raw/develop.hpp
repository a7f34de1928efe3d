// Helpers of sensor development: canonical camera neutrals, the grey-world estimate of a
// neutral from the image itself, the normalised value of one sensor sample, and the gains of a
// DNG gain map for one row and plane.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "corvanthel_raw/raw.hpp"

namespace corvanthel_raw::develop {

// The neutral divided by its largest component; none when a component is not finite or is at
// most 1e-4.
[[nodiscard]] std::optional<Vector3> normalize(const Vector3& neutral);

// Sample `s` of sensor pixel (x, y), linearised, less its black level and over its range:
// 0 where the range is under 1 or the value is not finite.
[[nodiscard]] double normalized_value(const Sensor& sensor, std::uint32_t x, std::uint32_t y,
                                      std::uint32_t s);

// The colour (0 red, 1 green, 2 blue) of sensor pixel (x, y) in the sensor's CFA.
[[nodiscard]] std::uint8_t cfa_colour(const Cfa& cfa, std::uint32_t x, std::uint32_t y);

// The neutral whose gains make the crop's mean colour grey: the means of the values strictly
// between 0.002 and 0.9 per colour, over the crop's columns and fewer than 1024 of its rows;
// (1, 1, 1) when a colour has no such value.
[[nodiscard]] Vector3 grey_world(const Sensor& sensor);

// The gains of the sensor's gain maps for pixels (first_column + i, row), i < count, of plane
// `plane`; none when no map covers the row and plane.
[[nodiscard]] std::optional<std::vector<float>> gain_row(const Sensor& sensor, std::uint32_t row,
                                                         std::uint32_t first_column,
                                                         std::uint32_t count, std::uint32_t plane);

}  // namespace corvanthel_raw::develop
