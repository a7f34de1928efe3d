// Reduce Noise and the guided filter it smooths with: the tile split into luminance and chroma
// planes, JPEG block edges softened, the planes smoothed by guided filters and the luminance
// sharpened back. Pure functions.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "corvanthel_algo/filter_params.hpp"
#include "corvanthel_algo/image.hpp"
#include "corvanthel_color/pixel_format.hpp"
#include "corvanthel_geom/geom.hpp"

namespace corvanthel_algo::denoise {

// The guided filter of `input` by `guide` (planes of width × height), box means of `radius`
// with repeated edges and the regulariser `eps`.
[[nodiscard]] std::vector<float> guided(std::span<const float> guide, std::span<const float> input,
                                        std::size_t width, std::size_t height, std::size_t radius,
                                        float eps);

// Reduce Noise of the tile; alpha is kept and nothing is clamped.
[[nodiscard]] std::vector<float> reduce_noise(const Image& image, const corvanthel_geom::Rect& tile,
                                              corvanthel_color::ColorMode mode, bool alpha,
                                              const FilterParams::ReduceNoise& params);

}  // namespace corvanthel_algo::denoise
