// Add Noise, Median and Dust & Scratches: position-hashed noise, and the disc median by selection,
// over 8-bit levels bit by bit or by sliding histograms. Pure functions; the median of working
// values runs its rows on the shared pool.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "corvanthel_algo/filter_params.hpp"
#include "corvanthel_algo/image.hpp"
#include "corvanthel_algo/work_context.hpp"
#include "corvanthel_geom/geom.hpp"

namespace corvanthel_algo::noise {

// Reorders `values` so that index k holds the value a full sort under the total order of floats
// (−NaN < −∞ < … < −0 < +0 < … < +∞ < +NaN) puts there, none before it greater, none after it
// smaller; `k` must be below the size.
void median_sorted(std::span<float> values, std::size_t k);

// One output row of the histogram median over channel-interleaved samples. The window of column
// x covers, for n = 0 .. 2r, source row y − r + n and columns x − half[n] .. x + half[n];
// positions the image does not cover count as bin 0. `rank` is the 1-based rank sought, `table`
// the value of each bin, and `threshold` (≥ 0) turns on the Dust & Scratches rule. Samples must
// be levels 0..255 of `table` (the caller checks).
void median_histogram(const Image& image, std::int64_t x0, std::int64_t y, std::size_t width,
                      std::int64_t r, std::span<const std::int64_t> half, std::size_t rank,
                      std::span<const float, 256> table, float threshold, bool dust,
                      std::span<float> out);

// Add Noise: uniform or Gaussian noise of amount percent, a pure function of the seed, the
// document position and the channel; alpha and fully transparent pixels untouched.
[[nodiscard]] std::vector<float> add(const Image& image, const corvanthel_geom::Rect& tile,
                                     bool alpha, Distribution distribution, bool monochromatic,
                                     std::uint32_t seed, float amount);

// Median (`dust` false) or Dust & Scratches (`dust` true, keeping samples within threshold / 255
// of the median) over the disc of the rounded radius. `stop` is asked between rows, and within
// a row of the widest windows between pixels.
[[nodiscard]] std::vector<float> median(const Image& image, const corvanthel_geom::Rect& tile,
                                        bool dust, float radius, float threshold,
                                        const TileStop& stop = TileStop::never());

// `median` straight on 8-bit codes: `codes` holds `rect` (channel-interleaved), which must hold
// the tile grown by the rounded radius, and `out` receives the tile's codes, the codes of the
// working values `median` gives over the decoded codes. False, with nothing written, where `rect`
// does not hold the windows or a size does not match. `stop` is asked between bands of rows.
bool median_codes(std::span<const std::uint8_t> codes, const corvanthel_geom::Rect& rect,
                  std::size_t channels, const corvanthel_geom::Rect& tile, bool dust, float radius,
                  float threshold, std::span<std::uint8_t> out,
                  const TileStop& stop = TileStop::never());

}  // namespace corvanthel_algo::noise
