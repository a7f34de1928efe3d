// Pieces of Extrude (the average colour and depth of a block, looked up through a small cache of
// the caller's, and the shading of a block face; the cache belongs to one caller's loop) and the
// Trace Contour kernel.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <span>
#include <vector>

#include "corvanthel_algo/filter_params.hpp"
#include "corvanthel_algo/image.hpp"
#include "corvanthel_algo/work_context.hpp"
#include "corvanthel_color/pixel_format.hpp"
#include "corvanthel_geom/geom.hpp"

namespace corvanthel_algo::stylize2 {

// A block's colour (up to 8 values) and depth in 0..1.
struct BlockInfo {
  std::int64_t a = 0, b = 0;
  std::array<float, 8> colour{};
  float depth = 0.0f;
};
// The last 64 blocks computed, oldest first.
using BlockCache = std::deque<BlockInfo>;

// Block (a, b) of the grid of `size` pixels from (kx, ky), cut to `limit`: its mean colour read
// every max(size ÷ 8, 1) pixels (alpha-weighted and divided by the mean alpha with alpha), and
// its depth from the colour's luma or hashed from the block and seed.
[[nodiscard]] BlockInfo block_info(BlockCache& cache, std::int64_t a, std::int64_t b,
                                   std::int64_t kx, std::int64_t ky, std::int64_t size,
                                   const corvanthel_geom::Rect& limit, const Image& image,
                                   corvanthel_color::ColorMode mode, bool alpha, std::uint32_t seed,
                                   bool level_based);

// The block colour shaded by `f` into `out` (channels values): f × v, or 1 − f × (1 − v) in CMYK,
// clamped to 0..1; alpha copied from the block.
void shade_block(corvanthel_color::ColorMode mode, bool alpha, std::size_t channels,
                 const std::array<float, 8>& colour, float f, std::span<float> out);

// Trace Contour: black (full ink in CMYK) where a colour channel's test "above `level` ÷ 255"
// equals `upper` and differs at one of the four neighbours (edges repeating inside the bounds),
// white elsewhere; alpha kept.
[[nodiscard]] std::vector<float> trace_contour(const Image& image,
                                               const corvanthel_geom::Rect& tile,
                                               const TileContext& ctx, float level, bool upper);

// Extrude: the bounds cut into blocks of `size` pixels drawn as prisms rising towards the viewer
// in a perspective centred on the bounds (the highest covering block wins; its top shows the
// image or its mean colour, its sides shaded) or as shaded pyramids; heights hashed from the seed
// or taken from the blocks' brightness.
// Asks `stop` between rows.
[[nodiscard]] std::vector<float> extrude(const Image& image, const corvanthel_geom::Rect& tile,
                                         const TileContext& ctx,
                                         const FilterParams::Extrude& params,
                                         const TileStop& stop = TileStop::never());

// Wind: rows streaked from the upwind side (the right with `from_right`) by the strongest of
// the streaks hashed per source column that reach each pixel ("wind" 16 pixels, "blast" 40), or
// broken into runs shifted up to 11 pixels ("stagger").
[[nodiscard]] std::vector<float> wind(const Image& image, const corvanthel_geom::Rect& tile,
                                      corvanthel_color::ColorMode mode, bool alpha,
                                      WindMethod method, bool from_right, std::uint32_t seed);
// Diffuse: every pixel takes a hashed neighbour (only a darker or lighter one in those modes),
// or in "anisotropic" mode its mean with the neighbour nearest it in luma.
[[nodiscard]] std::vector<float> diffuse(const Image& image, const corvanthel_geom::Rect& tile,
                                         corvanthel_color::ColorMode mode, bool alpha,
                                         DiffuseMode how, std::uint32_t seed);
// Tiles: the bounds cut into `count` squares along their shorter side, each shifted by up to
// `max_offset` % of its size, later tiles on top; the gaps filled by `fill`.
[[nodiscard]] std::vector<float> tiles(const Image& image, const corvanthel_geom::Rect& tile,
                                       const TileContext& ctx, const FilterParams::Tiles& params);

}  // namespace corvanthel_algo::stylize2
