// The check of a Zuruvov stroke before it is replayed.
#include <gtest/gtest.h>

#include <limits>

#include "corvanthel_algo/zuruvov.hpp"

namespace {

using corvanthel_algo::zuruvov::ZuruvovStroke;

TEST(ZuruvovStroke, Validate) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double size;
    std::vector<std::vector<double>> points;
    const char* message;  // empty: sound
  };
  const Case cases[] = {
      {1, {}, ""},
      {15000, {{0, 0}, {1, 2, 0.5}}, ""},
      {100, {{-5, 1e9}}, ""},
      {0.5, {}, "brush size 0.5 out of range 1..15000"},
      {15000.5, {}, "brush size 15000.5 out of range 1..15000"},
      {-3, {}, "brush size -3 out of range 1..15000"},
      {kNaN, {}, "brush size NaN out of range 1..15000"},
      {kInf, {}, "brush size inf out of range 1..15000"},
      {100, {{1}}, "stroke points are [x, y] or [x, y, pressure]"},
      {100, {{1, 2}, {1, 2, 3, 4}}, "stroke points are [x, y] or [x, y, pressure]"},
      {100, {{1, kNaN}}, "stroke points are [x, y] or [x, y, pressure]"},
      {100, {{1, 2, -kInf}}, "stroke points are [x, y] or [x, y, pressure]"},
      // The size is checked before the points.
      {0, {{1}}, "brush size 0 out of range 1..15000"},
  };
  for (const Case& c : cases) {
    ZuruvovStroke s;
    s.size = c.size;
    s.points = c.points;
    const auto problem = s.validate();
    EXPECT_EQ(problem.value_or(""), c.message) << c.size;
  }
}

}  // namespace
