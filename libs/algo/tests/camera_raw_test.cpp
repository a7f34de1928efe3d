#include "corvanthel_algo/camera_raw.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace corvanthel_algo::camera_raw;
using Points = std::vector<std::array<float, 2>>;

TEST(CameraRawChecks, PointCurves) {
  const float inf = std::numeric_limits<float>::infinity();
  Points seventeen;
  for (int i = 0; i < 17; ++i) seventeen.push_back({static_cast<float>(i * 10), 0});
  Points sixteen(seventeen.begin(), seventeen.end() - 1);
  const struct {
    const char* what;
    Points points;
    std::optional<std::string> error;
  } cases[] = {
      {"empty", {}, std::nullopt},
      {"one point", {{0, 0}}, "a nonempty curve needs at least two points"},
      {"two points", {{0, 0}, {255, 255}}, std::nullopt},
      {"sixteen points", sixteen, std::nullopt},
      {"seventeen points", seventeen, "at most 16 curve points"},
      {"negative zero", {{-0.0f, 0}, {1, 255}}, std::nullopt},
      {"negative", {{-1, 0}, {1, 255}}, "curve coordinates must be finite and in 0..=255"},
      {"above 255", {{0, 0}, {10, 255.5f}}, "curve coordinates must be finite and in 0..=255"},
      {"NaN", {{0, std::nanf("")}, {10, 20}}, "curve coordinates must be finite and in 0..=255"},
      {"infinite", {{0, 0}, {inf, 20}}, "curve coordinates must be finite and in 0..=255"},
      {"a step of one level", {{0, 0}, {1, 5}, {2, 9}}, std::nullopt},
      {"a step below one level",
       {{0, 0}, {0.5f, 5}},
       "curve inputs must increase by at least one level"},
      {"falling inputs", {{10, 0}, {5, 5}}, "curve inputs must increase by at least one level"},
  };
  for (const auto& c : cases) EXPECT_EQ(validate_curve(c.points), c.error) << c.what;
}

TEST(CameraRawChecks, TheFirstRefusedCurveIsNamed) {
  CameraRaw raw;
  EXPECT_EQ(raw.validate(), std::nullopt);
  raw.point_curve_blue = {{0, 0}};
  EXPECT_EQ(raw.validate(), "pointCurveBlue: a nonempty curve needs at least two points");
  raw.point_curve_green = {{0, 0}, {0, 1}};
  EXPECT_EQ(raw.validate(), "pointCurveGreen: curve inputs must increase by at least one level");
  raw.point_curve = {{0, 0}, {300, 1}};
  EXPECT_EQ(raw.validate(), "pointCurve: curve coordinates must be finite and in 0..=255");
}

}  // namespace
