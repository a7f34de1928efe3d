#include "corvanthel_doc/mode.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

namespace corvanthel_doc::mode {
namespace {

using adjust::CurvePoint;
using Rgb = std::array<float, 3>;

DuotoneInk ink(Rgb color, std::vector<CurvePoint> curve = {}) { return DuotoneInk{"ink", color, std::move(curve)}; }

void expect_rgb(const Rgb& got, const Rgb& want) {
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(got[c], want[c], 1e-6) << "channel " << c;
}

TEST(DuotoneTest, NoInksRenderWhite) {
  const Duotone d;
  for (float tone : {0.0f, 0.5f, 1.0f, -3.0f}) expect_rgb(d.render(tone), {1, 1, 1});
}

TEST(DuotoneTest, RendersTonesThroughTheInkCurves) {
  struct Case {
    const char* what;
    std::vector<DuotoneInk> inks;
    float tone;
    Rgb expected;
  };
  const DuotoneInk black = ink({0, 0, 0});
  const DuotoneInk red_half = ink({1, 0, 0}, {{0, 0}, {1, 0.5f}});
  const DuotoneInk clamped = ink({0, 0, 0}, {{0.25f, 0.2f}, {0.75f, 0.6f}});
  const std::vector<Case> cases = {
      {"black ink, paper white", {black}, 1.0f, {1, 1, 1}},
      {"black ink, full ink", {black}, 0.0f, {0, 0, 0}},
      {"black ink, quarter tone", {black}, 0.25f, {0.25f, 0.25f, 0.25f}},
      {"tone below 0 is tone 0", {black}, -1.0f, {0, 0, 0}},
      {"tone above 1 is tone 1", {black}, 2.0f, {1, 1, 1}},
      {"half-strength curve at full ink", {red_half}, 0.0f, {1, 0.5f, 0.5f}},
      {"coverage below the first point", {clamped}, 0.9f, {0.8f, 0.8f, 0.8f}},
      {"coverage beyond the last point", {clamped}, 0.1f, {0.4f, 0.4f, 0.4f}},
      {"interpolated between points", {clamped}, 0.5f, {0.6f, 0.6f, 0.6f}},
      {"two inks darken in turn", {black, red_half}, 0.5f, {0.5f, 0.375f, 0.375f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Duotone d;
    d.inks = c.inks;
    expect_rgb(d.render(c.tone), c.expected);
  }
}

TEST(DuotoneTest, NearlyEqualInputsKeepAFiniteSlope) {
  Duotone d;
  d.inks = {ink({0, 0, 0}, {{0.5f, 0.0f}, {0.5f, 1.0f}})};
  // Coverage 0.5 lies on the first point: amount 0.
  expect_rgb(d.render(0.5f), {1, 1, 1});
  // Two equal inputs: the slope divides by 0.000001, the coverage beyond both gives the last
  // output.
  expect_rgb(d.render(0.0f), {0, 0, 0});
  d.inks = {ink({0, 0, 0}, {{0.0f, 0.0f}, {0.0000005f, 1.0f}})};
  // t = 0.0000004 lies between the inputs: 0.0000004 / 0.000001 = 0.4 of the way.
  const Rgb got = d.render(1.0f - 0.0000004f);
  EXPECT_TRUE(std::isfinite(got[0]));
  EXPECT_GT(got[0], 0.0f);
  EXPECT_LT(got[0], 1.0f);
}

TEST(DuotoneTest, CurveOutputsOutsideTheUnitRangeAreNotClamped) {
  Duotone d;
  d.inks = {ink({0.5f, 0.5f, 0.5f}, {{0, 2.0f}})};
  expect_rgb(d.render(0.0f), {0, 0, 0});
  d.inks = {ink({0, 0, 0}, {{0, -1.0f}})};
  expect_rgb(d.render(0.0f), {2, 2, 2});
}

}  // namespace
}  // namespace corvanthel_doc::mode
