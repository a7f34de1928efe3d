#include "corvanthel_algo/distort.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "corvanthel_algo/distort2.hpp"

namespace corvanthel_algo {
namespace distort_test {
namespace {

using corvanthel_geom::Rect;

// A smooth RGBA test image with some transparency.
Image smooth_rgba(const Rect& r) {
  Image im{{}, r, 4};
  for (std::int32_t y = r.y0; y < r.y1; ++y)
    for (std::int32_t x = r.x0; x < r.x1; ++x) {
      im.samples.push_back(0.5f + 0.4f * std::sin(0.05f * float(x)));
      im.samples.push_back(0.5f + 0.4f * std::cos(0.07f * float(y)));
      im.samples.push_back(0.5f + 0.3f * std::sin(0.03f * float(x + y)));
      im.samples.push_back(0.75f + 0.25f * std::cos(0.04f * float(x - y)));
    }
  return im;
}

// Whether the pixels of `out` (over `tile`) at distance `beyond` or more from the centre of the
// bounds equal the input.
bool same_outside(const Image& im, const Rect& tile, const std::vector<float>& out, float cx,
                  float cy, float beyond) {
  Image o{out, tile, im.channels};
  for (std::int32_t y = tile.y0; y < tile.y1; ++y)
    for (std::int32_t x = tile.x0; x < tile.x1; ++x) {
      const float dx = float(x) + 0.5f - cx, dy = float(y) + 0.5f - cy;
      if (std::sqrt(dx * dx + dy * dy) < beyond) continue;
      for (std::size_t c = 0; c < im.channels; ++c)
        if (o.at(x, y, c) != im.at(x, y, c)) return false;
    }
  return true;
}

TEST(DistortTest, IdentitiesAndTheCircle) {
  const Rect b{0, 0, 80, 60};
  const Image im = smooth_rgba(b);
  const TileContext ctx{b, corvanthel_color::ColorMode::Rgb, true};
  const auto crop = im.crop(b);
  // Pinch and Spherize of 0 map every centre to itself up to rounding of the mapping.
  for (const auto& out :
       {distort::pinch(im, b, ctx, 0), distort::spherize(im, b, ctx, SpherizeMode::Normal, 0)})
    for (std::size_t i = 0; i < crop.size(); ++i) ASSERT_NEAR(out[i], crop[i], 1e-4);
  EXPECT_EQ(distort::twirl(im, b, ctx, 0), crop);
  EXPECT_EQ(distort::ripple(im, b, ctx, RippleSize::Large, 0), crop);
  EXPECT_EQ(distort2::zigzag(im, b, ctx, ZigZagStyle::PondRipples, 0, 5), crop);
  // Outside the inscribed circle (radius 30 about (40, 30)) nothing moves.
  EXPECT_TRUE(same_outside(im, b, distort::pinch(im, b, ctx, 80), 40, 30, 30));
  EXPECT_TRUE(same_outside(im, b, distort::twirl(im, b, ctx, 300), 40, 30, 30));
  EXPECT_TRUE(
      same_outside(im, b, distort::spherize(im, b, ctx, SpherizeMode::Normal, -70), 40, 30, 30));
  EXPECT_FALSE(same_outside(im, b, distort::twirl(im, b, ctx, 300), 40, 30, 0));
  // Ridges 0 count as 0.5.
  EXPECT_EQ(distort2::zigzag(im, b, ctx, ZigZagStyle::AroundCenter, 50, 0),
            distort2::zigzag(im, b, ctx, ZigZagStyle::AroundCenter, 50, 0.5f));
}

TEST(DistortTest, SpherizeOneAxis) {
  // An image that varies only along y is unchanged by a horizontal-only spherize, and one that
  // varies only along x by a vertical-only one.
  const Rect b{0, 0, 50, 40};
  Image rows{{}, b, 1}, cols{{}, b, 1};
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 50; ++x) {
      rows.samples.push_back(float(y) / 40.0f);
      cols.samples.push_back(float(x) / 50.0f);
    }
  const TileContext ctx{b, corvanthel_color::ColorMode::Grayscale, false};
  const auto h = distort::spherize(rows, b, ctx, SpherizeMode::HorizontalOnly, 100);
  const auto v = distort::spherize(cols, b, ctx, SpherizeMode::VerticalOnly, 100);
  for (std::size_t i = 0; i < h.size(); ++i) {
    ASSERT_NEAR(h[i], rows.samples[i], 1e-6);
    ASSERT_NEAR(v[i], cols.samples[i], 1e-6);
  }
  EXPECT_NE(distort::spherize(cols, b, ctx, SpherizeMode::HorizontalOnly, 100), cols.samples);
}

TEST(DistortTest, PolarThereAndBack) {
  const Rect b{0, 0, 96, 96};
  const Image im = smooth_rgba(b);
  const TileContext ctx{b, corvanthel_color::ColorMode::Rgb, false};
  const Image there{distort::polar(im, b, ctx, PolarMode::RectangularToPolar), b, 4};
  const auto back = distort::polar(there, b, ctx, PolarMode::PolarToRectangular);
  // Inside the inscribed circle (away from the seam at the top) the image comes back.
  double worst = 0;
  for (int y = 0; y < 96; ++y)
    for (int x = 0; x < 96; ++x) {
      const float dx = float(x) + 0.5f - 48, dy = float(y) + 0.5f - 48;
      const float d = std::sqrt(dx * dx + dy * dy);
      if (d > 40 || d < 4 || (dy < 0 && std::abs(dx) < 6)) continue;
      for (int c = 0; c < 4; ++c)
        worst = std::max(worst, double(std::abs(back[std::size_t((y * 96 + x) * 4 + c)] -
                                                im.at(x, y, std::size_t(c)))));
    }
  EXPECT_LT(worst, 0.03);
  // The corners of the polar form lie outside the source: transparent.
  EXPECT_EQ(there.at(0, 95, 3), 0.0f);
}

TEST(DistortTest, WaveGeneratorLimits) {
  const Rect b{0, 0, 64, 48};
  const Image im = smooth_rgba(b);
  const TileContext ctx{b, corvanthel_color::ColorMode::Rgb, true};
  FilterParams::Wave w{0, 10, 120, 5, 35, WaveType::Sine, UndefinedAreas::Wrap, 3};
  FilterParams::Wave one = w;
  one.generators = 1;
  EXPECT_EQ(distort::wave(im, b, ctx, w), distort::wave(im, b, ctx, one));
  FilterParams::Wave many = w, max = w;
  many.generators = 999;
  max.generators = 64;
  EXPECT_EQ(distort::wave(im, b, ctx, many), distort::wave(im, b, ctx, max));
  // A maximum below the minimum: every wavelength is the minimum.
  FilterParams::Wave low = w, flat = w;
  low.wavelength_max = 2;
  flat.wavelength_max = 10;
  for (auto type : {WaveType::Sine, WaveType::Triangle, WaveType::Square}) {
    low.wave_type = flat.wave_type = type;
    EXPECT_EQ(distort::wave(im, b, ctx, low), distort::wave(im, b, ctx, flat));
  }
}

TEST(Distort2Test, ShearCurve) {
  EXPECT_EQ(distort2::shear_order({{0.5f, 1}, {0.2f, 2}, {0.5f, 3}}),
            (std::vector<std::array<float, 2>>{{0.2f, 2}, {0.5f, 1}, {0.5f, 3}}));
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_TRUE(std::isnan(distort2::shear_order({{nan, 0}, {0.3f, 0}})[1][0]));
  const Rect b{0, 0, 40, 20};
  Image im{{}, b, 1};
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 40; ++x) im.samples.push_back(float(x));
  const TileContext ctx{b, corvanthel_color::ColorMode::Grayscale, false};
  EXPECT_EQ(distort2::shear(im, b, ctx, {}, UndefinedAreas::Wrap), im.samples);
  const std::array<float, 2> flat[] = {{0, 0}, {0.5f, 0}, {1, 0}};
  EXPECT_EQ(distort2::shear(im, b, ctx, flat, UndefinedAreas::Wrap), im.samples);
  // One point (0.5, 1): every row moves right by half the width, wrapping.
  const std::array<float, 2> half[] = {{0.5f, 1}};
  const auto moved = distort2::shear(im, b, ctx, half, UndefinedAreas::Wrap);
  for (int x = 0; x < 40; ++x) EXPECT_EQ(moved[std::size_t(x)], float((x + 20) % 40)) << x;
  // Equal t keeps the first; a t below 0 counts as 0.
  const std::array<float, 2> dup[] = {{-0.2f, 0.5f}, {0.0f, -1.0f}};
  const std::array<float, 2> first[] = {{0.0f, 0.5f}};
  EXPECT_EQ(distort2::shear(im, b, ctx, dup, UndefinedAreas::Repeat),
            distort2::shear(im, b, ctx, first, UndefinedAreas::Repeat));
}

TEST(Distort2Test, DisplaceByMaps) {
  const Rect b{0, 0, 200, 8};
  Image im{{}, b, 1};
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 200; ++x) im.samples.push_back(float(x + 1000 * y));
  const TileContext ctx{b, corvanthel_color::ColorMode::Grayscale, false};
  EXPECT_EQ(distort2::displace(im, b, ctx, false, UndefinedAreas::Repeat, nullptr, 100, 100),
            im.samples);
  const Image grey{std::vector<float>(3 * 3 * 3, 0.5f), {5, 5, 8, 8}, 3};
  EXPECT_EQ(distort2::displace(im, b, ctx, true, UndefinedAreas::Wrap, &grey, 100, 100),
            im.samples);
  // A white one-channel map with horizontal 100: 128 pixels right (and down, repeating the
  // last row).
  const Image white{std::vector<float>(4, 1.0f), {0, 0, 2, 2}, 1};
  const auto out = distort2::displace(im, b, ctx, false, UndefinedAreas::Repeat, &white, 100, 100);
  EXPECT_EQ(out[0], float(128 + 7000));
  EXPECT_EQ(out[100], float(199 + 7000));
  // The fetch clamps into the map.
  const Image coords{{0, 1, 2, 10, 11, 12}, {3, 4, 6, 6}, 1};
  EXPECT_EQ(distort2::map_sample(coords, 3, 4, 3, 2, 0, -5, 2 + 3), 10.0f);
  EXPECT_EQ(distort2::map_sample(coords, 3, 4, 3, 2, 0, 9, -1), 2.0f);
}

}  // namespace
}  // namespace distort_test
}  // namespace corvanthel_algo
