/*
 * Compares baked gradients with fixed expected colours on lists of one to three stops. The colour
 * helpers build the stops, which go through `bake` for colour stops or `bake_inks` for four-ink
 * arrays, while `eval` is asked for the colour at a single position. A baked result has 97 entries
 * at j / 96, so position x sits at index 96x, and index 48 is the half-way point several checks
 * read. The tests share no state and can run in any order.
 */
#include "gradient_bake.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace gradient_bake_test {
namespace {

using namespace corvanthel_io::gradient_bake;
using corvanthel_color::Color;
using corvanthel_color::ColorMode;

Color bake_rgb(float r, float g, float b, float a = 1.0f) {
  return Color{ColorMode::Rgb, {r, g, b, 0}, a};
}
Color bake_cmyk(float c, float m, float y, float k) {
  return Color{ColorMode::Cmyk, {c, m, y, k}, 1};
}
Color lab(float l, float a, float b) { return Color{ColorMode::Lab, {l, a, b, 0}, 1}; }

TEST(Bake, UnchangedWhenNothingToBake) {
  // Listed from position 1 down to 0, so equality with the input shows that the unbaked path
  // doesn't sort the stops.
  const std::vector<ColorStop> stops = {{1, bake_rgb(1, 1, 1)}, {0, bake_rgb(0, 0, 0)}};
  const float mid[] = {0.5f};
  EXPECT_EQ(bake(stops, mid, Method::Classic, 0.0f), stops);
  // No midpoints count the same as 0.5, and a negative smoothness the same as zero.
  EXPECT_EQ(bake(stops, {}, Method::Classic, -1.0f), stops);
  const std::vector<ColorStop> one = {{0, lab(0.5f, 0.5f, 0.5f)}};
  EXPECT_EQ(bake(one, {}, Method::Perceptual, 1.0f), one);
  EXPECT_EQ(bake(stops, {}, Method::Classic, NAN).size(), 97u);  // a NaN smoothness bakes
}

TEST(Bake, MidpointMovesTheHalfWayColour) {
  const std::vector<ColorStop> stops = {{0, bake_rgb(0, 0, 0, 1.0f)},
                                        {1, bake_rgb(1, 0.5f, 0, 0.5f)}};
  // With the midpoint at 0.25, index 24 (24 / 96) holds the half-way colour: half of (1, 0.5, 0).
  // Alpha isn't blended but jumps from 1 to 0.5 after index 48.
  const float mid[] = {0.25f};
  const auto out = bake(stops, mid, Method::Classic, 0.0f);
  ASSERT_EQ(out.size(), 97u);
  for (int j = 0; j <= 96; ++j) EXPECT_EQ(out[j].first, static_cast<float>(j) / 96.0f);
  EXPECT_EQ(out[24].second.c, (std::array<float, 4>{0.5f, 0.25f, 0, 0}));
  EXPECT_EQ(out[48].second.alpha, 1.0f);  // nearest stop on a tie is the earlier one
  EXPECT_EQ(out[49].second.alpha, 0.5f);
}

TEST(Bake, SmoothnessStaysWithinEachSegment) {
  const std::vector<ColorStop> stops = {
      {0, bake_rgb(0, 0, 0)}, {0.3f, bake_rgb(1, 0.2f, 0.9f)}, {1, bake_rgb(0.4f, 1, 0.1f)}};
  const auto out = bake(stops, {}, Method::Classic, 1.0f);
  ASSERT_EQ(out.size(), 97u);
  for (const auto& [x, c] : out) {
    // The stop at 0.3 would be index 28.8, so no sample lands on it: index 28 belongs to the first
    // segment, 29 to the second.
    const std::size_t seg = x <= 0.3f ? 0 : 1;
    for (int k = 0; k < 3; ++k) {
      const float a = stops[seg].second.c[k], b = stops[seg + 1].second.c[k];
      EXPECT_GE(c.c[k], std::min(a, b) - 1e-6f);
      EXPECT_LE(c.c[k], std::max(a, b) + 1e-6f);
    }
  }
}

TEST(Eval, EndsEasingAndMidpointClamps) {
  // Positions outside 0.2 to 0.8 give the end colour exactly, even with smoothness on.
  const std::vector<corvanthel_io::gradient_bake::Point> pts = {{0.2f, {0.1f, 0.2f, 0.3f}},
                                                                {0.8f, {1, 1, 1}}};
  EXPECT_EQ(eval(pts, {}, Method::Classic, 0.7f, 0.0f), pts[0].second);
  EXPECT_EQ(eval(pts, {}, Method::Classic, 0.7f, 0.9f), pts[1].second);
  const std::vector<corvanthel_io::gradient_bake::Point> unit = {{0, {0, 0, 0}}, {1, {1, 1, 1}}};
  EXPECT_EQ(eval(unit, {}, Method::Smooth, 0, 0.5f)[0], 0.4974f);
  // Midpoints are held to 0.05 to 0.95. At x = 0.01 an unclamped 0.01 would already give the
  // half-way colour, so that position tells the two apart.
  const float tiny[] = {0.01f}, low[] = {0.05f}, big[] = {0.99f}, high[] = {0.95f};
  for (float x : {0.01f, 0.3f, 0.7f}) {
    EXPECT_EQ(eval(unit, tiny, Method::Classic, 0, x), eval(unit, low, Method::Classic, 0, x));
    EXPECT_EQ(eval(unit, big, Method::Classic, 0, x), eval(unit, high, Method::Classic, 0, x));
  }
  // Three points make two gaps but only one midpoint is passed; the second gap acts as 0.5, so
  // 0.75 is half way from 1 down to 0.
  const std::vector<corvanthel_io::gradient_bake::Point> three = {
      {0, {0, 0, 0}}, {0.5f, {1, 1, 1}}, {1, {0, 0, 0}}};
  const float one_mid[] = {0.5f};
  EXPECT_EQ(eval(three, one_mid, Method::Classic, 0, 0.75f)[0], 0.5f);  // the gap without one
}

TEST(Bake, MethodsAndLab) {
  const std::vector<ColorStop> bw = {{0, bake_rgb(0, 0, 0)}, {1, bake_rgb(1, 1, 1)}};
  // Halfway in linear light, encoded back to sRGB: 1.055 × 0.5^(1/2.4) − 0.055.
  EXPECT_NEAR(bake(bw, {}, Method::Linear, 0)[48].second.c[0], 0.7353569f, 1e-5);
  // Halfway in Oklab lightness: linear 0.125, encoded.
  EXPECT_NEAR(bake(bw, {}, Method::Perceptual, 0)[48].second.c[0], 0.3898f, 2e-3);
  const std::vector<ColorStop> labs = {{0, lab(0, 0.5f, 0.5f)}, {1, lab(1, 0.5f, 0.5f)}};
  const auto classic = bake(labs, {}, Method::Classic, 0);
  ASSERT_EQ(classic.size(), 97u);
  // Classic blends in the stops' own mode; Perceptual hands Lab stops back as RGB.
  EXPECT_EQ(classic[48].second.mode, ColorMode::Lab);
  EXPECT_EQ(classic[48].second.c[0], 0.5f);
  EXPECT_EQ(bake(labs, {}, Method::Perceptual, 0)[48].second.mode, ColorMode::Rgb);
}

TEST(BakeInks, OnlyForClassicAllCmyk) {
  const std::vector<ColorStop> mixed = {{0, bake_cmyk(0, 0, 0, 0)}, {1, bake_rgb(1, 1, 1)}};
  EXPECT_EQ(bake_inks(mixed, {}, Method::Classic, 0.5f), std::nullopt);
  const std::vector<ColorStop> inks = {{1, bake_cmyk(1, 0.5f, 0, 1)}, {0, bake_cmyk(0, 0, 0, 0)}};
  EXPECT_EQ(bake_inks(inks, {}, Method::Perceptual, 0.5f), std::nullopt);
  // Unlike `bake`, this samples even with no midpoints and no smoothness. The input is again in
  // reverse order, yet the last entry is position 1, so the result is sorted.
  const auto out = bake_inks(inks, {}, Method::Classic, 0.0f);
  ASSERT_TRUE(out);
  ASSERT_EQ(out->size(), 97u);
  EXPECT_EQ(out->back().first, 1.0f);
  EXPECT_EQ(out->back().second, (std::array<float, 4>{1, 0.5f, 0, 1}));
  EXPECT_EQ((*out)[48].second, (std::array<float, 4>{0.5f, 0.25f, 0, 0.5f}));
}

TEST(Method, FromCode) {
  EXPECT_EQ(method_from_code("Perc"), Method::Perceptual);
  EXPECT_EQ(method_from_code("Lnr "), Method::Linear);
  EXPECT_EQ(method_from_code("Smoo"), Method::Smooth);
  EXPECT_EQ(method_from_code("Gcls"), Method::Classic);
  EXPECT_EQ(method_from_code(std::nullopt), Method::Classic);
}

}  // namespace
}  // namespace gradient_bake_test
