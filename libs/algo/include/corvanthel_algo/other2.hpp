// The Other menu's Custom filter, a convolution with a user 5 × 5 kernel, its divisor and its
// offset, and the HSB/HSL colour-model filter. Pure functions.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "corvanthel_algo/filter_params.hpp"
#include "corvanthel_algo/image.hpp"
#include "corvanthel_color/pixel_format.hpp"
#include "corvanthel_geom/geom.hpp"

namespace corvanthel_algo::other2 {

using corvanthel_geom::Rect;

// Every colour channel (alpha keeps its value) becomes offset / 255 + Σ weight · sample over the
// non-zero entries of `kernel` (row-major from the top-left, missing entries 0), divided by
// `scale` (0 acting as 1); samples outside the image read 0 and results are not clamped. Without
// a non-zero entry, or without a colour channel, the tile unchanged.
[[nodiscard]] std::vector<float> custom(const Image& image, const Rect& tile, bool alpha,
                                        std::span<const float> kernel, float scale, float offset);

// `custom` over the 8-bit codes of an image covering `rect` (the surface's stored bytes,
// `channels` a pixel), into `out`, which holds exactly the tile's codes: the same bytes the float
// road would store. False, with `out` untouched, where `rect` does not hold the tile grown by 2
// on every side or the sizes do not match.
bool custom_codes(std::span<const std::uint8_t> codes, const Rect& rect, std::size_t channels,
                  const Rect& tile, bool alpha, std::span<const float> kernel, float scale,
                  float offset, std::span<std::uint8_t> out);

// HSB/HSL: every pixel's three colour values (its RGB, through straight RGBA outside an RGB
// document), clamped to 0..1, read as RGB, HSB or HSL by `input` and written as `output`; alpha
// kept. Equal models return the tile unchanged.
[[nodiscard]] std::vector<float> hsb_hsl(const Image& image, const Rect& tile,
                                         corvanthel_color::ColorMode mode, bool alpha,
                                         HsbModel input, HsbModel output);

}  // namespace corvanthel_algo::other2
