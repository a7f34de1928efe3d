// The sharpen kernels: Unsharp Mask, Smart Sharpen and High Pass, each comparing the tile with
// its Gaussian blur of σ = radius. Alpha and fully transparent pixels are left as they are.
// Pure functions.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "corvanthel_algo/image.hpp"
#include "corvanthel_algo/work_context.hpp"
#include "corvanthel_geom/geom.hpp"

namespace corvanthel_algo::sharpen {

// Each asks `stop` at every row of its blur.
[[nodiscard]] std::vector<float> unsharp(const Image& image, const corvanthel_geom::Rect& tile,
                                         bool alpha, float amount, float radius, float threshold,
                                         const TileStop& stop = TileStop::never());
[[nodiscard]] std::vector<float> smart(const Image& image, const corvanthel_geom::Rect& tile,
                                       bool alpha, float amount, float radius, float reduce_noise,
                                       const TileStop& stop = TileStop::never());
[[nodiscard]] std::vector<float> high_pass(const Image& image, const corvanthel_geom::Rect& tile,
                                           bool alpha, float radius,
                                           const TileStop& stop = TileStop::never());

// The formulas alone, for a caller that blurs the tile itself: each colour sample of `tile`, in a
// pixel that is not fully transparent, against its value in `blurred` (the same layout).
void unsharp_against(std::span<float> tile, std::span<const float> blurred, std::size_t channels,
                     bool alpha, float amount, float threshold);
void smart_against(std::span<float> tile, std::span<const float> blurred, std::size_t channels,
                   bool alpha, float amount, float reduce_noise);
void high_pass_against(std::span<float> tile, std::span<const float> blurred, std::size_t channels,
                       bool alpha);

}  // namespace corvanthel_algo::sharpen
