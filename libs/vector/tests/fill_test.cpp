/*
 * Pins down when two fills compare equal, and how styles and fills are turned into text and back.
 * A table pairs a base solid, gradient or pattern with a variant that usually differs in one
 * respect, and a loop compares each pair in both directions.
 */
#include "corvanthel_vector/fill.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace corvanthel_vector {
namespace {

using corvanthel_color::ColorMode;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

Fill::Gradient two_stops() {
  // Angle, offset, align and style keep their defaults, and the cases below rely on this: "align"
  // and "style" expect a difference only because the defaults are not true and Diamond.
  Fill::Gradient g;
  g.stops = {{0.0f, Color{ColorMode::Rgb, {0, 0, 0, 0}, 1}},
             {1.0f, Color{ColorMode::Rgb, {1, 1, 1, 0}, 1}}};
  g.opacity_stops = {{0.0f, 1.0f}, {1.0f, 1.0f}};
  g.midpoints = {0.5f};
  return g;
}

TEST(Fill, Equality) {
  const Fill solid{Fill::Solid{Color{ColorMode::Rgb, {0.5f, 0, 0, 0}, 1}}};
  const Fill gradient{two_stops()};
  // Changes a fresh copy, so one case's change can't leak into another.
  auto gradient_with = [](auto change) {
    Fill::Gradient g = two_stops();
    change(g);
    return Fill{g};
  };
  Fill::Pattern pat{"Bubbles", 1.0f, "id-1", 0.0f, true, {0, 0}};
  struct Case {
    const char* what;
    Fill a, b;
    bool equal;
  };
  // Numbers compare as floats, not as bytes: 0.0 equals -0.0, while a fill holding NaN is unequal
  // even to an identical one. Stops compare in stored order, so swapping two makes a different
  // gradient.
  const Case cases[] = {
      {"same solid", solid, solid, true},
      {"solid vs gradient", solid, gradient, false},
      {"solid zero signs", Fill{Fill::Solid{Color{ColorMode::Rgb, {0.0f, 0, 0, 0}, 1}}},
       Fill{Fill::Solid{Color{ColorMode::Rgb, {-0.0f, 0, 0, 0}, 1}}}, true},
      {"solid NaN", Fill{Fill::Solid{Color{ColorMode::Rgb, {kNaN, 0, 0, 0}, 1}}},
       Fill{Fill::Solid{Color{ColorMode::Rgb, {kNaN, 0, 0, 0}, 1}}}, false},
      {"solid modes", solid, Fill{Fill::Solid{Color{ColorMode::Lab, {0.5f, 0, 0, 0}, 1}}}, false},
      {"same gradient", gradient, gradient_with([](auto&) {}), true},
      {"midpoint", gradient, gradient_with([](auto& g) { g.midpoints[0] = 0.4f; }), false},
      {"NaN angle", gradient_with([](auto& g) { g.angle = kNaN; }),
       gradient_with([](auto& g) { g.angle = kNaN; }), false},
      {"stop order", gradient, gradient_with([](auto& g) { std::swap(g.stops[0], g.stops[1]); }),
       false},
      {"extra opacity stop", gradient, gradient_with([](auto& g) {
         g.opacity_stops.push_back({0.5f, 0.5f});
       }),
       false},
      {"offset", gradient, gradient_with([](auto& g) { g.offset.second = 0.1f; }), false},
      {"align", gradient, gradient_with([](auto& g) { g.align = true; }), false},
      {"style", gradient, gradient_with([](auto& g) { g.style = GradientStyle::Diamond; }), false},
      {"same pattern", Fill{pat}, Fill{pat}, true},
      {"pattern phase", Fill{pat}, Fill{Fill::Pattern{"Bubbles", 1.0f, "id-1", 0.0f, true, {0, 1}}},
       false},
      {"pattern id", Fill{pat}, Fill{Fill::Pattern{"Bubbles", 1.0f, "id-2", 0.0f, true, {0, 0}}},
       false},
  };
  // Checking both orders catches a comparison that looks at one side only, for example one that
  // walks just the left fill's opacity stops and misses an extra one on the right.
  for (const Case& c : cases) {
    EXPECT_EQ(c.a == c.b, c.equal) << c.what;
    EXPECT_EQ(c.b == c.a, c.equal) << c.what;
  }
  EXPECT_EQ(debug_string(GradientStyle::Reflected), "Reflected");
  EXPECT_EQ(parse_gradient_style("Angle"), GradientStyle::Angle);
  // The whole string is compared, so field order, quoting and the ".0" on whole floats are all
  // fixed by this expectation.
  EXPECT_EQ(debug_string(Fill{pat}),
            "Pattern { name: \"Bubbles\", scale: 1.0, id: \"id-1\", angle: 0.0, link: true, phase: "
            "(0.0, 0.0) }");
}

}  // namespace
}  // namespace corvanthel_vector
