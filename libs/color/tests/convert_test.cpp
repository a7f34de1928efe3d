#include "corvanthel_color/convert.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace corvanthel_color::convert {
namespace {

TEST(Lab, ToSrgbReferenceColours) {
  struct Case {
    float l, a, b;
    float r, g, bl;  // expected sRGB
    float tolerance;
  };
  const Case cases[] = {
      {50, 0, 0, 0.4663f, 0.4663f, 0.4663f, 2e-4f},
      {100, 0, 0, 1, 1, 1, 1e-5f},
      {0, 0, 0, 0, 0, 0, 0},
      // Out of gamut: green clamps to 0.
      {50, 80, 0, 0.9054f, 0.0f, 0.4826f, 2e-4f},
  };
  for (const auto& c : cases) {
    const auto rgb = lab_to_srgb(c.l, c.a, c.b);
    EXPECT_NEAR(rgb[0], c.r, c.tolerance) << c.l << " " << c.a << " " << c.b;
    EXPECT_NEAR(rgb[1], c.g, c.tolerance) << c.l << " " << c.a << " " << c.b;
    EXPECT_NEAR(rgb[2], c.bl, c.tolerance) << c.l << " " << c.a << " " << c.b;
  }
}

TEST(Lab, UnclampedKeepsOutOfGamutValues) {
  const auto clamped = lab_to_srgb(50, 80, 0);
  const auto open = lab_to_srgb_unclamped(50, 80, 0);
  EXPECT_EQ(clamped[1], 0.0f);
  EXPECT_NEAR(open[1], -0.0977f, 2e-4f);
  EXPECT_EQ(open[0], clamped[0]);
  EXPECT_EQ(open[2], clamped[2]);
  // Brighter than white passes above 1.
  EXPECT_GT(lab_to_srgb_unclamped(120, 0, 0)[0], 1.0f);
  EXPECT_NEAR(lab_to_srgb(120, 0, 0)[0], 1.0f, 1e-6f);
  EXPECT_LE(lab_to_srgb(120, 0, 0)[0], 1.0f);
}

TEST(Lab, NonFiniteInputsGiveFiniteResults) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  for (float v : {nan, inf, -inf}) {
    for (const auto& rgb : {lab_to_srgb(v, 0, 0), lab_to_srgb(50, v, v)}) {
      for (float x : rgb) EXPECT_TRUE(x >= 0.0f && x <= 1.0f) << v;
    }
    for (float x : lab_to_srgb_unclamped(v, v, v)) EXPECT_TRUE(std::isfinite(x)) << v;
  }
}

TEST(Lab, FromSrgb) {
  const auto white = srgb_to_lab(1, 1, 1);
  EXPECT_NEAR(white[0], 100.0f, 1e-3f);
  EXPECT_NEAR(white[1], 0.0f, 1e-3f);
  EXPECT_NEAR(white[2], 0.0f, 1e-3f);
  const auto black = srgb_to_lab(0, 0, 0);
  EXPECT_NEAR(black[0], 0.0f, 1e-5f);
  EXPECT_NEAR(black[1], 0.0f, 1e-5f);
  EXPECT_NEAR(black[2], 0.0f, 1e-5f);
}

TEST(Lab, RoundTripThroughSrgb) {
  for (float r : {0.0f, 0.02f, 0.25f, 0.5f, 0.8f, 1.0f}) {
    for (float g : {0.0f, 0.3f, 0.7f, 1.0f}) {
      for (float b : {0.0f, 0.1f, 0.6f, 1.0f}) {
        const auto lab = srgb_to_lab(r, g, b);
        const auto back = lab_to_srgb_unclamped(lab[0], lab[1], lab[2]);
        EXPECT_NEAR(back[0], r, 2e-4f) << r << " " << g << " " << b;
        EXPECT_NEAR(back[1], g, 2e-4f) << r << " " << g << " " << b;
        EXPECT_NEAR(back[2], b, 2e-4f) << r << " " << g << " " << b;
      }
    }
  }
}

// With no active CMYK space and no default transforms, the plain formulas serve.
TEST(Cmyk, PlainFormulas) {
  const auto rgb = cmyk_to_rgb(0.5f, 0, 0, 0.5f);
  EXPECT_EQ(rgb, (std::array<float, 3>{0.25f, 0.5f, 0.5f}));
  EXPECT_EQ(cmyk_to_rgb(0, 0, 0, 0), (std::array<float, 3>{1, 1, 1}));
  EXPECT_EQ(cmyk_to_rgb(1, 1, 1, 1), (std::array<float, 3>{0, 0, 0}));
  // Inputs are passed on unclamped.
  EXPECT_EQ(cmyk_to_rgb(-1, 2, 0, 0), (std::array<float, 3>{2, -1, 1}));

  struct Case {
    float r, g, b;
    std::array<float, 4> cmyk;
  };
  const Case cases[] = {
      {0, 0, 0, {0, 0, 0, 1}},
      {1, 0, 0, {0, 1, 1, 0}},
      {0.5f, 0.5f, 0.5f, {0, 0, 0, 0.5f}},
      {1, 1, 1, {0, 0, 0, 0}},
      // Not clamped: K = -0.5, M = 2.5 / 1.5.
      {1.5f, -1, 0, {0, 2.5f / 1.5f, 1, -0.5f}},
      // Nearly black counts as black.
      {0.0000005f, 0, 0, {0, 0, 0, 1}},
  };
  for (const auto& c : cases) {
    const auto cmyk = rgb_to_cmyk(c.r, c.g, c.b);
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(cmyk[i], c.cmyk[i]) << c.r << " " << c.g << " " << c.b;
  }
}

}  // namespace
}  // namespace corvanthel_color::convert
