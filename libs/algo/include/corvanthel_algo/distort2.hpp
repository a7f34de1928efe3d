// The Distort kernels of the second family: Shear (rows shifted along a curve through points),
// ZigZag (ripples around the centre) and Displace (pixels shifted by a map image), with the
// ordering of the Shear curve and the texel fetch of the map. Pure functions.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "corvanthel_algo/filter_params.hpp"
#include "corvanthel_algo/image.hpp"
#include "corvanthel_geom/geom.hpp"

namespace corvanthel_algo::distort2 {

using corvanthel_geom::Rect;

// The points sorted stably by their first coordinate under the total order of floats.
[[nodiscard]] std::vector<std::array<float, 2>> shear_order(
    std::vector<std::array<float, 2>> points);

// Sample `channel` of the map texel (clamp(i, 0, width − 1) + x0, clamp(j, 0, height − 1) + y0),
// 0 where the map does not cover it; width and height are at least 1.
[[nodiscard]] float map_sample(const Image& map, std::int64_t x0, std::int64_t y0,
                               std::int64_t width, std::int64_t height, std::size_t channel,
                               std::int64_t i, std::int64_t j);

[[nodiscard]] std::vector<float> shear(const Image& image, const Rect& tile, const TileContext& ctx,
                                       std::span<const std::array<float, 2>> points,
                                       UndefinedAreas undefined);
[[nodiscard]] std::vector<float> zigzag(const Image& image, const Rect& tile,
                                        const TileContext& ctx, ZigZagStyle style, float amount,
                                        float ridges);
// Without a map, or with an empty one, the tile unchanged.
[[nodiscard]] std::vector<float> displace(const Image& image, const Rect& tile,
                                          const TileContext& ctx, bool stretch,
                                          UndefinedAreas undefined, const Image* map,
                                          float horizontal, float vertical);

}  // namespace corvanthel_algo::distort2
