// The Pixelate filters Facet (each pixel the mean of its most uniform 3 × 3 window among the
// four it is a corner of) and Fragment (the mean of four copies shifted by 4 pixels), the nearest
// jittered cell of Crystallize, and the two screens: Color Halftone and Mezzotint. Pure functions.
#pragma once

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "corvanthel_algo/filter_params.hpp"
#include "corvanthel_algo/image.hpp"
#include "corvanthel_algo/work_context.hpp"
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
// `stop` is asked every few rows, of the scan of the cells around the tile and of the tile.
[[nodiscard]] std::vector<float> crystallize(const Image& image, const corvanthel_geom::Rect& tile,
                                             const TileContext& ctx, float cell_size,
                                             std::uint32_t seed,
                                             const TileStop& stop = TileStop::never());

// Pointillize: round dots of the colour at each cell's seed point, jittered, on the background
// colour, their edges antialiased over one pixel; with alpha a pixel keeps at least its own.
// `stop` is asked between rows.
[[nodiscard]] std::vector<float> pointillize(const Image& image, const corvanthel_geom::Rect& tile,
                                             const TileContext& ctx, float cell_size,
                                             std::uint32_t seed,
                                             const std::array<float, 4>& background,
                                             const TileStop& stop = TileStop::never());

// Facet: of the four 3 × 3 windows with the pixel at a corner (top-left corners (x − 2, y − 2),
// (x, y − 2), (x − 2, y), (x, y), in that order), the one whose brightness varies least (the first
// of equal ones) gives its mean in every channel, alpha included. Zeros outside the image.
[[nodiscard]] std::vector<float> facet(const Image& image, const corvanthel_geom::Rect& tile,
                                       corvanthel_color::ColorMode mode, bool alpha);

// Fragment: the mean of the pixels 4 to the left, right, top and bottom (zeros outside the image);
// with alpha the colours weighted by it, and 0 where the mean alpha is at most 1e-7.
[[nodiscard]] std::vector<float> fragment(const Image& image, const corvanthel_geom::Rect& tile,
                                          bool alpha);

// Color Halftone: every colour channel (in Lab the pixel's R, G and B) screened by round dots on a
// grid turned by that channel's angle (the fourth angle for any later channel), cell size
// max(maximum radius, 1) × √2 from the bounds' corner; a dot's size follows the mean ink of five
// taps around its cell centre. Ink on white paper; in CMYK the coverage is the ink. Alpha kept.
[[nodiscard]] std::vector<float> color_halftone(const Image& image,
                                                const corvanthel_geom::Rect& tile,
                                                const TileContext& ctx, float max_radius,
                                                const std::array<float, 4>& angles);

// The threshold in [0, 1) that Mezzotint of `kind` compares channel `channel` of document pixel
// (x, y) with: a pure function of its arguments, so that every tiling sees one pattern.
[[nodiscard]] float mezzo_threshold(MezzotintType kind, std::int64_t x, std::int64_t y,
                                    std::uint32_t channel, std::uint32_t seed);

// Mezzotint: each colour channel (in Lab the pixel's R, G and B) becomes 1 where it is above its
// threshold and 0 elsewhere; alpha kept.
[[nodiscard]] std::vector<float> mezzotint(const Image& image, const corvanthel_geom::Rect& tile,
                                           const TileContext& ctx, MezzotintType kind,
                                           std::uint32_t seed);

}  // namespace corvanthel_algo::pixelate
