// Select Sky: the sky of a photograph as soft coverage. At working resolution a colour prior for
// blue, white-grey and warm skies, damped by texture, seeds the sky along the top and grows it;
// at full resolution the mask is upsampled and snapped to the image edges by a guided filter,
// only in tiles that straddle the sky boundary.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "corvanthel_algo/segment/mod.hpp"

namespace corvanthel_algo::selection {
struct MaskRegion;
}

namespace corvanthel_algo::segment::sky {

// The sky inside `rect`; `threshold` and `softness` on the 0..100 scale. Absent for a rectangle
// of 3 pixels or less across, or when the top of the picture holds no sky.
std::optional<selection::MaskRegion> select_sky(const Sampler& sampler, const Rect& rect,
                                                float threshold, float softness);
// One flag per working pixel (1 sky); absent when the image is one pixel thin or under 5 % of its
// top band looks like sky.
std::optional<std::vector<std::uint8_t>> sky_mask_low(const RgbImage& image, float threshold);
// How much each pixel looks like smooth sky, 0..1.
std::vector<float> likelihood(const RgbImage& image);
// How much a colour looks like sky: the best of a blue, a white-grey and a warm score, 0..1.
float colour_prior(const Rgb& colour);

}  // namespace corvanthel_algo::segment::sky
