// The per-pixel kernels of the Stylize and Adjust families (a function applied to every colour
// sample of a tile, and its instances Solarize and Invert) Desaturate and the neighbourhood
// kernels Find Edges, Emboss and Mosaic. Pure functions.
#pragma once

#include <vector>

#include "corvanthel_algo/image.hpp"
#include "corvanthel_color/pixel_format.hpp"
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

// Desaturate: every pixel the grey of its luminance, encoded in the mode with its own alpha.
[[nodiscard]] std::vector<float> desaturate(const Image& image, const corvanthel_geom::Rect& tile,
                                            corvanthel_color::ColorMode mode, bool alpha);
// Find Edges: every colour channel 1 − ¼ of its Sobel gradient's length, clamped to 0..1;
// neighbours outside the image read 0.
[[nodiscard]] std::vector<float> find_edges(const Image& image, const corvanthel_geom::Rect& tile,
                                            bool alpha);
// Emboss: grey 0.5 plus `amount` % of the luminance difference of the pixels `height` pixels
// away on either side along `angle` degrees, encoded in the mode with the pixel's alpha.
[[nodiscard]] std::vector<float> emboss(const Image& image, const corvanthel_geom::Rect& tile,
                                        corvanthel_color::ColorMode mode, bool alpha, float angle,
                                        float height, float amount);
// Mosaic: every cell of `cell_size` pixels, on a grid from the bounds' corner, its mean colour
// (premultiplied with alpha).
[[nodiscard]] std::vector<float> mosaic(const Image& image, const corvanthel_geom::Rect& tile,
                                        const TileContext& ctx, float cell_size);

}  // namespace corvanthel_algo::stylize
