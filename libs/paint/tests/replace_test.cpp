// The colour replacement brush: tolerance, soft edges, limits and sampling.
#include <gtest/gtest.h>

#include "corvanthel_geom/geom.hpp"
#include "corvanthel_paint/replace.hpp"
#include "painters_fixtures.hpp"

namespace corvanthel_paint::replace {
namespace {

using namespace corvanthel_paint::testing;

// A grey field with a red disc at (20, 20) of radius 4 inside a blue ring out to radius 7.
Surface target() {
  Surface s = solid_surface(kPaintRgba, Rect{0, 0, 60, 40}, {0.5f, 0.5f, 0.5f, 1});
  for (std::int32_t y = 0; y < 40; ++y)
    for (std::int32_t x = 0; x < 60; ++x) {
      const double d = std::hypot(x + 0.5 - 20, y + 0.5 - 20);
      if (d < 4)
        s.write_pixel(x, y, std::vector<float>{1, 0, 0, 1});
      else if (d < 7)
        s.write_pixel(x, y, std::vector<float>{0, 0, 1, 1});
    }
  return s;
}

ReplaceOptions colour_options() {
  ReplaceOptions o;
  o.paint = {0, 1, 0, 1};
  o.mode = ReplaceMode::Color;
  return o;
}

TEST(ReplaceTest, ToleranceAndSoftness) {
  // Pixels at distance 0.3 and 0.35 from the sampled grey 0.5, tolerance 0.4, anti-aliased.
  Surface s = solid_surface(kPaintRgba, Rect{0, 0, 40, 20}, {0.5f, 0.5f, 0.5f, 1});
  s.write_pixel(22, 10, std::vector<float>{0.8f, 0.5f, 0.5f, 1});
  s.write_pixel(18, 10, std::vector<float>{0.85f, 0.5f, 0.5f, 1});
  s.write_pixel(21, 10, std::vector<float>{0.5f, 0.5f, 0.5f, 0});  // transparent: never matched
  ReplaceOptions o;
  o.paint = {0.5f, 0.5f, 0.5f, 1};
  o.mode = ReplaceMode::Luminosity;  // only luminosity moves: easy to read
  o.tolerance = 0.4f;
  o.limits = Limits::Discontiguous;
  o.paint = {0.1f, 0.1f, 0.1f, 1};
  const Surface before = s;
  (void)apply_color_replacement(s, line({{20, 10}}, 20), o, nullptr, false);
  const auto lum = [](const std::vector<float>& p) {
    return 0.3f * p[0] + 0.59f * p[1] + 0.11f * p[2];
  };
  EXPECT_NEAR(lum(values_at(s, 22, 10)), 0.1f, 1e-5) << "distance 0.3: fully";
  const float l0 = lum(values_at(before, 18, 10));
  EXPECT_NEAR(lum(values_at(s, 18, 10)), l0 + (0.1f - l0) * 0.5f, 2e-3) << "distance 0.35: half";
  EXPECT_EQ(values_at(s, 21, 10), values_at(before, 21, 10));

  // Tolerance 0: only exact matches, with no soft edge.
  Surface e = before;
  o.tolerance = 0;
  (void)apply_color_replacement(e, line({{20, 10}}, 20), o, nullptr, false);
  EXPECT_EQ(values_at(e, 22, 10), values_at(before, 22, 10));
  EXPECT_NEAR(lum(values_at(e, 25, 10)), 0.1f, 1e-5);
}

TEST(ReplaceTest, Limits) {
  // A dab centred on the red disc, large enough to reach grey beyond the blue ring: sampling
  // red, only the disc changes with "contiguous"; "discontiguous" changes all red under it.
  Surface s = target();
  s.write_pixel(28, 20, std::vector<float>{1, 0, 0, 1});  // a red pixel beyond the ring
  ReplaceOptions o = colour_options();
  o.tolerance = 0.1f;
  const Surface before = s;
  for (Limits limits : {Limits::Contiguous, Limits::FindEdges, Limits::Discontiguous}) {
    Surface c = before;
    o.limits = limits;
    (void)apply_color_replacement(c, line({{20.5, 20.5}}, 20), o, nullptr, false);
    EXPECT_NE(values_at(c, 20, 20), values_at(before, 20, 20)) << name(limits);
    EXPECT_EQ(values_at(c, 25, 20), values_at(before, 25, 20)) << "the ring is blue";
    EXPECT_EQ(values_at(c, 28, 20) == values_at(before, 28, 20), limits != Limits::Discontiguous)
        << name(limits);
  }
  // A centre that does not match: contiguous limits change nothing under the dab.
  Surface off = before;
  o.limits = Limits::Contiguous;
  o.sampling = Sampling::BackgroundSwatch;
  o.swatch = {1, 0, 0, 1};
  (void)apply_color_replacement(off, line({{25.5, 20.5}}, 20), o, nullptr, false);
  EXPECT_EQ(off.read_region(Rect{0, 0, 60, 40}), before.read_region(Rect{0, 0, 60, 40}));
}

TEST(ReplaceTest, SamplingReadsTheSurfaceBeforeTheStroke) {
  // "once" keeps replacing red after the stroke has left it; "continuous" samples grey there.
  Surface s = target();
  ReplaceOptions o = colour_options();
  o.tolerance = 0.1f;
  o.limits = Limits::Discontiguous;
  s.fill_rect(Rect{40, 10, 60, 30}, std::vector<float>{1, 0, 0, 1});
  const Surface before = s;
  o.sampling = Sampling::Once;
  (void)apply_color_replacement(s, line({{20.5, 20.5}, {50.5, 20.5}}, 8), o, nullptr, false);
  EXPECT_NE(values_at(s, 50, 20), values_at(before, 50, 20));
  EXPECT_EQ(values_at(s, 35, 20), values_at(before, 35, 20)) << "grey is not red";
  Surface c = before;
  o.sampling = Sampling::Continuous;
  (void)apply_color_replacement(c, line({{20.5, 20.5}, {50.5, 20.5}}, 8), o, nullptr, false);
  EXPECT_NE(values_at(c, 35, 20), values_at(before, 35, 20)) << "grey sampled under grey";
}

// A tip of 120 pixels reaching 40 pixels into a 60 × 40 canvas from a centre past its left edge,
// on a layer transparent there: the canvas comes out as without the clip, nothing past it is
// written, for every limit and sampling.
TEST(ReplaceTest, TipMostlyOffTheCanvasWorksOnTheCanvasOnly) {
  const Rect canvas{0, 0, 60, 40};
  const auto layer = [&] {
    Surface s = target();
    s.fill_rect({0, 0, 12, 40}, std::vector<float>{0.1f, 0.1f, 0.1f, 1});
    return s;
  };
  for (const Limits limits : {Limits::Discontiguous, Limits::Contiguous, Limits::FindEdges})
    for (const Sampling sampling :
         {Sampling::Continuous, Sampling::Once, Sampling::BackgroundSwatch})
      for (const double cx : {-20.0, 5.0}) {
        SCOPED_TRACE(::testing::Message() << int(limits) << " " << int(sampling) << " " << cx);
        ReplaceOptions o = colour_options();
        o.tolerance = 0.3f;
        o.limits = limits;
        o.sampling = sampling;
        o.swatch = {0.1f, 0.1f, 0.1f, 1};
        const dynamics::Stroke stroke = line({{cx, 20}, {cx + 2, 21}}, 120);
        Surface whole = layer(), clipped = layer();
        const Rect all = apply_color_replacement(whole, stroke, o, nullptr, false);
        const Rect part = apply_color_replacement(clipped, stroke, o, nullptr, false, canvas);
        EXPECT_EQ(part, all.intersect(canvas));
        EXPECT_EQ(clipped.read_region(canvas), whole.read_region(canvas));
        if (sampling == Sampling::BackgroundSwatch && limits == Limits::Discontiguous) {
          EXPECT_NE(whole.read_region(canvas), layer().read_region(canvas)) << "the dark band";
        }
        EXPECT_EQ(clipped.read_region(all), [&] {
          Surface expected = layer();
          expected.write_region(canvas, whole.read_region(canvas));
          return expected.read_region(all);
        }());
      }
}

}  // namespace
}  // namespace corvanthel_paint::replace
