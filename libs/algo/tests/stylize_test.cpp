/*
 * Holds single steps of the stylize, pixelate and render filters to values worked out by hand or
 * by a direct search. The images have one to four pixels, so each expected number can be traced
 * from its samples. Only the extrude checks carry state from call to call: one block cache runs
 * through that test, and its size checks count the earlier calls.
 */
#include "corvanthel_algo/stylize.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "corvanthel_algo/fxutil.hpp"
#include "corvanthel_algo/pixelate.hpp"
#include "corvanthel_algo/render.hpp"
#include "corvanthel_algo/stylize2.hpp"

namespace corvanthel_algo {
namespace stylize_test {
namespace {

using corvanthel_color::ColorMode;
using corvanthel_geom::Rect;

TEST(StylizeTest, PerPixelKernelsKeepAlpha) {
  const Image im{{0.5f, 0.75f, 0.2f, 0.3f}, {0, 0, 2, 1}, 2};
  // With the flag true the second channel is alpha, so 0.75 stays. With false it is colour and,
  // being above half, becomes 1 − 0.75 = 0.25.
  EXPECT_EQ(stylize::solarize(im, im.rect, true), (std::vector<float>{0.5f, 0.75f, 0.2f, 0.3f}));
  EXPECT_EQ(stylize::solarize(im, im.rect, false), (std::vector<float>{0.5f, 0.25f, 0.2f, 0.3f}));
  // The rectangle is one pixel wider than the image: the third pixel reads as 0, so its grey
  // inverts to 1 and its alpha stays 0.
  const auto inv = stylize::invert(im, {0, 0, 3, 1}, true);
  EXPECT_EQ(inv, (std::vector<float>{0.5f, 0.75f, 0.8f, 0.3f, 1.0f, 0.0f}));
}

TEST(StylizeTest, CrystalCells) {
  // The same cell on every call; a pixel goes to the nearest of the nine seed points.
  for (std::int64_t px : {0, 7, 33, -40})
    for (std::int64_t py : {0, 11, -3}) {
      const auto cell = pixelate::nearest_cell(2.0f, -3.0f, 10.0f, 42, px, py);
      EXPECT_EQ(cell, pixelate::nearest_cell(2.0f, -3.0f, 10.0f, 42, px, py));
      float best = 1e30f;
      std::pair<std::int64_t, std::int64_t> want{};
      // Floor, not truncation, finds the right cell on the negative side: px = −40 gives −41.5 ÷
      // 10 = −4.15, cell −5.
      const auto hx = std::int64_t(std::floor((float(px) + 0.5f - 2.0f) / 10.0f));
      const auto hy = std::int64_t(std::floor((float(py) + 0.5f + 3.0f) / 10.0f));
      for (std::int64_t j = hy - 1; j <= hy + 1; ++j)
        for (std::int64_t i = hx - 1; i <= hx + 1; ++i) {
          const std::uint32_t h = fxutil::cell_key(i, j, 42);
          const double sx = 2.0 + (double(i) + 0.1 + 0.8 * fxutil::unit_hash(h ^ 0xba25b255u)) * 10;
          const double sy =
              -3.0 + (double(j) + 0.1 + 0.8 * fxutil::unit_hash(h ^ 0x85406574u)) * 10;
          const double d = (sx - (double(px) + 0.5)) * (sx - (double(px) + 0.5)) +
                           (sy - (double(py) + 0.5)) * (sy - (double(py) + 0.5));
          if (d < best) {
            best = float(d);
            want = {i, j};
          }
        }
      EXPECT_EQ(cell, want) << px << "," << py;
    }
}

TEST(StylizeTest, ExtrudeBlocks) {
  const Image im{{1.0f, 1.0f, 0.5f, 0.0f, 0.2f, 0.5f, 0.4f, 0.5f}, {0, 0, 2, 2}, 2};
  stylize2::BlockCache cache;
  // Colour weighted by alpha, divided by the mean alpha.
  const auto block =
      stylize2::block_info(cache, 0, 0, 0, 0, 2, im.rect, im, ColorMode::Grayscale, true, 1, true);
  // (1 × 1 + 0.5 × 0 + 0.2 × 0.5 + 0.4 × 0.5) ÷ 4 = 0.325, and over the mean alpha 0.5 that is
  // 0.65.
  EXPECT_FLOAT_EQ(block.colour[0], (1.0f + 0.1f + 0.2f) / 4.0f / 0.5f);
  EXPECT_FLOAT_EQ(block.colour[1], 0.5f);
  EXPECT_FLOAT_EQ(block.depth, block.colour[0]);
  // A block wholly outside the limit reads nothing and has colour 0.
  const auto outside =
      stylize2::block_info(cache, 5, 5, 0, 0, 2, im.rect, im, ColorMode::Grayscale, true, 1, false);
  EXPECT_EQ(outside.colour[0], 0.0f);
  EXPECT_EQ(cache.size(), 2u);
  for (std::int64_t i = 0; i < 70; ++i)
    (void)stylize2::block_info(cache, i, 100, 0, 0, 2, im.rect, im, ColorMode::Grayscale, true, 1,
                               false);
  EXPECT_EQ(cache.size(), 64u);
  // 72 different blocks went in and 64 stay, so the oldest eight are gone: the two from above and
  // a = 0 to 5.
  EXPECT_EQ(cache.front().a, 6);
  float px[5];
  // Inks are shaded on their complement: 1 − (1 − 0.5) × 2 = 0, 0.2 gives −0.6 and clamps to 0,
  // full ink stays 1. The fifth value is alpha and is not shaded.
  stylize2::shade_block(ColorMode::Cmyk, true, 5, {0.5f, 0.2f, 0.0f, 1.0f, 0.7f}, 2.0f, px);
  EXPECT_EQ(px[0], 0.0f);
  EXPECT_EQ(px[1], 0.0f);
  EXPECT_EQ(px[3], 1.0f);
  EXPECT_EQ(px[4], 0.7f);
  stylize2::shade_block(ColorMode::Rgb, false, 3, {0.5f, 0.2f, 0.9f}, 1.5f, px);
  EXPECT_EQ(px[0], 0.75f);
  EXPECT_EQ(px[2], 1.0f);
}

TEST(StylizeTest, BumpHeights) {
  const Image gray{{0.25f}, {0, 0, 1, 1}, 1};
  // An image without alpha counts as opaque: height 1, or 0 when the flag is false and heights are
  // turned over.
  EXPECT_EQ(render::bump_height(gray, gray.rect, TextureChannel::Alpha, true, ColorMode::Grayscale,
                                false, 0, 0),
            1.0f);
  EXPECT_EQ(render::bump_height(gray, gray.rect, TextureChannel::Alpha, false, ColorMode::Grayscale,
                                false, 0, 0),
            0.0f);
  // Clamped into the rectangle; grey's red is its value; luminance; none.
  EXPECT_EQ(render::bump_height(gray, gray.rect, TextureChannel::Red, true, ColorMode::Grayscale,
                                false, -9, 40),
            0.25f);
  EXPECT_EQ(render::bump_height(gray, gray.rect, TextureChannel::Luminance, false,
                                ColorMode::Grayscale, false, 0, 0),
            0.75f);
  EXPECT_EQ(render::bump_height(gray, gray.rect, TextureChannel::None, true, ColorMode::Grayscale,
                                false, 0, 0),
            0.0f);
}

}  // namespace
}  // namespace stylize_test
}  // namespace corvanthel_algo
