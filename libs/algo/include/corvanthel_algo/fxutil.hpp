// The float filter kit: running boxes along rows and columns of interleaved buffers, a Gaussian
// by three boxes, premultiplied windows of a working image, bilinear premultiplied
// accumulation, the luma of one pixel, and the position hash of the classic filters. Pure
// functions that allocate their own scratch; safe from any number of threads. The boxes run on
// the shared pool: blocks of rows, then strips of columns, side by side.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "corvanthel_algo/image.hpp"
#include "corvanthel_algo/work_context.hpp"
#include "corvanthel_color/pixel_format.hpp"
#include "corvanthel_geom/geom.hpp"

namespace corvanthel_algo::fxutil {

// The 32-bit mixing function of every random draw of the classic filters (wrapping arithmetic).
[[nodiscard]] constexpr std::uint32_t mix32(std::uint32_t z) {
  z ^= z >> 16;
  z *= 0x7feb352du;
  z ^= z >> 15;
  z *= 0x846ca68bu;
  z ^= z >> 16;
  return z;
}
// A mixed key as a fraction in [0, 1) with 24 bits.
[[nodiscard]] constexpr float unit_hash(std::uint32_t key) {
  return float(mix32(key) >> 8) / 16777216.0f;
}
// The key of a grid cell or pixel (i, j) under `seed`: two's-complement coordinates, wrapping
// products.
[[nodiscard]] constexpr std::uint32_t cell_key(std::int64_t i, std::int64_t j, std::uint32_t seed) {
  return (std::uint32_t(i) * 0x8da6b343u) ^ (std::uint32_t(j) * 0xd8163841u) ^ (seed * 0x9e3779b9u);
}

// In place, every row of `width` pixels of `channels` values becomes its running box mean of
// half-width `radius`, ends repeating the end pixel; nothing when `radius` or `width` is 0.
void box_rows_n(std::span<float> buffer, std::size_t width, std::size_t channels,
                std::size_t radius);
// The same along columns; only the columns from `first` up to (not including) `last` when given,
// the others left as they are.
void box_cols_n(std::span<float> buffer, std::size_t width, std::size_t height,
                std::size_t channels, std::size_t radius, std::size_t first = 0,
                std::size_t last = SIZE_MAX);
// A square box of side 2 × radius + 1: one row pass, then one column pass.
void box_blur_n(std::span<float> buffer, std::size_t width, std::size_t height,
                std::size_t channels, std::size_t radius);
// A Gaussian of standard deviation `sigma` approximated by three box passes over rows, then three
// over columns; nothing when sigma is below 0.3 (or not a number). Given `first` and `last`, the
// column passes run over those columns only (box_cols_n): a caller that reads a narrower band of
// the buffer than the band the blur must read skips the columns it never looks at, which hold
// the row passes' values. `stop` is asked before each block of rows and each strip of columns;
// once it answers yes the rest are left as they are.
void gauss_blur_n(std::span<float> buffer, std::size_t width, std::size_t height,
                  std::size_t channels, float sigma, std::size_t first = 0,
                  std::size_t last = SIZE_MAX, const TileStop& stop = TileStop::never());

// The samples of `rect` from `image`, zeros outside it; with `premultiply` the colour channels
// of each covered pixel multiplied by its alpha (the last channel), alpha kept.
[[nodiscard]] std::vector<float> premul_window(const Image& image,
                                               const corvanthel_geom::Rect& rect, bool premultiply);
// `from` (rows of `row` values) into `out`, replacing what it held, a band of rows of about 4 MB
// at a time with `stop` asked before each band; with `premultiply` the colours of each pixel of
// `channels` samples multiplied by its alpha (the last). False, with `out` short, when `stop`
// answered yes: for a window much larger than the tile a kernel writes.
bool copy_in_bands(std::span<const float> from, std::size_t row, std::size_t channels,
                   bool premultiply, std::vector<float>& out, const TileStop& stop);

// Adds one bilinear sample at (x, y) into `acc` (one entry per channel), positions clamped into
// `clamp` (not empty, inside the image). With `premultiply` colours are added weighted by alpha.
// Nothing is divided.
void add_sample_premul(const Image& image, const corvanthel_geom::Rect& clamp, bool premultiply,
                       std::span<float> acc, float x, float y);

// The luminance of one pixel in 0..1 from its working values.
[[nodiscard]] float luma(corvanthel_color::ColorMode mode, bool alpha,
                         std::span<const float> pixel);

}  // namespace corvanthel_algo::fxutil
