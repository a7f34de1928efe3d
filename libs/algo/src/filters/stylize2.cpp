/*
 * Gives block effects a mean colour and a depth for each grid block, and shades a pixel from such
 * a colour. block_info samples the block sparsely, divides alpha back out of its colours and keeps
 * the result in the caller's cache. shade_block scales a colour by a light factor and writes it to
 * one pixel.
 */
#include "corvanthel_algo/stylize2.hpp"

#include <algorithm>

#include "corvanthel_algo/fxutil.hpp"

namespace corvanthel_algo::stylize2 {

// Entries are found by (a, b) alone, so one cache must serve a single image, grid, mode and seed.
BlockInfo block_info(BlockCache& cache, std::int64_t a, std::int64_t b, std::int64_t kx,
                     std::int64_t ky, std::int64_t size, const corvanthel_geom::Rect& limit,
                     const Image& image, corvanthel_color::ColorMode mode, bool alpha,
                     std::uint32_t seed, bool level_based) {
  for (const BlockInfo& e : cache)
    if (e.a == a && e.b == b) return e;
  BlockInfo info{a, b, {}, 0.0f};
  const std::int64_t x0 = std::max<std::int64_t>(kx + a * size, limit.x0);
  const std::int64_t y0 = std::max<std::int64_t>(ky + b * size, limit.y0);
  const std::int64_t x1 = std::min<std::int64_t>(kx + a * size + size, limit.x1);
  const std::int64_t y1 = std::min<std::int64_t>(ky + b * size + size, limit.y1);
  // About eight samples a side bound the cost: size 40 steps by 5 and reads at most 64 pixels,
  // while sizes below 16 read every pixel.
  const std::int64_t q = std::max<std::int64_t>(size / 8, 1);
  const std::size_t c = std::min<std::size_t>(image.channels, 8);
  std::array<double, 8> sums{};
  std::size_t count = 0;
  for (std::int64_t y = y0; y < y1; y += q)
    for (std::int64_t x = x0; x < x1; x += q) {
      ++count;
      const float al = alpha && c > 0 ? image.at(x, y, c - 1) : 1.0f;
      for (std::size_t k = 0; k < c; ++k) {
        const float v = image.at(x, y, k);
        sums[k] += alpha && k + 1 < c ? double(v * al) : double(v);
      }
    }
  if (count > 0)
    for (std::size_t k = 0; k < c; ++k) info.colour[k] = float(sums[k] / double(count));
  if (alpha && c >= 2) {
    const float mean_alpha = info.colour[c - 1];
    for (std::size_t k = 0; k + 1 < c; ++k)
      info.colour[k] = mean_alpha > 1e-7f ? info.colour[k] / mean_alpha : 0.0f;
  }
  if (level_based) {
    info.depth = std::clamp(
        fxutil::luma(mode, alpha, std::span<const float>(info.colour.data(), c)), 0.0f, 1.0f);
  } else {
    // The hash takes only the block's position and the seed, so tiles worked out separately agree
    // on the depth.
    info.depth =
        fxutil::unit_hash((std::uint32_t(a) * 0x8da6b343u) ^ (std::uint32_t(b) * 0xd8163841u) ^
                          0xa930b18bu ^ (seed * 0x9e3779b9u));
  }
  if (cache.size() >= 64) cache.pop_front();
  cache.push_back(info);
  return info;
}

void shade_block(corvanthel_color::ColorMode mode, bool alpha, std::size_t channels,
                 const std::array<float, 8>& colour, float f, std::span<float> out) {
  const std::size_t c = std::min<std::size_t>({channels, 8, out.size()});
  const std::size_t colours = alpha && c > 0 ? c - 1 : c;
  // CMYK samples are ink, so the factor scales what the ink leaves: ink 0.4 at factor 0.5 becomes
  // 1 − 0.5 × 0.6 = 0.7.
  for (std::size_t k = 0; k < colours; ++k)
    out[k] = mode == corvanthel_color::ColorMode::Cmyk
                 ? std::clamp(1.0f - f * (1.0f - colour[k]), 0.0f, 1.0f)
                 : std::clamp(f * colour[k], 0.0f, 1.0f);
  if (alpha && c > 0) out[c - 1] = colour[c - 1];
}

}  // namespace corvanthel_algo::stylize2
