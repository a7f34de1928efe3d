// The Pixelate filters Facet (each pixel the mean of its most uniform 3 × 3 window among the
// four it is a corner of) and Fragment (the mean of four copies shifted by 4 pixels), and the
// nearest jittered cell of Crystallize. Pure functions.
#pragma once

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "corvanthel_algo/image.hpp"
#include "corvanthel_color/pixel_format.hpp"
#include "corvanthel_geom/geom.hpp"

namespace corvanthel_algo::pixelate {

// The cell (column, row) among the 3 × 3 around the home cell of pixel (px, py) whose hashed seed
// point lies nearest the pixel centre, for a grid of cell size `g` from origin (ox, oy); cells
// are visited row by row and the first strictly nearest wins.
[[nodiscard]] std::pair<std::int64_t, std::int64_t> nearest_cell(float ox, float oy, float g,
                                                                 std::uint32_t seed,
                                                                 std::int64_t px, std::int64_t py);

// Crystallize: every pixel inside the bounds becomes the mean of the jittered cell of size
// max(cell size, 2) whose seed lies nearest (cells anchored at the bounds' corner, keyed by the
// seed); with alpha the colours weighted by it, and 0 where the mean alpha is at most 1e-7.
[[nodiscard]] std::vector<float> crystallize(const Image& image, const corvanthel_geom::Rect& tile,
                                             const TileContext& ctx, float cell_size,
                                             std::uint32_t seed);

// Pointillize: round dots of the colour at each cell's seed point, jittered, on the background
// colour, their edges antialiased over one pixel; with alpha a pixel keeps at least its own.
[[nodiscard]] std::vector<float> pointillize(const Image& image, const corvanthel_geom::Rect& tile,
                                             const TileContext& ctx, float cell_size,
                                             std::uint32_t seed,
                                             const std::array<float, 4>& background);

// Facet: of the four 3 × 3 windows with the pixel at a corner (top-left corners (x − 2, y − 2),
// (x, y − 2), (x − 2, y), (x, y), in that order), the one whose brightness varies least (the first
// of equal ones) gives its mean in every channel, alpha included. Zeros outside the image.
[[nodiscard]] std::vector<float> facet(const Image& image, const corvanthel_geom::Rect& tile,
                                       corvanthel_color::ColorMode mode, bool alpha);

// Fragment: the mean of the pixels 4 to the left, right, top and bottom (zeros outside the image);
// with alpha the colours weighted by it, and 0 where the mean alpha is at most 1e-7.
[[nodiscard]] std::vector<float> fragment(const Image& image, const corvanthel_geom::Rect& tile,
                                          bool alpha);

}  // namespace corvanthel_algo::pixelate
