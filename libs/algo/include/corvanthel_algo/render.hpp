// Pieces of the Render filters: the bump height Lighting Effects reads its relief from. Pure.
#pragma once

#include <cstdint>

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

}  // namespace corvanthel_algo::render
