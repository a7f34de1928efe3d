// Smoothing primitives of edge refinement on float planes (width × height values in row order):
// box means clipped at the borders, Gaussian blur with clamped edges, guided filters with a gray
// or RGB guide, window extremes, edge widths and step morphology. Plain functions without state.
// A plane shorter than width × height reads as 0 where it has no values; sizes whose product
// overflows give an empty result.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "corvanthel_algo/segment/mod.hpp"

namespace corvanthel_algo::matting {

using segment::RgbImage;

// The mean over the (2·radius + 1)-square around every pixel, clipped to the plane; the cost per
// pixel does not depend on the radius (prefix sums in 64-bit floats).
std::vector<float> box_mean(std::span<const float> values, std::size_t width, std::size_t height,
                            std::size_t radius);
// Separable Gaussian of standard deviation `sigma` reaching ⌈3σ⌉ pixels, edges repeated; an
// exact copy below σ = 0.1.
std::vector<float> gaussian_blur(std::span<const float> values, std::size_t width,
                                 std::size_t height, float sigma);
// The input as a locally linear function of a one-channel guide, fitted over windows of `radius`.
std::vector<float> guided_filter_gray(std::span<const float> guide, std::span<const float> input,
                                      std::size_t width, std::size_t height, std::size_t radius,
                                      float eps);
// The same with an RGB guide and a full 3 × 3 covariance per window.
std::vector<float> guided_filter_color(const RgbImage& guide, std::span<const float> input,
                                       std::size_t radius, float eps);

// out(x) = the maximum (or minimum) of line(j) over |j − x| ≤ radius, NaN ignored, at three
// comparisons per sample whatever the radius. `out` holds line.size() slots; the scratch lists
// are reused from call to call.
void running_extreme(std::span<const float> line, std::span<float> out, std::size_t radius,
                     bool is_max, std::vector<float>& scratch_forward,
                     std::vector<float>& scratch_backward);
// The extreme over the (2·radius + 1)-square around every pixel, clipped to the plane.
std::vector<float> max_square(std::span<const float> values, std::size_t width, std::size_t height,
                              std::size_t radius, bool is_max);
// How many pixels the luminance transition around each pixel spans: local contrast over the
// steepest local slope within `radius`; 0 on flat areas.
std::vector<float> edge_width(const RgbImage& image, std::size_t radius);
// Dilation (or erosion) by `steps` unit steps, alternating the 3 × 3 square and the cross;
// neighbours outside the plane are left out.
std::vector<float> morph(std::span<const float> values, std::size_t width, std::size_t height,
                         std::size_t steps, bool dilate);

}  // namespace corvanthel_algo::matting
