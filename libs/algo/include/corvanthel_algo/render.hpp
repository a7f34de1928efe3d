// The Render filters Lens Flare, Fibers and Lighting Effects, and the bump height Lighting
// Effects reads its relief from. Pure functions of their inputs and each pixel's document
// coordinates, so tiles join.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "corvanthel_algo/filter_params.hpp"
#include "corvanthel_algo/image.hpp"
#include "corvanthel_color/pixel_format.hpp"
#include "corvanthel_geom/geom.hpp"

namespace corvanthel_algo::render {

// The height at (x, y) clamped into `clamp`: the texture channel of that source pixel (all zeros
// where the image does not cover it), inverted unless white is high.
[[nodiscard]] float bump_height(const Image& image, const corvanthel_geom::Rect& clamp,
                                TextureChannel texture, bool white_is_high,
                                corvanthel_color::ColorMode mode, bool alpha, std::int64_t x,
                                std::int64_t y);

// Lens Flare: a flare of core glow, rays and ghost rings (a ring for the 35 mm prime, a streak for
// the movie prime) centred at (center x, center y) as fractions of the bounds, screened over
// each pixel with brightness / 100 (clamped to 10..300); alpha kept.
[[nodiscard]] std::vector<float> lens_flare(const Image& image, const corvanthel_geom::Rect& tile,
                                            const TileContext& ctx, LensType lens, float brightness,
                                            float center_x, float center_y);

// Fibers: every pixel between the foreground (noise 0) and background (noise 1) colours by
// layered value noise stretched along columns; alpha 1. The input is not read.
[[nodiscard]] std::vector<float> fibers(const Image& image, const corvanthel_geom::Rect& tile,
                                        const TileContext& ctx, std::uint32_t seed,
                                        const std::array<float, 4>& foreground,
                                        const std::array<float, 4>& background, float variance,
                                        float strength);

// Lighting Effects: each pixel's colour lit by the ambient level and the spot, point and infinite
// lights in order (diffuse, and a specular highlight tinted by the metallic mix), the surface
// raised by the texture channel's relief; times the exposure. Alpha kept.
[[nodiscard]] std::vector<float> lighting(const Image& image, const corvanthel_geom::Rect& tile,
                                          const TileContext& ctx,
                                          const FilterParams::LightingEffects& params);

}  // namespace corvanthel_algo::render
