#include "corvanthel_algo/pixelate.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace corvanthel_algo {
namespace pixelate_test {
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

// Crystallize against the brute-force mean of every image pixel inside the bounds that shares the
// nearest seed, in double precision, for tiles inside and beside the bounds, with and without
// alpha (colours weighted by it).
TEST(PixelateTest, CrystallizeGivesEachCellItsMean) {
  const Rect r{-6, -2, 40, 33};
  const Rect bounds{-3, 0, 37, 30};
  const Rect tiles[] = {{5, 6, 20, 17}, {30, 24, 44, 36}};
  for (bool alpha : {false, true}) {
    const Image im = levels_image(r, 3, alpha, alpha ? 21 : 22);
    const TileContext ctx{bounds, ColorMode::Rgb, alpha};
    for (float size : {4.0f, 7.5f})
      for (const Rect& tile : tiles) {
        const std::vector<float> got = pixelate::crystallize(im, tile, ctx, size, 9);
        ASSERT_EQ(got.size(), std::size_t(tile.area()) * 3);
        std::size_t at = 0;
        for (std::int32_t y = tile.y0; y < tile.y1; ++y)
          for (std::int32_t x = tile.x0; x < tile.x1; ++x, at += 3) {
            if (!bounds.contains(x, y)) {
              for (std::size_t k = 0; k < 3; ++k) ASSERT_EQ(got[at + k], im.at(x, y, k));
              continue;
            }
            const auto cell = pixelate::nearest_cell(-3, 0, size, 9, x, y);
            std::array<double, 3> sum{};
            double count = 0;
            for (std::int32_t yy = bounds.y0; yy < bounds.y1; ++yy)
              for (std::int32_t xx = bounds.x0; xx < bounds.x1; ++xx) {
                if (pixelate::nearest_cell(-3, 0, size, 9, xx, yy) != cell) continue;
                const double a = alpha ? im.at(xx, yy, 2) : 1.0;
                for (std::size_t k = 0; k < 3; ++k)
                  sum[k] += (alpha && k < 2 ? a : 1.0) * im.at(xx, yy, k);
                count += 1;
              }
            for (double& v : sum) v /= count;
            if (alpha)
              for (std::size_t k = 0; k < 2; ++k) sum[k] = sum[2] > 1e-7 ? sum[k] / sum[2] : 0.0;
            for (std::size_t k = 0; k < 3; ++k)
              ASSERT_NEAR(got[at + k], sum[k], 1e-5) << x << ", " << y << " size " << size;
          }
      }
  }
}

// The cases of both cell filters: one colour stays as it was, a transparent cell's colour
// becomes 0, Pointillize keeps a pixel's own alpha over a clear background and fills what no dot
// covers with the background, and a cell size below 2 (or not a number) counts as 2.
TEST(PixelateTest, CellFilterEdgeCases) {
  const Rect r{0, 0, 24, 20};
  const TileContext opaque{r, ColorMode::Rgb, true};
  const Image grey = painted(r, 4, [](int, int) { return 0.5f; });
  const Image solid = [&] {
    Image im = grey;
    for (std::size_t i = 3; i < im.samples.size(); i += 4) im.samples[i] = 1.0f;
    return im;
  }();
  EXPECT_EQ(pixelate::crystallize(solid, r, opaque, 5, 1), solid.crop(r));
  const Image clear = painted(r, 4, [](int x, int) { return x < 100 ? 0.0f : 1.0f; });
  Image tinted = clear;
  for (std::size_t i = 0; i < tinted.samples.size(); i += 4) tinted.samples[i] = 0.7f;
  for (float v : pixelate::crystallize(tinted, r, opaque, 5, 1)) ASSERT_EQ(v, 0.0f);

  const std::array<float, 4> background{0.25f, 0.5f, 0.75f, 0.0f};
  // The layer reaches past every dot centre the tile's pixels can see.
  Image wide = painted({-15, -15, 39, 35}, 4, [](int, int) { return 0.5f; });
  for (std::size_t i = 3; i < wide.samples.size(); i += 4) wide.samples[i] = 1.0f;
  const std::vector<float> dots = pixelate::pointillize(wide, r, opaque, 6, 4, background);
  int uncovered = 0;
  for (std::size_t i = 0; i < dots.size(); i += 4) {
    ASSERT_EQ(dots[i + 3], 1.0f) << "the pixel's own alpha wins over a clear background";
    if (dots[i] == 0.25f && dots[i + 1] == 0.5f && dots[i + 2] == 0.75f) ++uncovered;
  }
  EXPECT_GT(uncovered, 0) << "some pixels between the dots keep the background";
  for (float tiny : {1.0f, -4.0f, std::numeric_limits<float>::quiet_NaN()}) {
    EXPECT_EQ(pixelate::pointillize(solid, r, opaque, tiny, 4, background),
              pixelate::pointillize(solid, r, opaque, 2, 4, background));
    EXPECT_EQ(pixelate::crystallize(tinted, r, opaque, tiny, 4),
              pixelate::crystallize(tinted, r, opaque, 2, 4));
  }
}

}  // namespace
}  // namespace pixelate_test
}  // namespace corvanthel_algo
