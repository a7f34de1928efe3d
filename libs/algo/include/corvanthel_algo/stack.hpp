// Combining image stacks: one image from a stack of images of one size, each pixel the chosen
// statistic (mean, median, variance, entropy…) of that pixel across the stack. Pure functions
// that run on the calling thread; callers that want parallelism split the images into runs of
// pixels and combine each run on its own.
#pragma once

#include <array>
#include <span>
#include <vector>

#include "corvanthel_doc/layer.hpp"

namespace corvanthel_algo::stack {

using corvanthel_doc::StackMode;
// Straight (not premultiplied) red, green, blue and alpha working values.
using Rgba = std::array<float, 4>;

// The statistic of every pixel across `images`, as long as the shortest image. Only the images
// whose alpha at a pixel is above 0 count there, each fully whatever its alpha; their red, green
// and blue values are reduced separately (population moments, 32-bit floats), clamped to 0..1,
// and the result's alpha is the largest of theirs. A pixel no image covers is (0, 0, 0, 0).
[[nodiscard]] std::vector<Rgba> combine(std::span<const std::vector<Rgba>> images, StackMode mode);

// The same over views: `out` receives the first min(shortest view, out.size()) pixels.
void combine_into(std::span<const std::span<const Rgba>> images, StackMode mode,
                  std::span<Rgba> out);

}  // namespace corvanthel_algo::stack
