// The background eraser.
#include <gtest/gtest.h>

#include "corvanthel_paint/bg_erase.hpp"
#include "painters_fixtures.hpp"

namespace corvanthel_paint::bg_erase {
namespace {

using namespace corvanthel_paint::testing;

const Rect kArea{0, 0, 40, 20};

Surface two_tone() {
  Surface s = solid_surface(kPaintRgba, kArea, {1, 1, 1, 1});
  s.fill_rect(Rect{20, 0, 40, 20}, std::vector<float>{0, 0, 0, 1});
  return s;
}

TEST(BgEraseTest, ErasesTheSampledColour) {
  Surface s = two_tone();
  EraserOptions o;
  o.tolerance = 0.1f;
  o.limits = replace::Limits::Discontiguous;
  (void)apply_background_eraser(s, line({{15, 10}}, 16), o, nullptr);
  EXPECT_EQ(values_at(s, 15, 10), (std::vector<float>{0, 0, 0, 0})) << "every channel cleared";
  EXPECT_EQ(values_at(s, 21, 10), (std::vector<float>{0, 0, 0, 1})) << "black is not white";
}

TEST(BgEraseTest, NothingToErase) {
  // No alpha: empty result, untouched.
  Surface opaque = solid_surface(kPaintRgb, kArea, {1, 1, 1});
  EXPECT_EQ(apply_background_eraser(opaque, line({{15, 10}}), EraserOptions{}, nullptr),
            (Rect{0, 0, 0, 0}));
  // A centre already clear under "continuous", or "once" from a clear first centre.
  for (replace::Sampling sampling : {replace::Sampling::Continuous, replace::Sampling::Once}) {
    Surface s = two_tone();
    s.write_pixel(5, 10, std::vector<float>{0, 0, 0, 0});
    const Surface before = s;
    EraserOptions o;
    o.tolerance = 1;
    o.sampling = sampling;
    o.limits = replace::Limits::Discontiguous;
    (void)apply_background_eraser(s, line({{5.5, 10.5}}, 8), o, nullptr);
    EXPECT_EQ(s.read_region(kArea), before.read_region(kArea)) << name(sampling);
  }
  Surface once = two_tone();
  once.write_pixel(5, 10, std::vector<float>{0, 0, 0, 0});
  const Surface before = once;
  EraserOptions o;
  o.tolerance = 1;
  o.sampling = replace::Sampling::Once;
  (void)apply_background_eraser(once, line({{5.5, 10.5}, {30.5, 10.5}}, 8), o, nullptr);
  EXPECT_EQ(once.read_region(kArea), before.read_region(kArea))
      << "the whole stroke erases nothing";
}

TEST(BgEraseTest, ProtectAndSelection) {
  Surface s = solid_surface(kPaintRgba, kArea, {1, 1, 1, 1});
  s.fill_rect(Rect{8, 0, 16, 20}, std::vector<float>{0.5f, 0.5f, 0.5f, 1});
  s.fill_rect(Rect{20, 0, 28, 20}, std::vector<float>{0.25f, 0.25f, 0.25f, 1});
  s.fill_rect(Rect{30, 0, 34, 20}, std::vector<float>{0.5f, 0.5f, 0.5f, 1});
  EraserOptions o;
  o.tolerance = 0.3f;
  o.foreground = {0, 0, 0, 1};
  o.background = {0.5f, 0.5f, 0.5f, 1};
  o.protect_foreground = true;
  o.sampling = replace::Sampling::BackgroundSwatch;
  o.limits = replace::Limits::Discontiguous;
  Surface sel = solid_surface(kPaintMask, Rect{0, 0, 30, 20}, {1});
  (void)apply_background_eraser(s, line({{20, 10}}, 34, 0.5f), o, &sel);
  EXPECT_EQ(values_at(s, 12, 10)[3], 0.0f) << "the sample's grey";
  EXPECT_EQ(values_at(s, 24, 10)[3], 1.0f) << "matches, but lies close to the foreground";
  EXPECT_EQ(values_at(s, 5, 10)[3], 1.0f) << "white is far from the sample";
  EXPECT_EQ(values_at(s, 32, 10), (std::vector<float>{0.5f, 0.5f, 0.5f, 1}))
      << "outside the selection";
}

TEST(BgEraseTest, LaterDabsSeeEarlierErasures) {
  // Tolerance 0 and "continuous": the second dab's centre was cleared by the first one, so it
  // is skipped and the black beyond the first dab's reach keeps its alpha.
  Surface s = solid_surface(kPaintRgba, kArea, {1, 1, 1, 1});
  s.fill_rect(Rect{8, 0, 9, 20}, std::vector<float>{0, 0, 0, 1});
  EraserOptions o;
  o.tolerance = 0;
  o.limits = replace::Limits::Discontiguous;
  (void)apply_background_eraser(s, line({{5.5, 10.5}, {7.5, 10.5}}, 8, 0.25f), o, nullptr);
  EXPECT_EQ(values_at(s, 6, 10)[3], 0.0f);
  EXPECT_EQ(values_at(s, 8, 10)[3], 1.0f);
}

// Dabs far larger than the layer's tiles, centred off them, are drawn over the tiles alone:
// the layer ends as it does when its tiles reach past every dab (two far pixels make them), the
// stroke's rectangle is the same, and a contiguous erase still grows from the pixel nearest a
// dab's centre within the whole dab, which off the tiles is clear.
TEST(BgEraseTest, AHugeDabOverFewTilesErasesAsDrawnWhole) {
  using Path = std::vector<std::pair<double, double>>;
  const Path across = {{-300, 10}, {10, 10}, {300, 10}};
  const struct {
    Path points;
    replace::Sampling sampling;
    replace::Limits limits;
    bool erases;
  } cases[] = {
      {across, replace::Sampling::BackgroundSwatch, replace::Limits::Contiguous, true},
      {across, replace::Sampling::BackgroundSwatch, replace::Limits::Discontiguous, true},
      {across, replace::Sampling::BackgroundSwatch, replace::Limits::FindEdges, true},
      {across, replace::Sampling::Continuous, replace::Limits::Contiguous, true},
      {{{10, -290}}, replace::Sampling::BackgroundSwatch, replace::Limits::Contiguous, false},
  };
  const Rect seen{-20, -20, 60, 40};
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.limits) * 10 + int(c.sampling));
    EraserOptions o;
    o.sampling = c.sampling;
    o.limits = c.limits;
    Surface few = two_tone();
    Surface wide = two_tone();
    for (const std::int32_t at : {-3000, 3000})
      wide.fill_rect(Rect{at, at, at + 1, at + 1}, std::vector<float>{0, 0, 0, 1});
    const dynamics::Stroke stroke = line(c.points, 600);
    EXPECT_EQ(apply_background_eraser(few, stroke, o, nullptr),
              apply_background_eraser(wide, stroke, o, nullptr));
    EXPECT_EQ(few.read_region(seen), wide.read_region(seen));
    EXPECT_EQ(few.read_region(seen) != two_tone().read_region(seen), c.erases);
  }
}

}  // namespace
}  // namespace corvanthel_paint::bg_erase
