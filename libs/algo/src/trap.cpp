// Trapping as a separable maximum filter of each ink over a square, applied to inked pixels only.
#include "corvanthel_algo/trap.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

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

// The square maxima of ink `ink` (and 0): a horizontal pass, then a vertical one.
std::vector<float> dilate_channel(std::span<const float> pixels, std::size_t width,
                                  std::size_t height, std::size_t channels, std::size_t ink,
                                  std::size_t r) {
  std::vector<float> h(width * height);
  rows(height, [&](std::size_t y) {
    const float* row = pixels.data() + y * width * channels;
    for (std::size_t x = 0; x < width; ++x) {
      float m = 0.0f;
      const std::size_t from = x > r ? x - r : 0, to = std::min(x + r, width - 1);
      for (std::size_t k = from; k <= to; ++k) m = std::max(m, row[k * channels + ink]);
      h[y * width + x] = m;
    }
  });
  std::vector<float> d(width * height);
  rows(height, [&](std::size_t y) {
    const std::size_t from = y > r ? y - r : 0, to = std::min(y + r, height - 1);
    for (std::size_t x = 0; x < width; ++x) {
      float m = 0.0f;
      for (std::size_t k = from; k <= to; ++k) m = std::max(m, h[k * width + x]);
      d[y * width + x] = m;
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
  std::array<std::vector<float>, 4> d;
  for (std::size_t i = 0; i < 4; ++i) d[i] = dilate_channel(pixels, width, height, channels, i, r);
  rows(height, [&](std::size_t y) {
    for (std::size_t x = 0; x < width; ++x) {
      float* p = pixels.data() + (y * width + x) * channels;
      if (!(p[0] > kPaper || p[1] > kPaper || p[2] > kPaper || p[3] > kPaper)) continue;
      for (std::size_t k = 0; k < 4; ++k) p[k] = std::max(p[k], d[k][y * width + x]);
    }
  });
}

}  // namespace corvanthel_algo::trap
