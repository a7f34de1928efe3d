// The sharpen kernels: Unsharp Mask, Smart Sharpen and High Pass, each comparing the tile with
// its Gaussian blur of σ = radius. Alpha and fully transparent pixels are left as they are.
// Pure functions.
#pragma once

#include <vector>

#include "corvanthel_algo/image.hpp"
#include "corvanthel_geom/geom.hpp"

namespace corvanthel_algo::sharpen {

[[nodiscard]] std::vector<float> unsharp(const Image& image, const corvanthel_geom::Rect& tile,
                                         bool alpha, float amount, float radius, float threshold);
[[nodiscard]] std::vector<float> smart(const Image& image, const corvanthel_geom::Rect& tile,
                                       bool alpha, float amount, float radius, float reduce_noise);
[[nodiscard]] std::vector<float> high_pass(const Image& image, const corvanthel_geom::Rect& tile,
                                           bool alpha, float radius);

}  // namespace corvanthel_algo::sharpen
