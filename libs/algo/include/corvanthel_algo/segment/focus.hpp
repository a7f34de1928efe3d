// Focus Area: the in-focus parts of an image region, from a local sharpness measure on a working
// copy of at most about a million pixels, edge-snapped by a guided filter and cleaned, returned
// as full-resolution coverage bytes.
#pragma once

#include <optional>
#include <vector>

#include "corvanthel_algo/segment/mod.hpp"

namespace corvanthel_algo::selection {
struct MaskRegion;
}

namespace corvanthel_algo::segment::focus {

// The sharp parts of `region`; `range` (0..1, larger selects more) sets the sharpness threshold
// and `noise` (0..1) the floor weak texture must exceed. Absent for a region of 3 pixels or less
// across, or when nothing is in focus.
std::optional<selection::MaskRegion> focus_area(const Sampler& sampler, const Rect& region,
                                                float range, float noise);
// Local sharpness 0..1 per pixel: the box mean of the modified Laplacian of the gray image over
// its 99th percentile, less the noise floor.
std::vector<float> sharpness(const RgbImage& image, float noise);

}  // namespace corvanthel_algo::segment::focus
