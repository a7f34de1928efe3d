/*
 * Checks a gradient in the steps that turn a pixel into a colour. gradient_t maps a position in a
 * frame to a parameter t from 0 to 1, and sample turns t into an Rgba from colour stops, midpoints
 * and opacity stops. Paint::from_fill converts a document Fill into the stops and frame such calls
 * take. The stops handed to sample here are already in ascending order, the order from_fill is
 * checked to produce from shuffled ones.
 */
#include "corvanthel_vector/gradient.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "corvanthel_vector/paint.hpp"

namespace corvanthel_vector::gradient {
namespace {

using corvanthel_color::Color;
using corvanthel_color::ColorMode;
using corvanthel_vector::Fill;

constexpr Rgba kRed{1, 0, 0, 1}, kBlue{0, 0, 1, 1};

TEST(Gradient, GeometryOfTheFiveStyles) {
  struct Case {
    const char* what;
    GradientStyle style;
    Rect frame;
    float angle;
    float x, y;
    float t;
  };
  const Rect wide{0, 0, 100, 10}, square{0, 0, 100, 100};
  // Linear and reflected ramps are measured from pixel centres, hence the half-pixel shifts: over
  // a width of 100, x = 50.5 gives (50.5 - 0.5) / 100 = 0.5. At 90 degrees the ramp climbs against
  // y, so y = 9.5 gives (10.5 - 9.5) / 10 = 0.1. Radial, angle and diamond use the plain centre
  // (50, 50); diamond adds the two distances, (12.5 + 12.5) / 50 = 0.5.
  const Case cases[] = {
      {"linear start", GradientStyle::Linear, wide, 0, 0.5f, 5, 0},
      {"linear middle", GradientStyle::Linear, wide, 0, 50.5f, 5, 0.5f},
      {"linear end", GradientStyle::Linear, wide, 0, 100.5f, 5, 1},
      {"linear beyond", GradientStyle::Linear, wide, 0, 300, 5, 1},
      {"linear 90 top row", GradientStyle::Linear, wide, 90, 50, 0.5f, 1},
      {"linear 90 bottom row", GradientStyle::Linear, wide, 90, 50, 9.5f, 0.1f},
      {"linear 90 below", GradientStyle::Linear, wide, 90, 50, 10.5f, 0},
      {"radial centre", GradientStyle::Radial, square, 0, 50, 50, 0},
      {"radial 25", GradientStyle::Radial, square, 0, 75, 50, 0.5f},
      {"radial 50", GradientStyle::Radial, square, 0, 50, 100, 1},
      {"angle right", GradientStyle::Angle, square, 0, 80, 50, 0},
      {"angle below", GradientStyle::Angle, square, 0, 50, 80, 0.25f},
      {"angle left", GradientStyle::Angle, square, 0, 20, 50, 0.5f},
      {"angle above", GradientStyle::Angle, square, 0, 50, 20, 0.75f},
      {"reflected centre", GradientStyle::Reflected, square, 0, 50.5f, 50, 0},
      {"reflected left end", GradientStyle::Reflected, square, 0, 0.5f, 50, 1},
      {"reflected right end", GradientStyle::Reflected, square, 0, 100.5f, 50, 1},
      {"diamond centre", GradientStyle::Diamond, square, 0, 50, 50, 0},
      {"diamond axis", GradientStyle::Diamond, square, 0, 75, 50, 0.5f},
      {"diamond diagonal", GradientStyle::Diamond, square, 0, 62.5f, 62.5f, 0.5f},
      {"empty box is one pixel wide", GradientStyle::Linear, {10, 0, 5, 10}, 0, 11, 5, 0.5f},
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(gradient_t(c.style, false, c.frame, c.angle, 1, 0, 0, c.x, c.y), c.t, 1e-5) << c.what;
    // Reversal mirrors t after clamping, so points beyond either end swap between exactly 0 and 1.
    EXPECT_NEAR(gradient_t(c.style, true, c.frame, c.angle, 1, 0, 0, c.x, c.y), 1 - c.t, 1e-5) << c.what;
  }
  // Non-finite input stays in range.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(gradient_t(GradientStyle::Radial, false, square, 0, nan, 0, 0, nan, 5), 0.0f);
  // At that scale the 100-pixel ramp is a tenth of a pixel long, so x = 60 lies past its end and
  // clamps to 1.
  EXPECT_EQ(gradient_t(GradientStyle::Linear, false, square, 0, -4, 0, 0, 60, 5), 1.0f);  // scale 0.001
}

TEST(Gradient, SampleStopsMidpointsAndOpacity) {
  const ColorStops two{{0, kRed}, {1, kBlue}};
  struct Case {
    const char* what;
    ColorStops stops;
    std::vector<float> midpoints;
    OpacityStops opacity;
    float t;
    Rgba expected;
  };
  // A midpoint is where its span reaches an even mix, with a straight ramp on each side. With
  // 0.25, t = 0.625 is halfway through the remaining 0.75, so blue is 0.5 + 0.5 * 0.5 = 0.75.
  // Opacity multiplies only alpha.
  const Case cases[] = {
      {"no stops", {}, {}, {}, 0.3f, {0, 0, 0, 0}},
      {"one stop", {{0.5f, kRed}}, {}, {}, 0.9f, kRed},
      {"before the first", {{0.2f, kRed}, {1, kBlue}}, {}, {}, 0.1f, kRed},
      {"after the last", {{0, kRed}, {0.8f, kBlue}}, {}, {}, 0.9f, kBlue},
      {"even blend", two, {0.5f}, {}, 0.5f, {0.5f, 0, 0.5f, 1}},
      {"missing midpoint is 0.5", two, {}, {}, 0.25f, {0.75f, 0, 0.25f, 1}},
      {"midpoint 0.25: halfway at a quarter", two, {0.25f}, {}, 0.25f, {0.5f, 0, 0.5f, 1}},
      {"midpoint 0.25 beyond it", two, {0.25f}, {}, 0.625f, {0.25f, 0, 0.75f, 1}},
      {"midpoint 0.01 counts as 0.05", two, {0.01f}, {}, 0.05f, {0.5f, 0, 0.5f, 1}},
      {"opacity fades", two, {}, {{0, 1}, {1, 0}}, 0.25f, {0.75f, 0, 0.25f, 0.75f}},
      {"opacity without colour", {}, {}, {{0, 1}, {1, 0}}, 0.5f, {0, 0, 0, 0}},
      {"same location: first reached first",
       {{0, kRed}, {0.5f, kRed}, {0.5f, kBlue}, {1, kBlue}},
       {},
       {},
       0.5f,
       kRed},
  };
  for (const auto& c : cases) {
    const Rgba got = sample(c.stops, c.midpoints, c.opacity, c.t);
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(got[k], c.expected[k], 1e-6) << c.what << " [" << k << "]";
  }
}

TEST(Paint, FromFill) {
  Fill solid{Fill::Solid{Color{ColorMode::Grayscale, {0.25f, 0, 0, 0}, 0.5f}}};
  // The single gray value fills all three colour channels, while the colour's own alpha carries
  // over.
  EXPECT_EQ(Paint::from_fill(solid, {0, 0, 1, 1}), (Paint{Paint::Solid{{0.25f, 0.25f, 0.25f, 0.5f}}}));
  EXPECT_EQ(Paint::from_fill(Fill{Fill::Pattern{}}, {0, 0, 1, 1}), Paint{Paint::None{}});

  Fill::Gradient g;
  const Color red{ColorMode::Rgb, {1, 0, 0, 0}, 1}, blue{ColorMode::Rgb, {0, 0, 1, 0}, 1},
      green{ColorMode::Rgb, {0, 1, 0, 0}, 1};
  // Stops are shuffled, with two at 0.5, so that both the sorting and its stability show.
  g.stops = {{1, blue}, {0.5f, green}, {0, red}, {0.5f, red}};
  g.opacity_stops = {{1, 0}, {0, 1}};
  g.midpoints = {0.3f, 0.7f};
  g.style = GradientStyle::Diamond;
  const Paint p = Paint::from_fill(Fill{g}, {0.5, -0.5, 99.2, std::numeric_limits<double>::infinity()});
  const auto& pg = std::get<Paint::Gradient>(p.kind);
  // Fatal on mismatch, because the checks below index into the stops.
  ASSERT_EQ(pg.stops.size(), 4u);
  EXPECT_EQ(pg.stops[0].first, 0.0f);
  // Equal locations keep their stored order: green before red.
  EXPECT_EQ(pg.stops[1].second, (Rgba{0, 1, 0, 1}));
  EXPECT_EQ(pg.stops[2].second, (Rgba{1, 0, 0, 1}));
  EXPECT_EQ(pg.opacity_stops, (OpacityStops{{0, 1}, {1, 0}}));
  // Midpoints are not reordered along with the stops.
  EXPECT_EQ(pg.midpoints, (std::vector<float>{0.3f, 0.7f}));
  // The frame grows outwards to whole pixels (0.5 down to 0, -0.5 down to -1, 99.2 up to 100), and
  // the infinite edge becomes 0.
  EXPECT_EQ(pg.frame, (Rect{0, -1, 100, 0}));
  EXPECT_EQ(pg.style, GradientStyle::Diamond);
}

}  // namespace
}  // namespace corvanthel_vector::gradient
