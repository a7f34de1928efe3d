// The symmetry axis: flattening a path into pieces, its limits, and mirroring points.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "fixture.hpp"
#include "paint/symmetry.hpp"

namespace corvanthel_engine {
namespace paint_symmetry_test {
namespace {

using corvanthel_geom::Point;
using corvanthel_vector::Knot;
using corvanthel_vector::Subpath;

// An open sub-path of `count` curved segments walking right along y = 0.
Subpath curves(int count, double y = 0) {
  Subpath s;
  for (int i = 0; i <= count; ++i) {
    const double x = 10.0 * i;
    s.knots.push_back(Knot{{x, y}, {x - 3, y + 4}, {x + 3, y + 4}, true});
  }
  return s;
}

// A sub-path of corner knots through `points`.
Subpath polyline(std::vector<Point> points, bool closed = false) {
  Subpath s;
  s.closed = closed;
  for (const Point& p : points) s.knots.push_back(Knot::corner(p));
  return s;
}

std::string axis_error(const std::vector<Subpath>& path) {
  auto r = SymmetryAxis::from_path("work", path);
  return r ? "(accepted)" : to_string(r.error());
}

std::size_t pieces(const std::vector<Subpath>& path) {
  auto r = SymmetryAxis::from_path("work", path);
  EXPECT_TRUE(r.has_value()) << testing::error_text(r);
  return r ? r->segments.size() : 0;
}

TEST(SymmetryAxisTest, Flattening) {
  EXPECT_EQ(pieces({polyline({{0, 0}, {10, 5}})}), 1u);
  EXPECT_EQ(pieces({curves(1)}), 12u);
  const std::vector<Point> triangle = {{0, 0}, {10, 0}, {0, 10}};
  EXPECT_EQ(pieces({polyline(triangle, true)}), 3u);
  EXPECT_EQ(pieces({polyline(triangle, false)}), 2u);
  // A knot repeated adds no piece; an empty sub-path beside a line is fine.
  EXPECT_EQ(pieces({polyline({{0, 0}, {0, 0}, {4, 0}}), Subpath{}}), 1u);
  auto axis = SymmetryAxis::from_path("layer", std::vector{polyline({{1, 2}, {3, 4}})});
  ASSERT_TRUE(axis.has_value());
  EXPECT_EQ(axis->source, "layer");
  EXPECT_EQ(axis->segments, (std::vector<std::array<double, 4>>{{1, 2, 3, 4}}));
}

TEST(SymmetryAxisTest, Limits) {
  // 85 curves make 1020 pieces and four lines bring them to 1024: accepted.
  EXPECT_EQ(pieces({curves(85), polyline({{0, 50}, {10, 50}, {20, 50}, {30, 50}, {40, 50}})}),
            1024u);
  // The 86th curve attempts a step after the 1024th piece.
  EXPECT_EQ(axis_error({curves(86)}), "symmetry path is too complex");
  EXPECT_EQ(axis_error({curves(85),
                        polyline({{0, 50}, {10, 50}, {20, 50}, {30, 50}, {40, 50}, {50, 50}})}),
            "symmetry path is too complex");

  const std::string nonzero = "symmetry path needs at least one nonzero segment";
  EXPECT_EQ(axis_error({}), nonzero);
  EXPECT_EQ(axis_error({polyline({{3, 3}})}), nonzero);
  EXPECT_EQ(axis_error({polyline({{3, 3}, {3, 3}, {3, 3}}, true)}), nonzero);

  const std::string limits = "symmetry path coordinates must be finite and within canvas limits";
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(axis_error({polyline({{0, 0}, {1e300, 0}})}), limits);
  EXPECT_EQ(axis_error({polyline({{nan, 0}, {1, 0}})}), limits);
  EXPECT_EQ(axis_error({polyline({{0, 0}, {0, -1000000.5}})}), limits);
  EXPECT_EQ(pieces({polyline({{0, 0}, {0, -1000000}})}), 1u);
  // A control point far outside pulls the curve's steps outside.
  Subpath wild = polyline({{0, 0}, {10, 0}});
  wild.knots[0].out_ctrl = {0, 1e12};
  EXPECT_EQ(axis_error({wild}), limits);
}

TEST(SymmetryAxisTest, Reflection) {
  const SymmetryAxis x_axis{"work", {{0, 0, 10, 0}}};
  struct Case {
    const SymmetryAxis* axis;
    Point in, want;
  };
  const SymmetryAxis diagonal{"work", {{0, 0, 4, 4}}};
  // Two parallel pieces at equal distance from (5, 0): the first (y = 2) wins.
  const SymmetryAxis parallel{"work", {{0, 2, 10, 2}, {0, -2, 10, -2}}};
  const SymmetryAxis tiny{"work", {{0, 0, 1e-9, 0}}};
  const Case cases[] = {
      {&x_axis, {5, 3}, {5, -3}},  {&x_axis, {20, 3}, {20, -3}}, {&x_axis, {7, 0}, {7, 0}},
      {&diagonal, {1, 0}, {0, 1}}, {&diagonal, {3, 3}, {3, 3}},  {&parallel, {5, 0}, {5, 4}},
      {&tiny, {5, 3}, {5, 3}},
  };
  for (const Case& c : cases) {
    corvanthel_paint::dynamics::StrokePoint p;
    p.x = c.in.x;
    p.y = c.in.y;
    p.pressure = 0.25f;
    p.time = 12;
    p.tilt_x = 0.5f;
    auto want = p;
    want.x = c.want.x;
    want.y = c.want.y;
    EXPECT_EQ(c.axis->reflect(p), want) << c.in.x << "," << c.in.y;
  }
}

}  // namespace
}  // namespace paint_symmetry_test
}  // namespace corvanthel_engine
