#include "corvanthel_cms/curve.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace corvanthel_cms::curve {
namespace {

TEST(Curve, ForwardEvaluation) {
  const Params srgb{2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045, 0, 0};
  struct Case {
    const char* name;
    Curve curve;
    double x, expected;
  };
  const Case cases[] = {
      {"identity", Curve::identity(), -3.5, -3.5},
      {"gamma mirrored", Curve::gamma(2.2), -0.5, -std::pow(0.5, 2.2)},
      {"kind 0 mirrored", Curve::parametric(0, {2.2, 0, 0, 0, 0, 0, 0}), -0.5, -std::pow(0.5, 2.2)},
      {"kind 1 a=0", Curve::parametric(1, {2.2, 0, 0.5, 0, 0, 0, 0}), 0.7, 0.0},
      {"kind 1 below -b/a", Curve::parametric(1, {2.0, 2.0, -1.0, 0, 0, 0, 0}), 0.4, 0.0},
      {"kind 1 power", Curve::parametric(1, {2.0, 2.0, -1.0, 0, 0, 0, 0}), 0.75, 0.25},
      {"kind 2 a=0 is c", Curve::parametric(2, {2.2, 0, 0.5, 0.25, 0, 0, 0}), 0.9, 0.25},
      {"kind 3 linear part", Curve::parametric(3, srgb), 0.02, 0.02 / 12.92},
      {"kind 3 power part", Curve::parametric(3, srgb), 0.5, std::pow((0.5 + 0.055) / 1.055, 2.4)},
      {"kind 3 odd", Curve::parametric(3, {2.0, 1, 0, 0.5, 0, 0, 0}), -0.5, -0.25},
      // b != 0: negative inputs take the linear segment and are not mirrored.
      {"kind 3 b!=0", Curve::parametric(3, srgb), -0.5, -0.5 / 12.92},
      {"kind 4 above d", Curve::parametric(4, {1.0, 1, 0, 2, 0.5, 0.1, 0.2}), 0.6, 0.7},
      {"kind 4 below d", Curve::parametric(4, {1.0, 1, 0, 2, 0.5, 0.1, 0.2}), 0.25, 0.7},
      {"kind 9 as 4", Curve::parametric(9, {1.0, 1, 0, 2, 0.5, 0.1, 0.2}), 0.25, 0.7},
  };
  for (const auto& c : cases) EXPECT_NEAR(c.curve.eval64(c.x), c.expected, 1e-12) << c.name;
}

TEST(Curve, TableRule) {
  struct Case {
    std::vector<float> samples;
    float x, expected;
  };
  const Case cases[] = {
      {{}, 0.1f, 0.1f},  // no samples: pass through
      {{}, -7.0f, -7.0f},
      {{0.3f}, 0.9f, 0.3f},  // one sample: a constant
      {{0.0f, 0.5f, 1.0f}, 0.25f, 0.25f},
      {{0.2f, 0.4f, 0.8f}, -1.0f, 0.2f},  // clamped below
      {{0.2f, 0.4f, 0.8f}, 2.0f, 0.8f},   // clamped above: never extrapolated
      {{0.2f, 0.4f, 0.8f}, 1.0f, 0.8f},   // exactly 1 takes the last pair with fraction 1
  };
  for (const auto& c : cases) {
    EXPECT_EQ(table_eval(c.samples, c.x), c.expected);
    EXPECT_EQ(Curve::table(c.samples).eval64(c.x), static_cast<double>(c.expected));
  }
  // 64-bit inputs are narrowed to single precision before the table rule.
  EXPECT_EQ(Curve::table({}).eval64(0.1), static_cast<double>(0.1f));
}

TEST(Curve, TableInverse) {
  struct Case {
    std::vector<float> samples;
    float y, expected;
  };
  const Case cases[] = {
      {{0, 0, 0, 0.5f, 1}, 0.0f, 0.5f},     // end of the flat start run
      {{0, 0, 0, 0.5f, 1}, 1.0f, 1.0f},
      {{0, 0, 0, 0.5f, 1}, 0.75f, 0.875f},  // (3 + 0.5) / 4
      {{0.4f, 0.4f, 0.4f}, 0.4f, 1.0f},     // constant: at or below gives 1
      {{0.4f, 0.4f, 0.4f}, 0.1f, 1.0f},
      {{0.4f, 0.4f, 0.4f}, 0.5f, 0.0f},     // above gives 0
      {{1, 0}, 0.25f, 0.75f},               // decreasing
      {{1, 0}, 2.0f, 0.0f},
      {{1, 0}, -1.0f, 1.0f},
      {{0, 0.5f, 0.5f, 1}, 0.5f, 1.0f / 3.0f},  // found by halving, lands on a sample
      {{0.7f}, 0.3f, 0.3f},                     // fewer than two samples: unchanged
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(table_inverse(c.samples, c.y), c.expected, 1e-7f) << c.y;
  }
}

TEST(Curve, ClosedFormInverse) {
  const Params srgb{2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045, 0, 0};
  const Params k4{2.2, 0.9, 0.1, 0.5, 0.2, 0.05, 0.01};
  for (const Curve& c : {Curve::gamma(2.2), Curve::parametric(3, srgb), Curve::parametric(4, k4),
                         Curve::parametric(1, {2.0, 1.5, 0.1, 0, 0, 0, 0}),
                         Curve::parametric(2, {1.8, 1.2, 0.05, 0.1, 0, 0, 0})}) {
    for (double x : {0.3, 0.55, 0.9}) {
      EXPECT_NEAR(c.eval_inverse64(c.eval64(x)), x, 1e-9) << x;
    }
  }
  // Kind 4 below the break value: (y - f) / c, and 0 when c = 0.
  EXPECT_NEAR(*para_inverse(4, k4, 0.06), (0.06 - 0.01) / 0.5, 1e-15);
  EXPECT_EQ(*para_inverse(4, {2.2, 0.9, 0.1, 0, 0.2, 0.05, 0.01}, 0.06), 0.0);
  // Kind 3 with b = d = 0 inverts odd-symmetrically.
  EXPECT_NEAR(*para_inverse(3, {2.0, 1, 0, 0.5, 0, 0, 0}, -0.25), -0.5, 1e-15);
  EXPECT_FALSE(para_inverse(2, {2.2, 0, 0.5, 0.25, 0, 0, 0}, 0.5).has_value());
  EXPECT_FALSE(para_inverse(0, {0, 0, 0, 0, 0, 0, 0}, 0.5).has_value());
  // Gamma 0 inverts as the identity.
  EXPECT_EQ(Curve::gamma(0.0).eval_inverse64(0.3), 0.3);
}

TEST(Curve, InverseFallsBackToBisection) {
  // a = 0 has no closed form. Kind 1 is then 0 everywhere, below y = 0.5, so the search
  // climbs to the top of 0..1.
  const Curve k1 = Curve::parametric(1, {2.2, 0, 0.5, 0, 0, 0, 0});
  EXPECT_NEAR(k1.eval_inverse64(0.5), 1.0, 1e-15);
  // A decreasing kind 4 curve (negative c, no closed form as a = 0) is bisected the other way.
  const Curve dec = Curve::parametric(4, {1.0, 0.0, 0.0, -1.0, 2.0, 0.0, 1.0});  // y = 1 - x
  EXPECT_NEAR(dec.eval_inverse64(0.25), 0.75, 1e-15);
}

}  // namespace
}  // namespace corvanthel_cms::curve
