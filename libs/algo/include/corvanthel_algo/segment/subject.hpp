// Select Subject: the main subject of an image without user input, from a saliency map split by
// Otsu's threshold into a GrabCut trimap. The saliency map combines superpixel-level background
// connectivity, background-weighted contrast and a smoothing over the superpixel graph with a
// pixel-level frequency-tuned term. Everything here runs on the caller's thread except the working
// image read, the data costs and the finishing.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "corvanthel_algo/segment/mod.hpp"

namespace corvanthel_algo::selection {
struct MaskRegion;
}

namespace corvanthel_algo::segment::subject {

// The main subject inside `area` (document pixels); absent for an area under 4 × 4, a picture
// without a salient part, a model that cannot be fitted or nothing left after clean-up.
std::optional<selection::MaskRegion> select_subject(const Sampler& sampler, const Rect& area);

// Otsu's threshold of values in 0..1 over 256 bins, as (t + 0.5)/255; 0.5/255 without a split.
float otsu(std::span<const float> values);

// How much each pixel belongs to the salient subject, 0..1 in raster order.
std::vector<float> saliency(const RgbImage& image);

}  // namespace corvanthel_algo::segment::subject
