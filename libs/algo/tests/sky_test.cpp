#include "corvanthel_algo/segment/sky.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "corvanthel_algo/selection.hpp"
#include "region_iou.hpp"
#include "test_surfaces.hpp"
#include "thread_counts.hpp"

namespace corvanthel_algo::segment::sky {
namespace sky_test {
namespace {

using corvanthel_algo::test_support::CountingSampler;
using corvanthel_algo::test_support::hash01;
using corvanthel_algo::test_support::region_iou;
using corvanthel_algo::test_support::surface_of;

TEST(SkyTest, ColourPrior) {
  struct Case {
    Rgb colour;
    float prior;
  };
  const Case cases[] = {
      {{1, 1, 1}, 1},                 // white: the grey score
      {{0, 0, 0}, 0},                 // black
      {{0.5f, 0.5f, 0.5f}, 0},        // mid grey is too dark
      {{0.4f, 0.6f, 0.9f}, 1},        // blue sky
      {{0.1f, 0.6f, 0.1f}, 0},        // green
      {{1.0f, 0.6f, 0.3f}, 0.2846f},  // orange: the warm score, 0.6 · S(0.5416) · (1 − S(0.25))
  };
  for (const Case& c : cases)
    EXPECT_NEAR(colour_prior(c.colour), c.prior, 1e-3) << c.colour[0] << "," << c.colour[1];
}

// A smooth blue gradient sky above a textured ground whose top edge is at `horizon`.
Rgb landscape(int x, int y, int horizon) {
  if (y < horizon) {
    const float t = float(y) / float(horizon);
    return {0.3f + 0.3f * t, 0.5f + 0.25f * t, 0.9f + 0.05f * t};
  }
  const float n = hash01(x, y);
  return {0.25f + 0.35f * n, 0.35f + 0.3f * hash01(y, x), 0.1f + 0.1f * n};
}

TEST(SelectSkyTest, GradientSkyAboveTexturedGround) {
  struct Case {
    int w, h, horizon;
    float threshold, softness;
  };
  const Case cases[] = {{600, 400, 160, 50, 0}, {500, 500, 300, 20, 60}, {800, 300, 90, 80, 100}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.horizon);
    const auto surface =
        surface_of(c.w, c.h, [&](int x, int y) { return landscape(x, y, c.horizon); });
    const SurfaceSampler sampler(surface);
    const auto [one, eight] = corvanthel_algo::test_support::on_one_and_eight([&] {
      return select_sky(sampler, Rect{0, 0, c.w, c.h}, c.threshold, c.softness);
    });
    ASSERT_TRUE(one);
    EXPECT_EQ(one, eight);
    EXPECT_GE(region_iou(*one, c.w, c.h, [&](double, double y) { return y < c.horizon; }), 0.95);
  }
}

TEST(SelectSkyTest, TilesInsideOrOutsideTheSkyReadNoPixels) {
  // 600 × 700 at f = 3 (r = 3 at softness 0): the first row of tiles lies in the sky, the last in
  // the ground, and only the middle row, context rows 253..514, reads pixels again.
  const int w = 600, h = 700;
  const auto surface = surface_of(w, h, [](int x, int y) { return landscape(x, y, 400); });
  const SurfaceSampler inner(surface);
  CountingSampler sampler(inner);
  const auto r = select_sky(sampler, Rect{0, 0, w, h}, 50, 0);
  ASSERT_TRUE(r);
  EXPECT_EQ(sampler.read.load(), std::uint64_t(w * h + 262 * (259 + 262 + 91)));
  EXPECT_EQ(r->rect, (Rect{0, 0, w, r->rect.y1}));
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < w; ++x) ASSERT_EQ(r->data[std::size_t(y * w + x)], 255) << x << "," << y;
  EXPECT_LE(r->rect.y1, 512);
  EXPECT_GE(region_iou(*r, w, h, [](double, double y) { return y < 400; }), 0.97);
}

TEST(SelectSkyTest, NoSkyAtTheTop) {
  // A dark band of trees across the top with 3 % sky-coloured pixels, clear sky below it.
  const int w = 400, h = 400;
  const auto surface = surface_of(w, h, [](int x, int y) {
    if (y < 60)
      return x % 34 == 0 ? Rgb{0.4f, 0.6f, 0.9f} : Rgb{0.1f, 0.2f + 0.1f * hash01(x, y), 0.1f};
    return landscape(x, y - 60, 200);
  });
  const SurfaceSampler sampler(surface);
  EXPECT_FALSE(select_sky(sampler, Rect{0, 0, w, h}, 50, 50));
  // Thin rectangles: nothing.
  EXPECT_FALSE(select_sky(sampler, Rect{0, 60, 3, 400}, 50, 50));
  EXPECT_FALSE(select_sky(sampler, Rect{0, 60, 400, 63}, 50, 50));
  EXPECT_FALSE(sky_mask_low(RgbImage{std::vector<Rgb>(40, Rgb{1, 1, 1}), 1, 40}, 0));
  EXPECT_FALSE(sky_mask_low(RgbImage{std::vector<Rgb>(40, Rgb{1, 1, 1}), 40, 1}, 0));
}

TEST(SelectSkyTest, SmallSkySkipsTheColourGrowth) {
  // 20 × 20 working image: band of one row. Sky blue at (0..2, 0..3) = 12 pixels, joined to the
  // top; a separate flat blue patch lower down would join by colour if the growth ran.
  RgbImage img{std::vector<Rgb>(400), 20, 20};
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x) {
      const bool top = x < 3 && y < 4;
      const bool patch = x >= 10 && x < 16 && y >= 12 && y < 18;
      img.pixels[std::size_t(y * 20 + x)] =
          top || patch ? Rgb{0.4f, 0.6f, 0.9f} : Rgb{0.1f, 0.3f + 0.4f * hash01(x, y), 0.1f};
    }
  const auto mask = sky_mask_low(img, 0);
  // 3 seeds in a band of 20 is 15 %: enough.
  ASSERT_TRUE(mask);
  std::size_t set = 0;
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x) {
      const bool on = (*mask)[std::size_t(y * 20 + x)];
      set += on;
      if (x >= 10 && x < 16 && y >= 12 && y < 18) {
        EXPECT_FALSE(on) << x << "," << y;
      }
    }
  EXPECT_GT(set, 0u);
  EXPECT_LT(set, 16u);
}

}  // namespace
}  // namespace sky_test
}  // namespace corvanthel_algo::segment::sky
