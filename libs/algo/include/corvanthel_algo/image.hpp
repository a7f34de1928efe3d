// The working image of the filters: interleaved 32-bit float samples placed at a rectangle of the
// document, with reads that clamp or wrap at an edge and bilinear sampling. Plain values; a const
// image may be read from any number of threads.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "corvanthel_color/pixel_format.hpp"
#include "corvanthel_geom/geom.hpp"

namespace corvanthel_raster {
class Surface;
}

namespace corvanthel_algo {

// How a read outside the bounds is answered: zeros, the nearest pixel inside, or the pixel the
// coordinates wrap around to. Distortions pass 2 − their undefined-areas value.
inline constexpr std::uint8_t kEdgeZero = 0;
inline constexpr std::uint8_t kEdgeClamp = 1;
inline constexpr std::uint8_t kEdgeWrap = 2;

// `values` holds the pixels of `inner` (inside `wanted`), `channels` values a pixel, row by row;
// afterwards it holds those of `wanted`, the pixels outside `inner` repeating its edge pixels.
// The rows are spread out to their places from the last one up: a row's place never starts
// before its packed copy, nor reaches a packed row still to move, so one buffer serves both.
template <typename T>
void spread_clamped(std::vector<T>& values, const corvanthel_geom::Rect& wanted,
                    const corvanthel_geom::Rect& inner, std::size_t channels) {
  const std::size_t c = channels;
  const auto w = std::size_t(wanted.width()), h = std::size_t(wanted.height());
  const auto iw = std::size_t(inner.width()), ih = std::size_t(inner.height());
  const auto left = std::size_t(inner.x0 - wanted.x0), top = std::size_t(inner.y0 - wanted.y0);
  const std::size_t right = w - left - iw, row = w * c, run = iw * c;
  values.resize(h * row);
  T* v = values.data();
  for (std::size_t j = ih; j-- > 0;) {
    T* to = v + (top + j) * row;
    std::copy_backward(v + j * run, v + (j + 1) * run, to + left * c + run);
    for (std::size_t i = 0; i < left; ++i) std::copy_n(to + left * c, c, to + i * c);
    const T* last = to + (left + iw - 1) * c;
    for (std::size_t i = 0; i < right; ++i) std::copy_n(last, c, to + (left + iw + i) * c);
  }
  for (std::size_t y = 0; y < top; ++y) std::copy_n(v + top * row, row, v + y * row);
  for (std::size_t y = top + ih; y < h; ++y)
    std::copy_n(v + (top + ih - 1) * row, row, v + y * row);
}

struct Image {
  // Row by row from the top-left pixel, `channels` values a pixel, colour channels first and
  // alpha last.
  std::vector<float> samples;
  corvanthel_geom::Rect rect{};
  std::size_t channels = 0;

  friend bool operator==(const Image&, const Image&) = default;

  // `wanted` read from `surface`; where it reaches outside a non-empty overlap with `clip`, the
  // pixels outside repeat the overlap's edge pixels. Without overlap, or inside the clip, a plain
  // read. The channel count is the surface's samples per pixel.
  [[nodiscard]] static Image read_clamped(const corvanthel_raster::Surface& surface,
                                          const corvanthel_geom::Rect& wanted,
                                          const corvanthel_geom::Rect& clip);
  // `read_clamped` into `out`, whose sample buffer is reused: a reader of many tiles keeps its
  // pages instead of faulting in fresh ones for every tile.
  static void read_clamped_into(const corvanthel_raster::Surface& surface,
                                const corvanthel_geom::Rect& wanted,
                                const corvanthel_geom::Rect& clip, Image& out);
  // A plain read of `wanted`.
  [[nodiscard]] static Image read(const corvanthel_raster::Surface& surface,
                                  const corvanthel_geom::Rect& wanted);

  // Whether the image covers pixel (x, y).
  [[nodiscard]] bool covers(std::int64_t x, std::int64_t y) const {
    return x >= rect.x0 && x < rect.x1 && y >= rect.y0 && y < rect.y1;
  }
  // Index of the first sample of a covered pixel.
  [[nodiscard]] std::size_t index(std::int64_t x, std::int64_t y) const {
    return channels *
           (std::size_t(rect.width()) * std::size_t(y - rect.y0) + std::size_t(x - rect.x0));
  }
  // Sample `c` of pixel (x, y), 0 where the image does not cover it.
  [[nodiscard]] float at(std::int64_t x, std::int64_t y, std::size_t c) const {
    return covers(x, y) && c < channels ? samples[index(x, y) + c] : 0.0f;
  }

  // The samples of `r` row by row: copied where the image covers it, zeros elsewhere. Empty for
  // an empty `r` or an image without channels.
  [[nodiscard]] std::vector<float> crop(const corvanthel_geom::Rect& r) const;

  // One sample read through the edge mode against `bounds` (see the constants above). In clamp
  // mode empty bounds have no pixel to clamp to and give 0.
  [[nodiscard]] float get_edge(std::int64_t x, std::int64_t y, std::size_t channel,
                               std::uint8_t edge, const corvanthel_geom::Rect& bounds) const;

  // The bilinear sample at (x, y), pixel centres at half-integers, each corner read through
  // `get_edge`; `out` is cleared first and receives min(out.size(), channels) values. With
  // `premultiply` (the last channel is alpha) colours are mixed weighted by alpha and divided
  // by the mixed alpha when it is above 0.
  void sample(std::uint8_t edge, const corvanthel_geom::Rect& bounds, bool premultiply,
              std::span<float> out, float x, float y) const;

 private:
  // The first sample of the pixel a read through the edge mode lands on; none where it reads
  // zeros.
  [[nodiscard]] const float* edge_pixel(std::int64_t x, std::int64_t y, std::uint8_t edge,
                                        const corvanthel_geom::Rect& bounds) const;
};

// What every filter kernel is told of its run besides its tile: the bounds that fractions and
// centres are measured in (the selection's bounds or the canvas), the source's colour mode and
// whether its last channel is alpha.
struct TileContext {
  corvanthel_geom::Rect bounds{};
  corvanthel_color::ColorMode mode = corvanthel_color::ColorMode::Rgb;
  bool alpha = false;
};

}  // namespace corvanthel_algo
