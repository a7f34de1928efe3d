// Trapping as a separable maximum filter of each ink over a square, applied to inked pixels only.
#include "corvanthel_algo/trap.hpp"

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "corvanthel_base/huge_pages.hpp"

namespace corvanthel_algo::trap {

namespace {

constexpr float kPaper = 0.0001f;

template <typename F>
void rows(std::size_t height, F&& f) {
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, height),
                    [&](const tbb::blocked_range<std::size_t>& range) {
                      for (std::size_t y = range.begin(); y != range.end(); ++y) f(y);
                    });
}

// A plane of n floats left uninitialised (every pass writes all of it before reading), advised
// for huge pages: on a large image zeroing and faulting in fresh pages cost more than the maxima.
std::unique_ptr<float[]> fresh_plane(std::size_t n) {
  std::unique_ptr<float[]> p(new float[n]);
  corvanthel_base::advise_huge_pages(p.get(), n * sizeof(float));
  return p;
}

// The square maxima of each of the four inks (and 0), the four inks of a pixel side by side: a
// horizontal pass, then a vertical one. Each pass takes the maximum tap by tap across a whole row
// (a row padded with 0, which no maximum of inks and 0 can fall below, stands for the clipped
// window), so its loops run over contiguous values; the maximum of a set does not depend on the
// order it is taken in.
std::unique_ptr<float[]> dilate_inks(std::span<const float> pixels, std::size_t width,
                                     std::size_t height, std::size_t channels, std::size_t r) {
  const std::size_t line = width * 4;
  const std::unique_ptr<float[]> h = fresh_plane(line * height);
  rows(height, [&](std::size_t y) {
    thread_local std::vector<float> padded;
    padded.assign((width + 2 * r) * 4, 0.0f);
    const float* row = pixels.data() + y * width * channels;
    for (std::size_t x = 0; x < width; ++x)
      std::copy_n(row + x * channels, 4, padded.begin() + std::ptrdiff_t((r + x) * 4));
    float* out = h.get() + y * line;
    std::fill_n(out, line, 0.0f);
    for (std::size_t k = 0; k <= 2 * r; ++k) {
      const float* tap = padded.data() + k * 4;
      for (std::size_t j = 0; j < line; ++j) out[j] = std::max(out[j], tap[j]);
    }
  });
  std::unique_ptr<float[]> d = fresh_plane(line * height);
  rows(height, [&](std::size_t y) {
    const std::size_t from = y > r ? y - r : 0, to = std::min(y + r, height - 1);
    float* out = d.get() + y * line;
    std::fill_n(out, line, 0.0f);
    for (std::size_t k = from; k <= to; ++k) {
      const float* tap = h.get() + k * line;
      for (std::size_t j = 0; j < line; ++j) out[j] = std::max(out[j], tap[j]);
    }
  });
  return d;
}

}  // namespace

void trap(std::span<float> pixels, std::size_t width, std::size_t height, std::size_t channels,
          std::size_t r) {
  if (r == 0 || width == 0 || height == 0 || channels < 4) return;
  if (pixels.size() / channels / width < height) return;
  // A square wider than the image covers the same pixels as one just as wide: the cost stays
  // bounded by the image whatever width is asked for.
  r = std::min(r, std::max(width, height));
  const std::unique_ptr<float[]> d = dilate_inks(pixels, width, height, channels, r);
  rows(height, [&](std::size_t y) {
    for (std::size_t x = 0; x < width; ++x) {
      float* p = pixels.data() + (y * width + x) * channels;
      if (!(p[0] > kPaper || p[1] > kPaper || p[2] > kPaper || p[3] > kPaper)) continue;
      for (std::size_t k = 0; k < 4; ++k) p[k] = std::max(p[k], d[(y * width + x) * 4 + k]);
    }
  });
}

}  // namespace corvanthel_algo::trap
