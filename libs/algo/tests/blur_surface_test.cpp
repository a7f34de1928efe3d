#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "corvanthel_algo/blur.hpp"
#include "filters/blur_surface.hpp"

namespace corvanthel_algo {
namespace blur_surface_test {
namespace {

using corvanthel_geom::Rect;

// Random 8-bit levels (or any values), alpha 0 on about one pixel in five.
Image level_image(const Rect& r, std::size_t c, bool alpha, std::uint32_t seed, bool levels) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> level(0, 255);
  std::uniform_real_distribution<float> any(0.0f, 1.0f);
  Image im{{}, r, c};
  for (std::uint64_t n = 0; n < r.area(); ++n)
    for (std::size_t k = 0; k < c; ++k) {
      float v = levels ? float(level(rng)) / 255.0f : any(rng);
      if (alpha && k + 1 == c && level(rng) < 51) v = 0.0f;
      im.samples.push_back(v);
    }
  return im;
}

// Surface Blur in double precision straight from its definition: every window position, those
// outside the image reading 0 without alpha and left out with it.
std::vector<double> surface_exact(const Image& im, const Rect& t, bool alpha, int r, double thr) {
  const std::size_t c = im.channels, cc = alpha ? c - 1 : c;
  const double w = std::max(thr, 1.0) / 255.0 * 2.5;
  std::vector<double> out;
  for (std::int64_t y = t.y0; y < t.y1; ++y)
    for (std::int64_t x = t.x0; x < t.x1; ++x)
      for (std::size_t j = 0; j < c; ++j) {
        const double v = im.at(x, y, j);
        if (j >= cc) {
          out.push_back(v);
          continue;
        }
        double sw = 0, sws = 0;
        for (std::int64_t yy = y - r; yy <= y + r; ++yy)
          for (std::int64_t xx = x - r; xx <= x + r; ++xx) {
            if (alpha && !(im.covers(xx, yy) && im.at(xx, yy, c - 1) > 0)) continue;
            const double s = im.at(xx, yy, j);
            const double wt = std::max(1 - std::abs(s - v) / w, 0.0);
            sw += wt;
            sws += wt * s;
          }
        out.push_back(sw > 0 ? sws / sw : v);
      }
  return out;
}

// Both methods against the exact means, with and without alpha, the window reaching past the
// image's edges; the histogram takes exact levels only.
TEST(SurfaceBlurTest, BothMethodsGiveTheExactMeans) {
  const Rect im_rect{0, 0, 40, 30}, target{0, 2, 37, 30};
  const struct {
    std::size_t channels;
    bool alpha;
    float radius, threshold;
  } cases[] = {{3, false, 3, 15}, {4, true, 5, 40}, {2, true, 10, 15}, {1, false, 2.6f, 100}};
  for (const auto& k : cases) {
    const Image im = level_image(im_rect, k.channels, k.alpha, 7, true);
    const auto w = blur::detail::surface_window(k.radius, k.threshold);
    const auto exact =
        surface_exact(im, target, k.alpha, int(std::round(k.radius)), double(k.threshold));
    const auto direct = blur::detail::surface_direct(im, target, k.alpha, w);
    const auto hist = blur::detail::surface_histogram(im, target, k.alpha, w);
    ASSERT_TRUE(hist.has_value()) << k.radius;
    ASSERT_EQ(direct.size(), exact.size());
    ASSERT_EQ(hist->size(), exact.size());
    for (std::size_t i = 0; i < exact.size(); ++i) {
      ASSERT_NEAR(direct[i], exact[i], 2e-6) << "radius " << k.radius << " at " << i;
      ASSERT_NEAR((*hist)[i], exact[i], 2e-6) << "radius " << k.radius << " at " << i;
    }
    EXPECT_EQ(blur::surface(im, target, k.alpha, k.radius, k.threshold).size(), exact.size());
  }
}

// The histogram on random 8-bit tiles as a runner gives them (the image covers the window)
// against the direct sums; values that are not whole levels turn it away.
TEST(SurfaceBlurTest, HistogramMatchesDirectOnEightBitTiles) {
  for (std::uint32_t seed = 1; seed <= 4; ++seed) {
    const Rect tile{11, 5, 43, 29};
    const Image im = level_image({0, -6, 55, 41}, 4, seed % 2 == 0, seed, true);
    const auto w = blur::detail::surface_window(10, 15);
    ASSERT_EQ(w.levels, 38);
    const auto direct = blur::detail::surface_direct(im, tile, seed % 2 == 0, w);
    const auto hist = blur::detail::surface_histogram(im, tile, seed % 2 == 0, w);
    ASSERT_TRUE(hist.has_value());
    for (std::size_t i = 0; i < direct.size(); ++i) ASSERT_NEAR((*hist)[i], direct[i], 1e-6);
  }
  const Image sixteen = level_image({0, 0, 30, 30}, 3, false, 3, false);
  EXPECT_FALSE(blur::detail::surface_histogram(sixteen, {10, 10, 20, 20}, false,
                                               blur::detail::surface_window(10, 15)));
}

// Every count of colour channels, with an odd number of rows (the histogram takes rows in pairs)
// and transparent pixels whose colour is no exact level (their centres take the slow sum).
TEST(SurfaceBlurTest, HistogramMatchesDirectForEveryChannelCount) {
  const struct {
    std::size_t channels;
    bool alpha;
  } cases[] = {{1, false}, {2, false}, {3, true}, {4, false}, {5, true}, {5, false}, {6, true}};
  for (const auto& k : cases) {
    const Rect tile{7, 3, 30, 26};
    Image im = level_image({0, -4, 41, 37}, k.channels, k.alpha, 11, true);
    if (k.alpha)
      for (std::size_t p = 0; p < im.samples.size(); p += k.channels)
        if (im.samples[p + k.channels - 1] == 0.0f) im.samples[p] = 0.33371f;
    const auto w = blur::detail::surface_window(6, 30);
    const auto direct = blur::detail::surface_direct(im, tile, k.alpha, w);
    const auto hist = blur::detail::surface_histogram(im, tile, k.alpha, w);
    ASSERT_TRUE(hist.has_value()) << k.channels;
    ASSERT_EQ(hist->size(), direct.size());
    for (std::size_t i = 0; i < direct.size(); ++i)
      ASSERT_NEAR((*hist)[i], direct[i], 1e-6) << k.channels << " channels at " << i;
  }
}

// Random 16-bit codes from `lowest` to `lowest` + `spread` − 1 (as working values), alpha 0 on
// about one pixel in five.
Image code_image(const Rect& r, std::size_t c, bool alpha, std::uint32_t seed, std::uint32_t lowest,
                 std::uint32_t spread) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<std::uint32_t> code(lowest, lowest + spread - 1);
  std::uniform_int_distribution<int> fifth(0, 4);
  Image im{{}, r, c};
  for (std::uint64_t n = 0; n < r.area(); ++n)
    for (std::size_t k = 0; k < c; ++k) {
      float v = float(code(rng)) / 65535.0f;
      if (alpha && k + 1 == c && fifth(rng) == 0) v = 0.0f;
      im.samples.push_back(v);
    }
  return im;
}

// The 16-bit histogram against the exact means: thresholds whose reach spans a few coarse bins
// or all of them, values spread over the whole range or within one bin's width, windows past
// the image's edges, with and without alpha; values off the codes turn it away.
TEST(SurfaceBlurTest, SixteenBitHistogramGivesTheExactMeans) {
  const struct {
    std::size_t channels;
    bool alpha;
    float radius, threshold;
    std::uint32_t lowest, spread;
  } cases[] = {{3, false, 9, 15, 0, 65536},    {4, true, 12, 2, 20000, 3000},
               {2, true, 7, 255, 0, 65536},    {1, false, 11, 40, 1000, 60},
               {3, false, 8, 1, 40000, 25000}, {2, false, 10, 100, 0, 65536}};
  for (const auto& k : cases) {
    const Rect im_rect{0, 0, 34, 27}, target{0, 3, 31, 27};
    const Image im = code_image(im_rect, k.channels, k.alpha, 5, k.lowest, k.spread);
    const auto w = blur::detail::surface_window(k.radius, k.threshold);
    const auto exact =
        surface_exact(im, target, k.alpha, int(std::round(k.radius)), double(k.threshold));
    const auto hist = blur::detail::surface_histogram16(im, target, k.alpha, w);
    ASSERT_TRUE(hist.has_value()) << k.radius;
    ASSERT_EQ(hist->size(), exact.size());
    for (std::size_t i = 0; i < exact.size(); ++i)
      ASSERT_NEAR((*hist)[i], exact[i], 2e-6)
          << "radius " << k.radius << " threshold " << k.threshold << " at " << i;
  }
  Image off = code_image({0, 0, 20, 20}, 3, false, 2, 0, 65536);
  off.samples[5] += 1e-6f;
  EXPECT_FALSE(blur::detail::surface_histogram16(off, {4, 4, 16, 16}, false,
                                                 blur::detail::surface_window(6, 15)));
}

// Two flat halves v0 | v1 of an opaque image, blurred: whether the left pixel next to the step
// took anything of the right half.
bool crosses_step(float v0, float v1, float radius, float threshold, bool alpha) {
  const std::size_t c = alpha ? 2 : 1;
  Image im{{}, {0, 0, 12, 5}, c};
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 12; ++x) {
      im.samples.push_back(x < 6 ? v0 : v1);
      if (alpha) im.samples.push_back(1.0f);
    }
  const auto out = blur::surface(im, {0, 0, 12, 5}, alpha, radius, threshold);
  return std::abs(out[(2 * 12 + 5) * c] - v0) > 1e-5f;
}

TEST(SurfaceBlurTest, EdgeCases) {
  // Radius 0.4 is a window of one pixel: every sample unchanged.
  const Image im = level_image({0, 0, 20, 20}, 4, true, 9, false);
  EXPECT_EQ(blur::surface(im, {2, 2, 18, 18}, true, 0.4f, 50), im.crop({2, 2, 18, 18}));
  // Threshold 0 acts as 1.
  EXPECT_EQ(blur::surface(im, {2, 2, 18, 18}, true, 3, 0),
            blur::surface(im, {2, 2, 18, 18}, true, 3, 1));
  // Steps: a threshold of t weighs differences below 2.5 t levels only.
  const struct {
    float v0, v1, threshold;
    bool crosses;
  } steps[] = {{0.0f, 249.0f / 255, 100, true},      {0.0f, 250.0f / 255, 100, false},
               {0.2f, 0.2f + 37.0f / 255, 15, true}, {0.2f, 0.2f + 38.0f / 255, 15, false},
               {0.9f, 0.9f - 24.0f / 255, 10, true}, {0.9f, 0.9f - 26.0f / 255, 10, false}};
  for (const auto& s : steps)
    for (bool alpha : {false, true})
      EXPECT_EQ(crosses_step(s.v0, s.v1, 4, s.threshold, alpha), s.crosses)
          << s.v0 << " | " << s.v1 << " threshold " << s.threshold;
  // A window that reaches none of the image's columns reads no row: beside an image of no width
  // every window is outside, where everything reads 0.
  EXPECT_EQ(blur::surface(Image{{}, {0, 0, 0, 8}, 3}, {0, 0, 4, 4}, false, 2, 10),
            std::vector<float>(4 * 4 * 3, 0.0f));
  // A uniform area stays uniform, in the middle of the image (outside it reads 0).
  Image flat{std::vector<float>(30 * 30 * 3, 0.6f), {0, 0, 30, 30}, 3};
  for (float v : blur::surface(flat, {8, 8, 22, 22}, false, 7, 30)) ASSERT_FLOAT_EQ(v, 0.6f);
}

// Transparent pixels never pull colour in, a pixel whose whole window is transparent keeps its
// colour, and alpha passes through, by both methods.
TEST(SurfaceBlurTest, TransparentPixelsDoNotCount) {
  Image im{{}, {0, 0, 16, 16}, 2};
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      const bool clear = x >= 8;
      im.samples.push_back(clear ? (x == 12 && y == 8 ? 0.2f : 1.0f) : 100.0f / 255);
      im.samples.push_back(clear ? 0.0f : float(y + 1) / 16);
    }
  for (float radius : {1.0f, 3.0f}) {
    const auto out = blur::surface(im, im.rect, true, radius, 255);
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) {
        const std::size_t i = std::size_t(y * 16 + x) * 2;
        EXPECT_EQ(out[i + 1], im.samples[i + 1]);
        if (x < 8) {
          EXPECT_FLOAT_EQ(out[i], 100.0f / 255) << x << "," << y;
        }
      }
    // The transparent pixel at (12, 8) sees only transparent neighbours.
    EXPECT_EQ(out[std::size_t(8 * 16 + 12) * 2], 0.2f);
  }
}

}  // namespace
}  // namespace blur_surface_test
}  // namespace corvanthel_algo
