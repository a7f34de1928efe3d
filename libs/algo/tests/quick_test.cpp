/*
 * Checks stroke-based selection from its parts up to the finished mask. Painting a stroke into a
 * pixel mask, blurring, the fallback colour model and edge-aware distances are each tested on
 * inputs small enough to work out by hand. Synthetic surfaces then go through a sampler into the
 * full selection, whose result is empty when nothing can be selected and otherwise a mask with its
 * rectangle. Masks are row-major throughout, so pixel (x, y) sits at index y * width + x.
 */
#include "corvanthel_algo/segment/quick.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "corvanthel_algo/selection.hpp"
#include "region_iou.hpp"
#include "test_surfaces.hpp"
#include "thread_counts.hpp"

namespace corvanthel_algo::segment::quick {
namespace quick_test {
namespace {

// Coordinates come out row by row, left to right, so expected lists must use that order too. With
// w = 10, index 53 becomes (3, 5).
std::vector<std::pair<std::size_t, std::size_t>> set_pixels(const std::vector<std::uint8_t>& m,
                                                            std::size_t w) {
  std::vector<std::pair<std::size_t, std::size_t>> out;
  for (std::size_t i = 0; i < m.size(); ++i)
    if (m[i]) out.emplace_back(i % w, i / w);
  return out;
}

TEST(QuickSelectionTest, StrokeMask) {
  using Px = std::vector<std::pair<std::size_t, std::size_t>>;
  struct Case {
    std::vector<Point> points;
    float radius;
    Px set;
  };
  Px line;
  // Pixel centres decide coverage. Rows 4 and 5 have centres 0.5 from the segment at y = 5, while
  // row 3 is 1.5 away. Column 1 is in because (1.5, 4.5) is 0.707 from the end (2, 5); column 0 is
  // 1.58 away. Rows form the outer loop to match the order of set_pixels.
  for (std::size_t y = 4; y <= 5; ++y)
    for (std::size_t x = 1; x <= 8; ++x) line.emplace_back(x, y);
  const Case cases[] = {
      {{{5.5f, 5.5f}}, 0.75f, {{5, 5}}},                     // neighbours' centres are 1 away
      {{{5.2f, 5.7f}}, 0.75f, {{4, 5}, {5, 5}}},             // (4.5, 5.5) is 0.728 away
      {{{3.9f, 2.1f}}, 0.1f, {{3, 2}}},                      // thinner than a pixel: its own pixel
      {{{2, 5}, {8, 5}}, 1.0f, line},                        // a segment: the capsule around it
      {{{-5, -5}}, 0.75f, {}},                               // outside
      {{{0.2f, 0.2f}, {std::nanf(""), 1}}, 0.5f, {{0, 0}}},  // a NaN point paints nothing
  };
  for (const Case& c : cases)
    EXPECT_EQ(set_pixels(stroke_mask(c.points, c.radius, 10, 8), 10), c.set);
}

TEST(QuickSelectionTest, Blur3AndBroadModel) {
  const RgbImage row{{{0, 0, 0}, {3, 0, 0}, {6, 0, 0}}, 3, 1};
  // Border pixels are repeated past the edge: the first is (0 + 0 + 3) / 3 = 1, the last (3 + 6 +
  // 6) / 3 = 5.
  EXPECT_EQ(blur3(row).pixels, (std::vector<Rgb>{{1, 0, 0}, {3, 0, 0}, {5, 0, 0}}));
  const RgbImage col{{{0, 0, 0}, {0, 9, 0}, {0, 0, 0}}, 1, 3};
  EXPECT_EQ(blur3(col).pixels, (std::vector<Rgb>{{0, 3, 0}, {0, 3, 0}, {0, 3, 0}}));
  const gmm::Gmm broad = broad_model();
  ASSERT_EQ(broad.components.size(), 1u);
  EXPECT_EQ(broad.components[0].mean, (Rgb{0.5f, 0.5f, 0.5f}));
  // A variance of 0.25 is a standard deviation of 0.5 per channel. Exact comparison works because
  // 0.25 and 0.5 have exact float representations.
  EXPECT_EQ(broad.components[0].cov, (std::array<float, 9>{0.25f, 0, 0, 0, 0.25f, 0, 0, 0, 0.25f}));
}

TEST(QuickSelectionTest, GeodesicGrowsAcrossEdgesOnly) {
  // Left half dark, right half bright; a seed on the left.
  const std::size_t w = 40, h = 20;
  RgbImage img{std::vector<Rgb>(w * h), w, h};
  for (std::size_t i = 0; i < w * h; ++i)
    img.pixels[i] = i % w < 20 ? Rgb{0.1f, 0.1f, 0.1f} : Rgb{0.9f, 0.9f, 0.9f};
  std::vector<std::uint8_t> seeds(w * h, 0);
  // The seed is pixel (5, 10), well inside the dark half, which ends at column 19.
  seeds[10 * w + 5] = 1;
  const auto d = geodesic(img, seeds);
  EXPECT_EQ(d[10 * w + 5], 0.0f);
  EXPECT_LT(d[0], 1e-3f);      // same side: only the tiny per-step term
  EXPECT_GT(d[w - 1], 0.06f);  // beyond the edge
  EXPECT_GT(d[19 * w + 39], 0.06f);
  // No seed: nothing is reachable.
  const auto none = geodesic(img, std::vector<std::uint8_t>(w * h, 0));
  EXPECT_EQ(none[0], std::numeric_limits<float>::infinity());
}

using corvanthel_algo::test_support::surface_of;

TEST(QuickSelectionTest, NothingToSelect) {
  const auto surface = surface_of(50, 40, [](int, int) { return Rgb{0.3f, 0.3f, 0.3f}; });
  const SurfaceSampler sampler(surface);
  const Rect bounds{0, 0, 50, 40};
  EXPECT_FALSE(quick_select(sampler, bounds, {}, 160000, 10));
  EXPECT_FALSE(quick_select(sampler, bounds, {{-100, -100}, {-60, -80}}, 160000, 10));
  // This coordinate is far outside the bounds yet still below the 32-bit int maximum of about
  // 2.147e9.
  EXPECT_FALSE(quick_select(sampler, bounds, {{2e9f, 2e9f}}, 160000, 10));
  EXPECT_FALSE(quick_select(sampler, Rect{}, {{5, 5}}, 160000, 10));
}

// A stroke on a uniform picture selects the whole window: no background model exists.
TEST(QuickSelectionTest, UniformPictureSelectsTheWindow) {
  const auto surface = surface_of(120, 90, [](int, int) { return Rgb{0.6f, 0.2f, 0.4f}; });
  const SurfaceSampler sampler(surface);
  const auto r = quick_select(sampler, Rect{0, 0, 120, 90}, {{60, 45}}, 160000, 10);
  ASSERT_TRUE(r);
  EXPECT_EQ(*r,
            (selection::MaskRegion{std::vector<std::uint8_t>(120 * 90, 255), Rect{0, 0, 120, 90}}));
  const RgbImage img = sampler.rgb(Rect{0, 0, 120, 90});
  // Segmenting directly exposes the fitted colour models, which the selection result does not
  // carry.
  const auto seg = segment(img, stroke_mask({{60, 45}}, 5, 120, 90));
  EXPECT_EQ(seg.background, broad_model());
  // The value is a log density, so it may be positive: e^8.37 is about 4300, as a model tightly
  // concentrated on one colour gives.
  EXPECT_NEAR(gmm::Gmm::log_prob(seg.foreground, img.pixels[0]), 8.37, 0.01);
}

// A flat reddish disc on a textured blue-green ground, 400 × 300.
bool in_disc(double x, double y) { return std::hypot(x - 180, y - 150) <= 80; }

TEST(QuickSelectionTest, StrokeInsideADiscSelectsTheDisc) {
  const auto surface = surface_of(400, 300, [](int x, int y) {
    if (in_disc(x + 0.5, y + 0.5)) return Rgb{0.8f, 0.25f, 0.2f};
    // t runs from 0 to 0.25, so the ground's red stays at or below 0.4, clear of the disc's 0.8.
    // Pixel (1, 1) gives 20 % 11 = 9, hence 0.225.
    const float t = float((x * 7 + y * 13) % 11) / 40.0f;
    return Rgb{0.15f + t, 0.45f, 0.5f + t / 2};
  });
  const SurfaceSampler sampler(surface);
  // Both ends lie inside the disc, about 32 and 22 pixels from its centre against a radius of 80.
  const std::vector<Point> stroke{{150, 140}, {200, 160}};
  const auto [one, eight] = corvanthel_algo::test_support::on_one_and_eight([&] {
    return quick_select(sampler, Rect{0, 0, 400, 300}, stroke, 20000, 12);
  });
  ASSERT_TRUE(one);
  // The selection must not depend on the thread count, so the two results are compared for
  // equality, not closeness.
  EXPECT_EQ(one, eight);
  // The disc covers about 20,100 pixels, so 0.97 tolerates roughly 600 mismatches, little more
  // than a one-pixel ring around its 503-pixel circumference.
  EXPECT_GT(corvanthel_algo::test_support::region_iou(*one, 400, 300, in_disc), 0.97);
  // Brush sizes of 0, below 0 and NaN all act as 1.
  const auto unit = quick_select(sampler, Rect{0, 0, 400, 300}, stroke, 20000, 1);
  for (float size : {0.0f, -3.0f, std::nanf("")})
    EXPECT_EQ(quick_select(sampler, Rect{0, 0, 400, 300}, stroke, 20000, size), unit) << size;
}

}  // namespace
}  // namespace quick_test
}  // namespace corvanthel_algo::segment::quick
