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

}  // namespace
}  // namespace corvanthel_paint::bg_erase
