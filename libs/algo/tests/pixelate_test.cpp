#include "corvanthel_algo/pixelate.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <vector>

namespace corvanthel_algo {
namespace {

using corvanthel_color::ColorMode;
using corvanthel_geom::Rect;

// Random 8-bit levels; with `alpha` the last channel holds some transparent pixels.
Image levels_image(const Rect& r, std::size_t channels, bool alpha, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> byte(0, 255);
  Image im{{}, r, channels};
  for (std::uint64_t i = 0; i < r.area(); ++i)
    for (std::size_t k = 0; k < channels; ++k) {
      const int v = byte(rng);
      im.samples.push_back(alpha && k + 1 == channels && v < 40 ? 0.0f : float(v) / 255.0f);
    }
  return im;
}

// An image of `channels` channels whose pixel (x, y) is value(x, y) in every channel.
template <typename F>
Image painted(const Rect& r, std::size_t channels, F value) {
  Image im{{}, r, channels};
  for (std::int32_t y = r.y0; y < r.y1; ++y)
    for (std::int32_t x = r.x0; x < r.x1; ++x)
      for (std::size_t k = 0; k < channels; ++k) im.samples.push_back(value(x, y));
  return im;
}

// Facet against the windows' statistics in double precision: the output must be the mean of a
// window whose brightness variance is the least (within rounding, where two windows tie).
TEST(PixelateTest, FacetTakesTheMeanOfTheMostUniformWindow) {
  const Rect r{-3, 1, 19, 17};
  const Rect tiles[] = {r, {0, 4, 11, 13}, {14, -2, 22, 6}};
  const Image im = levels_image(r, 3, false, 11);
  for (const Rect& tile : tiles) {
    const std::vector<float> got = pixelate::facet(im, tile, ColorMode::Rgb, false);
    ASSERT_EQ(got.size(), std::size_t(tile.area()) * 3);
    std::size_t at = 0;
    for (std::int32_t y = tile.y0; y < tile.y1; ++y)
      for (std::int32_t x = tile.x0; x < tile.x1; ++x, at += 3) {
        const std::array<std::array<int, 2>, 4> corners{{{-2, -2}, {0, -2}, {-2, 0}, {0, 0}}};
        std::array<double, 4> var{};
        std::array<std::array<double, 3>, 4> mean{};
        for (std::size_t w = 0; w < 4; ++w) {
          double sg = 0, sg2 = 0;
          for (int dy = 0; dy < 3; ++dy)
            for (int dx = 0; dx < 3; ++dx) {
              const std::int64_t px = x + corners[w][0] + dx, py = y + corners[w][1] + dy;
              double g = 0;
              const double weights[] = {0.299, 0.587, 0.114};
              for (std::size_t k = 0; k < 3; ++k) {
                mean[w][k] += im.at(px, py, k) / 9.0;
                g += weights[k] * im.at(px, py, k);
              }
              sg += g;
              sg2 += g * g;
            }
          var[w] = sg2 / 9 - (sg / 9) * (sg / 9);
        }
        const double least = *std::min_element(var.begin(), var.end());
        bool matched = false;
        for (std::size_t w = 0; w < 4 && !matched; ++w) {
          if (var[w] > least + 1e-5) continue;
          matched = std::abs(got[at] - mean[w][0]) < 1e-6 &&
                    std::abs(got[at + 1] - mean[w][1]) < 1e-6 &&
                    std::abs(got[at + 2] - mean[w][2]) < 1e-6;
        }
        ASSERT_TRUE(matched) << "pixel " << x << ", " << y << " of tile at " << tile.x0;
      }
  }
}

// A flat image stays as it is, and at a sharp vertical edge each side keeps its own colour: the
// window on its own side does not vary. Alpha is averaged like the colours.
TEST(PixelateTest, FacetEdgeCases) {
  const Rect r{0, 0, 12, 9};
  const Image flat = painted(r, 2, [](int, int) { return 0.5f; });
  EXPECT_EQ(pixelate::facet(flat, r, ColorMode::Grayscale, true), flat.crop(r));
  const Image edge = painted(r, 4, [](int x, int) { return x < 6 ? 0.25f : 0.75f; });
  EXPECT_EQ(pixelate::facet(edge, r, ColorMode::Cmyk, false), edge.crop(r));
  const Image wide = painted(r, 9, [](int, int) { return 0.5f; });
  EXPECT_EQ(pixelate::facet(wide, r, ColorMode::Rgb, false), wide.crop(r))
      << "more channels than a pixel buffer holds are left as they are";
}

// Fragment against the four shifted pixels averaged in double precision, with and without alpha,
// zeros outside the image.
TEST(PixelateTest, FragmentAveragesFourShiftedCopies) {
  const Rect r{2, -1, 23, 15};
  const Rect tile{0, 0, 26, 14};
  for (bool alpha : {false, true}) {
    const Image im = levels_image(r, 4, alpha, alpha ? 3 : 4);
    const std::vector<float> got = pixelate::fragment(im, tile, alpha);
    ASSERT_EQ(got.size(), std::size_t(tile.area()) * 4);
    std::size_t at = 0;
    for (std::int32_t y = tile.y0; y < tile.y1; ++y)
      for (std::int32_t x = tile.x0; x < tile.x1; ++x, at += 4) {
        const std::array<std::array<int, 2>, 4> shifts{{{-4, 0}, {4, 0}, {0, -4}, {0, 4}}};
        std::array<double, 4> want{};
        for (const auto& s : shifts) {
          const double a = alpha ? im.at(x + s[0], y + s[1], 3) : 1.0;
          for (std::size_t k = 0; k < 4; ++k)
            want[k] += 0.25 * (alpha && k < 3 ? a : 1.0) * im.at(x + s[0], y + s[1], k);
        }
        if (alpha)
          for (std::size_t k = 0; k < 3; ++k) want[k] = want[3] > 1e-7 ? want[k] / want[3] : 0.0;
        for (std::size_t k = 0; k < 4; ++k)
          ASSERT_NEAR(got[at + k], want[k], 1e-6) << x << ", " << y << " channel " << k;
      }
  }
  // Content constant within 4 pixels of every tile pixel comes back as it was.
  const Image stripes = painted({0, 0, 30, 20}, 3, [](int x, int) { return x < 15 ? 0.5f : 1.0f; });
  EXPECT_EQ(pixelate::fragment(stripes, {4, 4, 11, 16}, false), stripes.crop({4, 4, 11, 16}));
}

}  // namespace
}  // namespace corvanthel_algo
