// The sparse correction against the dense windowed clone: over thin and wide strokes, blobs,
// single pixels, masks at the window's edges, narrow windows, masks with few free pixels, full
// and empty masks and one to six channels, every free pixel's correction is the dense one bit
// for bit.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "corvanthel_algo/poisson.hpp"

namespace corvanthel_algo::poisson {
namespace poisson_sparse_test {
namespace {

struct Window {
  std::size_t w, h, channels;
  std::vector<std::uint8_t> mask;
};

// The free pixels of `mask` as runs in row order.
std::vector<FreeRun> runs_of(const Window& win) {
  std::vector<FreeRun> out;
  for (std::size_t y = 0; y < win.h; ++y)
    for (std::size_t x = 0; x < win.w;) {
      if (!win.mask[y * win.w + x]) {
        ++x;
        continue;
      }
      const std::size_t a = x;
      while (x < win.w && win.mask[y * win.w + x]) ++x;
      out.push_back({std::uint32_t(y), std::uint32_t(a), std::uint32_t(x)});
    }
  return out;
}

void expect_same_as_dense(const Window& win, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> value(-1.0f, 2.0f);
  const std::size_t n = win.w * win.h * win.channels;
  std::vector<float> source(n), target(n);
  for (std::size_t i = 0; i < n; ++i) {
    source[i] = value(rng);
    // Smooth targets with some noise, as images are.
    const std::size_t p = i / win.channels;
    target[i] = 0.5f +
                0.4f * std::sin(float(p % win.w) * 0.07f + float(i % win.channels)) *
                    std::cos(float(p / win.w) * 0.05f) +
                0.01f * value(rng);
  }
  std::vector<float> dense = target;
  seamless_clone_into(win.w, win.h, win.channels, win.w, source, target, win.mask, dense);
  const std::vector<FreeRun> runs = runs_of(win);
  std::size_t rows_asked = 0;
  const std::vector<float> correction = seamless_correction(
      win.w, win.h, win.channels, runs, [&](std::size_t y, std::span<float> row) {
        EXPECT_EQ(y, rows_asked);
        ++rows_asked;
        for (std::size_t i = 0; i < win.w * win.channels; ++i) {
          const std::size_t o = y * win.w * win.channels + i;
          row[i] = target[o] - source[o];
        }
      });
  std::size_t j = 0, differ = 0;
  for (std::size_t p = 0; p < win.w * win.h; ++p) {
    if (!win.mask[p]) continue;
    for (std::size_t c = 0; c < win.channels; ++c, ++j) {
      const std::size_t o = p * win.channels + c;
      ASSERT_LT(j, correction.size());
      const float got = source[o] + correction[j];
      if (std::bit_cast<std::uint32_t>(got) != std::bit_cast<std::uint32_t>(dense[o])) ++differ;
    }
  }
  EXPECT_EQ(j, correction.size());
  EXPECT_EQ(differ, 0u);
}

// A stroke of radius r through the points.
Window stroke(std::size_t w, std::size_t h, std::size_t channels,
              std::vector<std::pair<double, double>> points, double r) {
  Window win{w, h, channels, std::vector<std::uint8_t>(w * h, 0)};
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = 0; x < w; ++x)
      for (std::size_t i = 0; i + 1 < points.size(); ++i) {
        const auto [ax, ay] = points[i];
        const auto [bx, by] = points[i + 1];
        const double dx = bx - ax, dy = by - ay, len = dx * dx + dy * dy;
        double t = len > 0 ? ((double(x) - ax) * dx + (double(y) - ay) * dy) / len : 0.0;
        t = std::clamp(t, 0.0, 1.0);
        const double ex = ax + t * dx - double(x), ey = ay + t * dy - double(y);
        if (ex * ex + ey * ey <= r * r) win.mask[y * w + x] = 1;
      }
  return win;
}

TEST(PoissonSparseTest, StrokesMatchTheDenseSolve) {
  std::uint32_t seed = 1;
  for (const std::size_t channels : {1u, 3u, 4u, 5u}) {
    SCOPED_TRACE(channels);
    expect_same_as_dense(stroke(200, 150, channels, {{2, 2}, {197, 147}}, 12), seed++);
    expect_same_as_dense(stroke(200, 150, channels, {{2, 2}, {197, 147}}, 1.2), seed++);
    expect_same_as_dense(
        stroke(260, 90, channels, {{5, 10}, {60, 80}, {120, 8}, {180, 82}, {255, 5}}, 6), seed++);
    expect_same_as_dense(stroke(120, 120, channels, {{60, 60}, {61, 60}}, 50), seed++);
  }
  // Masks up to the window's edges (a solve without the ring), and a stroke with 6 channels.
  expect_same_as_dense(stroke(90, 70, 2, {{-5, 0}, {95, 3}}, 9), seed++);
  expect_same_as_dense(stroke(90, 70, 4, {{0, 70}, {90, 0}}, 14), seed++);
  expect_same_as_dense(stroke(130, 77, 6, {{10, 10}, {120, 67}}, 8), seed++);
}

TEST(PoissonSparseTest, SmallAndDegenerateMasksMatchTheDenseSolve) {
  std::uint32_t seed = 100;
  // Narrow windows (the cascade stops at once), few free pixels, single pixels.
  expect_same_as_dense(stroke(7, 60, 3, {{3, 2}, {3, 57}}, 2), seed++);
  expect_same_as_dense(stroke(300, 6, 4, {{2, 3}, {297, 3}}, 2), seed++);
  expect_same_as_dense(stroke(50, 50, 4, {{25, 25}}, 3), seed++);
  expect_same_as_dense(stroke(50, 50, 1, {{25, 25}}, 0.2), seed++);
  expect_same_as_dense(stroke(64, 64, 3, {{10, 10}, {50, 12}}, 0.4), seed++);
  // No fixed pixel, no free pixel, an empty window.
  expect_same_as_dense(Window{20, 20, 3, std::vector<std::uint8_t>(400, 1)}, seed++);
  expect_same_as_dense(Window{20, 20, 3, std::vector<std::uint8_t>(400, 0)}, seed++);
  expect_same_as_dense(Window{0, 0, 3, {}}, seed++);
  // Scattered pixels and blobs.
  std::mt19937 rng(7);
  for (int round = 0; round < 4; ++round) {
    Window win{97, 83, 4, std::vector<std::uint8_t>(97 * 83, 0)};
    for (int b = 0; b < 12; ++b) {
      const std::size_t cx = rng() % 97, cy = rng() % 83, r = rng() % (round == 0 ? 2 : 9);
      for (std::size_t y = cy >= r ? cy - r : 0; y < std::min<std::size_t>(83, cy + r + 1); ++y)
        for (std::size_t x = cx >= r ? cx - r : 0; x < std::min<std::size_t>(97, cx + r + 1); ++x)
          win.mask[y * 97 + x] = 1;
    }
    expect_same_as_dense(win, seed++);
  }
}

}  // namespace
}  // namespace poisson_sparse_test
}  // namespace corvanthel_algo::poisson
