/*
 * Finds the jittered grid point nearest a pixel, and filters image tiles either by their calmest
 * small window or by averaging four shifted copies. The filters read source pixels beyond the tile
 * and return interleaved values row by row. Both return the plain crop for an empty tile or a
 * channel count outside 1 to 8, because their per-pixel sums have room for eight channels.
 */
#include "corvanthel_algo/pixelate.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "corvanthel_algo/fxutil.hpp"
#include "corvanthel_base/saturating.hpp"

namespace corvanthel_algo::pixelate {

// Returns the grid index of the cell whose point lies closest to the pixel's centre. Points are
// jittered inside their cells, so a neighbouring cell's point can be nearer than the one in the
// pixel's own cell; hence the search over 3 by 3 cells. The cell size g must not be zero.
std::pair<std::int64_t, std::int64_t> nearest_cell(float ox, float oy, float g, std::uint32_t seed,
                                                   std::int64_t px, std::int64_t py) {
  const float cxf = float(px) + 0.5f;
  const float cyf = float(py) + 0.5f;
  const auto cx = corvanthel_base::saturating_cast<std::int64_t>(std::floor((cxf - ox) / g));
  const auto cy = corvanthel_base::saturating_cast<std::int64_t>(std::floor((cyf - oy) / g));
  std::pair<std::int64_t, std::int64_t> best{cx, cy};
  float best_d = std::numeric_limits<float>::max();
  for (std::int64_t j = cy - 1; j <= cy + 1; ++j)
    for (std::int64_t i = cx - 1; i <= cx + 1; ++i) {
      // The key depends only on the cell and the seed, so every pixel sees the same point for a
      // given cell. The two constants draw separate x and y offsets from that one key.
      const std::uint32_t h = fxutil::cell_key(i, j, seed);
      const float jx = fxutil::unit_hash(h ^ 0xba25b255u);
      const float jy = fxutil::unit_hash(h ^ 0x85406574u);
      const float sx = ox + (float(i) + 0.1f + 0.8f * jx) * g;
      const float sy = oy + (float(j) + 0.1f + 0.8f * jy) * g;
      const float d = (sx - cxf) * (sx - cxf) + (sy - cyf) * (sy - cyf);
      // On a tie the first cell found wins, and if no distance compares as smaller, the pixel's
      // own cell is returned.
      if (d < best_d) {
        best_d = d;
        best = {i, j};
      }
    }
  return best;
}

// Compares the four 3 by 3 windows that have the pixel at a corner and outputs the mean of the one
// with the least brightness variance. A window across an edge varies strongly and loses, so flat
// areas are smoothed while edges stay sharp.
std::vector<float> facet(const Image& image, const corvanthel_geom::Rect& tile,
                         corvanthel_color::ColorMode mode, bool alpha) {
  const std::size_t c = image.channels;
  if (c == 0 || c > 8 || tile.is_empty()) return image.crop(tile);
  const auto tw = std::size_t(tile.width()), th = std::size_t(tile.height());
  // The tile grown by the two pixels its windows reach, and each of its pixels' brightness.
  const corvanthel_geom::Rect grown{tile.x0 - 2, tile.y0 - 2, tile.x1 + 2, tile.y1 + 2};
  // The indexing below relies on the crop having the full grown size, even where it passes the
  // image border.
  const std::vector<float> px = image.crop(grown);
  const std::size_t gw = tw + 4;
  std::vector<float> g(gw * (th + 4));
  for (std::size_t i = 0; i < g.size(); ++i)
    g[i] = fxutil::luma(mode, alpha, std::span<const float>(px.data() + i * c, c));
  std::vector<float> out(tw * th * c);
  // Window corners relative to the pixel, in the order they are compared.
  constexpr std::array<std::array<std::size_t, 2>, 4> kCorners{{{0, 0}, {2, 0}, {0, 2}, {2, 2}}};
  for (std::size_t y = 0; y < th; ++y)
    for (std::size_t x = 0; x < tw; ++x) {
      std::array<float, 8> best{};
      float best_var = std::numeric_limits<float>::infinity();
      bool found = false;
      for (const auto& [cx, cy] : kCorners) {
        std::array<float, 8> sums{};
        float sg = 0.0f, sg2 = 0.0f;
        for (std::size_t dy = 0; dy < 3; ++dy)
          for (std::size_t dx = 0; dx < 3; ++dx) {
            // The grown crop starts two pixels up and left of the tile, so corner (0, 0) covers x
            // - 2 to x and corner (2, 2) covers x to x + 2.
            const std::size_t at = (y + cy + dy) * gw + (x + cx + dx);
            for (std::size_t k = 0; k < c; ++k) sums[k] += px[at * c + k];
            sg += g[at];
            sg2 += g[at] * g[at];
          }
        const float mean = sg / 9.0f;
        // Mean of squares minus squared mean: eight zeros and one 0.9 give 0.09 - 0.01 = 0.08.
        // Rounding may push it slightly below zero, which does no harm as it is only compared.
        const float var = sg2 / 9.0f - mean * mean;
        // The first window is accepted whatever its variance, so a NaN cannot leave the pixel
        // without a result; ties keep the earlier corner.
        if (!found || var < best_var) {
          found = true;
          best_var = var;
          best = sums;
        }
      }
      float* o = out.data() + (y * tw + x) * c;
      for (std::size_t k = 0; k < c; ++k) o[k] = best[k] / 9.0f;
    }
  return out;
}

// Averages the pixels four steps left, right, up and down; the pixel itself does not take part.
// With alpha, the last channel weights the colours.
std::vector<float> fragment(const Image& image, const corvanthel_geom::Rect& tile, bool alpha) {
  const std::size_t c = image.channels;
  if (c == 0 || c > 8 || tile.is_empty()) return image.crop(tile);
  const bool weighted = alpha && c >= 1;
  const std::size_t colours = weighted ? c - 1 : c;
  constexpr std::array<std::array<std::int64_t, 2>, 4> kShifts{{{-4, 0}, {4, 0}, {0, -4}, {0, 4}}};
  std::vector<float> out;
  out.reserve(std::size_t(tile.width()) * std::size_t(tile.height()) * c);
  for (std::int64_t y = tile.y0; y < tile.y1; ++y)
    for (std::int64_t x = tile.x0; x < tile.x1; ++x) {
      std::array<float, 8> acc{};
      for (const auto& [dx, dy] : kShifts) {
        const std::int64_t sx = x + dx, sy = y + dy;
        if (!weighted) {
          for (std::size_t k = 0; k < c; ++k) acc[k] += 0.25f * image.at(sx, sy, k);
          continue;
        }
        const float a = image.at(sx, sy, c - 1);
        // Weighting keeps transparent pixels from tinting the result: two opaque samples of 1.0
        // and two transparent ones sum to 0.5 at alpha 0.5, and the division below restores 1.0.
        for (std::size_t k = 0; k < colours; ++k) acc[k] += 0.25f * a * image.at(sx, sy, k);
        acc[c - 1] += 0.25f * a;
      }
      if (weighted) {
        const float a = acc[c - 1];
        // With almost no alpha the quotient would be meaningless, so the colours become zero.
        for (std::size_t k = 0; k < colours; ++k) acc[k] = a > 1e-7f ? acc[k] / a : 0.0f;
      }
      out.insert(out.end(), acc.begin(), acc.begin() + std::ptrdiff_t(c));
    }
  return out;
}

}  // namespace corvanthel_algo::pixelate
