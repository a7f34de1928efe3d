// The Other menu's Custom filter: a convolution with a user 5 × 5 kernel, its divisor and its
// offset. A pure function.
#pragma once

#include <span>
#include <vector>

#include "corvanthel_algo/image.hpp"
#include "corvanthel_geom/geom.hpp"

namespace corvanthel_algo::other2 {

using corvanthel_geom::Rect;

// Every colour channel (alpha keeps its value) becomes offset / 255 + Σ weight · sample over the
// non-zero entries of `kernel` (row-major from the top-left, missing entries 0), divided by
// `scale` (0 acting as 1); samples outside the image read 0 and results are not clamped. Without
// a non-zero entry, or without a colour channel, the tile unchanged.
[[nodiscard]] std::vector<float> custom(const Image& image, const Rect& tile, bool alpha,
                                        std::span<const float> kernel, float scale, float offset);

}  // namespace corvanthel_algo::other2
