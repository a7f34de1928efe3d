// The per-pixel kernels of the Stylize and Adjust families: a function applied to every colour
// sample of a tile, and its instances Solarize and Invert. Pure functions.
#pragma once

#include <vector>

#include "corvanthel_algo/image.hpp"
#include "corvanthel_geom/geom.hpp"

namespace corvanthel_algo::stylize {

// `Image::crop` of the tile with `f` applied to every colour channel (alpha, the last channel
// when `alpha` is set, unchanged).
[[nodiscard]] std::vector<float> per_pixel(const Image& image, const corvanthel_geom::Rect& tile,
                                           bool alpha, float (*f)(float));
// v above 0.5 becomes 1 − v.
[[nodiscard]] std::vector<float> solarize(const Image& image, const corvanthel_geom::Rect& tile,
                                          bool alpha);
// v becomes 1 − v.
[[nodiscard]] std::vector<float> invert(const Image& image, const corvanthel_geom::Rect& tile,
                                        bool alpha);

}  // namespace corvanthel_algo::stylize
