#include "corvanthel_algo/oil.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "filters/oil_roads.hpp"
#include "float_bits.hpp"

namespace corvanthel_algo {
namespace oil_test {
namespace {

using corvanthel_color::ColorMode;
using corvanthel_geom::Rect;

Image paint_image(const Rect& r, std::size_t c, bool alpha) {
  Image im{{}, r, c};
  for (std::int32_t y = r.y0; y < r.y1; ++y)
    for (std::int32_t x = r.x0; x < r.x1; ++x)
      for (std::size_t k = 0; k < c; ++k) {
        float v = 0.5f + 0.4f * std::sin(0.3f * float(x + 2 * y) + float(k));
        if (alpha && k + 1 == c) v = float((x * 7 + y * 3) % 11) / 10.0f;
        im.samples.push_back(v);
      }
  return im;
}

FilterParams::OilPaint oil_params(bool lighting, float detail) {
  return {4, 2, 1, detail, lighting, 30, 5};
}

// Without lighting alpha is the input's, bit for bit; with it too.
TEST(OilPaintTest, AlphaKept) {
  const Rect rect{0, 0, 50, 40}, tile{10, 10, 40, 30};
  const Image im = paint_image(rect, 4, true);
  for (bool lighting : {false, true}) {
    const auto out = oil::oil_paint(im, tile, ColorMode::Rgb, true, oil_params(lighting, 5));
    const Image result{out, tile, 4};
    for (int y = tile.y0; y < tile.y1; ++y)
      for (int x = tile.x0; x < tile.x1; ++x) ASSERT_EQ(result.at(x, y, 3), im.at(x, y, 3));
    EXPECT_NE(out, im.crop(tile));
  }
}

// A flat image keeps its colour; lit without bristle detail it has no relief and keeps it too;
// bristles give relief that repeats on every run; on Lab only the lightness is shaded.
TEST(OilPaintTest, FlatImages) {
  const Rect rect{0, 0, 40, 40}, tile{8, 8, 32, 32};
  for (const auto& [mode, c] : {std::pair{ColorMode::Rgb, 3u}, std::pair{ColorMode::Lab, 3u},
                                std::pair{ColorMode::Cmyk, 4u}}) {
    const Image flat{std::vector<float>(1600 * c, 0.4f), rect, c};
    for (float detail : {0.0f, 7.0f}) {
      const auto plain = oil::oil_paint(flat, tile, mode, false, oil_params(false, detail));
      for (float v : plain) ASSERT_NEAR(v, 0.4f, 1e-6);
      const auto lit = oil::oil_paint(flat, tile, mode, false, oil_params(true, 0));
      for (float v : lit) ASSERT_NEAR(v, 0.4f, 1e-5);
    }
    const auto relief = oil::oil_paint(flat, tile, mode, false, oil_params(true, 8));
    const auto unlit = oil::oil_paint(flat, tile, mode, false, oil_params(false, 8));
    EXPECT_EQ(relief, oil::oil_paint(flat, tile, mode, false, oil_params(true, 8)));
    std::size_t changed = 0;
    for (std::size_t i = 0; i < relief.size(); ++i) {
      if (mode == ColorMode::Lab && i % c != 0) {
        ASSERT_EQ(relief[i], unlit[i]);
      }
      changed += std::abs(relief[i] - 0.4f) > 1e-3f;
    }
    EXPECT_GT(changed, relief.size() / 4) << int(mode);
  }
}

// Far from the origin, where a float holds only every other or fourth pixel position, a flat
// image still keeps its colour, and no sample is read from outside the image.
TEST(OilPaintTest, FarFromTheOrigin) {
  for (const std::int32_t at : {(1 << 25) + 1, (1 << 26) + 3, -(1 << 25) - 1}) {
    const Rect rect{at, at, at + 6, at + 5};
    const Image flat{std::vector<float>(30 * 3, 0.4f), rect, 3};
    for (float v : oil::oil_paint(flat, rect, ColorMode::Rgb, false, oil_params(false, 7)))
      ASSERT_NEAR(v, 0.4f, 1e-6) << at;
  }
}

// The bristle texture follows document positions: a tile computed on its own matches the same
// pixels of a larger one, whatever its width (strokes are walked a few pixels at a time, and a
// row's last pixels may fill only part of a group), with and without alpha.
TEST(OilPaintTest, TilesAgree) {
  const Rect rect{-20, 5, 60, 70}, large{0, 30, 40, 50};
  for (const std::size_t c : {3u, 4u}) {
    const Image im = paint_image(rect, c, c == 4);
    const auto params = oil_params(true, 6);
    const Image b{oil::oil_paint(im, large, ColorMode::Rgb, c == 4, params), large, c};
    for (std::int32_t width = 1; width <= 10; ++width) {
      const Rect tile{10, 35, 10 + width, 40};
      const Image s{oil::oil_paint(im, tile, ColorMode::Rgb, c == 4, params), tile, c};
      for (int y = tile.y0; y < tile.y1; ++y)
        for (int x = tile.x0; x < tile.x1; ++x)
          for (std::size_t k = 0; k < c; ++k)
            ASSERT_EQ(s.at(x, y, k), b.at(x, y, k)) << c << " channels, width " << width;
    }
  }
}

// Images narrower or lower than three pixels, and parameters that are not numbers, still give a
// tile of the right size.
TEST(OilPaintTest, SmallImagesAndHostileValues) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (const Rect& r : {Rect{0, 0, 2, 9}, Rect{0, 0, 9, 1}, Rect{0, 0, 1, 1}}) {
    const Image im = paint_image(r, 2, true);
    EXPECT_EQ(oil::oil_paint(im, r, ColorMode::Grayscale, true, oil_params(true, 3)).size(),
              std::size_t(r.area()) * 2);
  }
  const Image im = paint_image({0, 0, 12, 12}, 3, false);
  const FilterParams::OilPaint bad{nan, nan, nan, nan, true, nan, nan};
  EXPECT_EQ(oil::oil_paint(im, {2, 2, 10, 10}, ColorMode::Rgb, false, bad).size(), 64u * 3);
}

// The strokes walked eight pixels at a time in lanes give the bits of the walk one pixel at a
// time: every channel count, rows of the tile that end partway through a group of eight,
// negative positions, samples that are not numbers or infinite, every stroke length, and
// horizontal stripes, whose strokes run along the rows in steps of 1.25 pixels and so reach
// positions halfway between two pixels.
TEST(OilPaintTest, LanesGiveTheBitsOfTheWalkOneByOne) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    Rect rect, tile;
    std::size_t channels;
    bool alpha;
    float stylization;
    bool stripes = false;
  };
  const Case cases[] = {
      {{-19, 3, 30, 25}, {-17, 4, 28, 24}, 4, true, 5.5f, true},
      {{0, 0, 26, 20}, {0, 0, 26, 20}, 3, false, 5.5f, true},
      {{-37, -20, 30, 29}, {-30, -15, 21, 20}, 4, true, 4},
      {{0, 0, 40, 33}, {3, 3, 38, 31}, 3, false, 10},
      {{5, -9, 30, 20}, {5, -9, 30, 20}, 1, false, 0.1f},
      {{0, 0, 29, 31}, {2, 1, 27, 30}, 2, true, 2.5f},
      {{-8, 0, 27, 26}, {-8, 0, 27, 26}, 5, true, 7},
      {{0, 0, 23, 20}, {1, 0, 22, 20}, 8, false, 4.3f},
  };
  const auto bits = test_support::bits_nans_as_one;
  struct LanesOn {
    ~LanesOn() { oil::detail::lanes_road() = true; }
  } restore;
  for (const Case& k : cases) {
    Image im = paint_image(k.rect, k.channels, k.alpha);
    if (k.stripes)
      for (std::size_t i = 0; i < im.samples.size(); ++i)
        im.samples[i] = 0.5f + 0.4f * std::sin(0.7f * float(i / k.channels / k.rect.width()));
    // Values that are not numbers spread along the blur's lines: only the odd channel counts have
    // them.
    if (!k.stripes && k.channels % 2 == 1) {
      im.samples[7 * k.channels] = nan;
      im.samples[im.samples.size() / 2] = inf;
      im.samples[im.samples.size() / 3] = -inf;
    }
    for (const bool lighting : {false, true}) {
      const FilterParams::OilPaint params{k.stylization, 3, 1.5f, 6, lighting, -60, 4};
      oil::detail::lanes_road() = true;
      const auto lanes = oil::oil_paint(im, k.tile, ColorMode::Rgb, k.alpha, params);
      oil::detail::lanes_road() = false;
      const auto one_by_one = oil::oil_paint(im, k.tile, ColorMode::Rgb, k.alpha, params);
      EXPECT_EQ(bits(lanes), bits(one_by_one))
          << k.channels << " channels, stylization " << k.stylization << ", lit " << lighting;
    }
  }
}

}  // namespace
}  // namespace oil_test
}  // namespace corvanthel_algo
