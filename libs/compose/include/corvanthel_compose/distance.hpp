// Distance fields of coverage maps for layer effects: an exact Euclidean transform with the
// index of the nearest feature pixel, a chamfer propagation, and the outside and inside fields
// built from them with corrections from partial coverage and the edge's direction.
//
// Outside fields hold −0.5 on covered pixels (value above 0.5/255) and the distance from the
// edge elsewhere; inside fields hold −0.5 on uncovered pixels. Pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "corvanthel_compose/effect_map.hpp"

namespace corvanthel_compose::effects {

inline constexpr float kCovered = 0.0019607844f;     // 0.5 / 255
inline constexpr float kFullyCovered = 0.99607843f;  // 254 / 255
inline constexpr float kFar = 1e20f;

struct NearestField {
  std::vector<float> dist;             // Euclidean distance to the nearest feature pixel
  std::vector<std::uint32_t> nearest;  // row-major index of that pixel
};

// The exact Euclidean distance of every pixel to the nearest pixel whose mask byte is not 0
// (about 1e10 when there is none), with that pixel's index.
[[nodiscard]] NearestField edt_nearest(std::span<const std::uint8_t> mask, std::uint32_t width,
                                       std::uint32_t height);
// Chamfer propagation of a seed field (kFar where there is no seed) by the 3-4-5-like table of
// eight neighbours with costs 1, √2 and √5, one forward and one backward raster pass.
[[nodiscard]] std::vector<float> chamfer_from(std::vector<float> seed, std::uint32_t width,
                                              std::uint32_t height);
// The outside field: exact when `chamfer` is false, chamfer propagation otherwise.
[[nodiscard]] std::vector<float> dist_outside_by(const Map& map, bool chamfer);
// The inside field: exact (refined along the edge) when `chamfer` is false.
[[nodiscard]] std::vector<float> dist_inside_by(const Map& map, bool chamfer);
// The exact outside field refined along the edge's direction.
[[nodiscard]] std::vector<float> dist_outside_smooth(const Map& map);
// Coverage divided by the largest value of the 3 × 3 neighbourhood (capped at 1); values at or
// below 0.5/255 are kept.
[[nodiscard]] Map local_coverage(const Map& map);

struct EdgeNormal {
  float nx, ny;  // unit vector towards higher coverage
  float magnitude;
};
// The Sobel gradient of the coverage at (x, y); none where it is below 0.001.
[[nodiscard]] std::optional<EdgeNormal> edge_normal(const Map& map, std::int64_t x, std::int64_t y);
// The distance d − e of pixel i from its edge pixel n, corrected along the edge normal at n where
// the neighbouring normals agree. `k` is +1 for inside and −1 for outside fields.
[[nodiscard]] float edge_distance_dir(const Map& map, std::size_t i, std::size_t n, float d,
                                      float k, float e);
// One field by kind: 0 outside exact, 1 outside refined, 2 inside exact, 3 outside chamfer,
// 4 outside chamfer of the inverted map, 5 inside chamfer, 6 and above outside chamfer of the
// local coverage.
[[nodiscard]] std::vector<float> distance_field(std::uint32_t kind, const Map& map);

}  // namespace corvanthel_compose::effects
