/*
 * Checks the paths built for rectangles, ellipses, polygons, stars and lines by their anchor
 * points, their handles and, for curved outlines, the area they fill. The anchors are compared in
 * order, so the starting knot and the direction of travel are part of what is fixed. The last test
 * checks that a LiveShape leads to the same path as calling its builder directly.
 */
#include "corvanthel_vector/shapes.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "corvanthel_vector/vector.hpp"

namespace corvanthel_vector::shapes {
namespace {

using corvanthel_geom::Point;
using corvanthel_vector::FillRule;
using corvanthel_vector::Knot;
using corvanthel_vector::PathOp;

// Reads the first subpath only and ignores the handles; at() throws when the path has no subpath.
std::vector<Point> anchors(const Path& p) {
  std::vector<Point> out;
  for (const Knot& k : p.subpaths.at(0).knots) out.push_back(k.anchor);
  return out;
}

// A failed ASSERT leaves only this helper, and the calling test carries on.
void expect_common(const Path& p) {
  ASSERT_EQ(p.subpaths.size(), 1u);
  EXPECT_TRUE(p.subpaths[0].closed);
  EXPECT_EQ(p.subpaths[0].op, PathOp::Combine);
  EXPECT_EQ(p.fill_rule, FillRule::NonZero);
  EXPECT_FALSE(p.inverted);
}

// Sums pixel coverage, each pixel being one unit of area. The shape has to lie within -5 to 205 on
// both axes, or the part outside is lost from the sum.
double filled_area(const Path& p) {
  const auto cov = fill_rasterizer(p, 0.01).render({-5, -5, 205, 205});
  double s = 0;
  for (float f : cov) s += f;
  return s;
}

TEST(Shapes, RectAndEllipse) {
  // The last two arguments are a width and a height: 10 + 30 and 20 + 40 give the far corner (40,
  // 60).
  const Path r = rect(10, 20, 30, 40);
  expect_common(r);
  EXPECT_EQ(anchors(r), (std::vector<Point>{{10, 20}, {40, 20}, {40, 60}, {10, 60}}));
  for (const Knot& k : r.subpaths[0].knots) EXPECT_EQ(k, Knot::corner(k.anchor));

  const Path e = ellipse(0, 0, 100, 50);
  expect_common(e);
  EXPECT_EQ(anchors(e), (std::vector<Point>{{50, 0}, {100, 25}, {50, 50}, {0, 25}}));
  for (const Knot& k : e.subpaths[0].knots) EXPECT_TRUE(k.smooth);
  // The handles lie kCircle * 50, about 27.614, to either side of the top anchor at x = 50.
  EXPECT_NEAR(e.subpaths[0].knots[0].in_ctrl.x, 22.385762508460325, 1e-12);
  EXPECT_NEAR(e.subpaths[0].knots[0].out_ctrl.x, 77.61423749153967, 1e-12);
  EXPECT_EQ(e.subpaths[0].knots[0].out_ctrl.y, 0.0);
  // The Bezier ellipse encloses nearly the true area.
  EXPECT_NEAR(filled_area(ellipse(0, 0, 100, 50)), std::numbers::pi * 50 * 25, 3.0);
}

TEST(Shapes, RoundedRect) {
  struct Case {
    const char* what;
    std::array<double, 4> radii;
    double w, h;
    std::size_t knots;
    Point first;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Radii that do not fit along a side are scaled down: in the pill 40 + 40 exceeds the height of
  // 50, so each becomes 40 * 50 / 80 = 25. Its left and right sides then have no length, and the
  // two knots at each merge, 8 - 2 = 6. In the circle all four sides vanish, which leaves 4.
  // Negative and NaN radii count as zero, and a negative size gives the same knot count and start
  // as the first row.
  const Case cases[] = {
      {"radius 10", {10, 10, 10, 10}, 100, 50, 8, {10, 0}},
      {"pill: sides vanish", {40, 40, 40, 40}, 100, 50, 6, {25, 0}},
      {"circle", {50, 50, 50, 50}, 100, 100, 4, {50, 0}},
      {"one large corner", {60, 0, 0, 0}, 100, 50, 4, {50, 0}},
      {"all zero", {0, -3, nan, 0}, 100, 50, 4, {0, 0}},
      {"negative size", {10, 10, 10, 10}, -100, -50, 8, {10, 0}},
  };
  for (const auto& c : cases) {
    const Path p = rounded_rect(c.radii, 0, 0, c.w, c.h);
    expect_common(p);
    EXPECT_EQ(p.subpaths[0].knots.size(), c.knots) << c.what;
    EXPECT_EQ(p.subpaths[0].knots[0].anchor, c.first) << c.what;
  }
  // A pill's area: a 50 × 50 square plus a circle of radius 25.
  EXPECT_NEAR(filled_area(rounded_rect({40, 40, 40, 40}, 0, 0, 100, 50)), 50 * 50 + std::numbers::pi * 625,
              2.0);
  // One large corner: the top-left radius is scaled to 50, the other corners stay square.
  const Path big = rounded_rect({60, 0, 0, 0}, 0, 0, 100, 50);
  // Start of the top-left arc's end (50, 0), then the square corners, then the arc's start
  // (0, 50), which coincides with the bottom-left corner and merges into it.
  EXPECT_EQ(anchors(big), (std::vector<Point>{{50, 0}, {100, 0}, {100, 50}, {0, 50}}));
}

TEST(Shapes, CircleMergesKnotsWithBothHandles) {
  const Path c = rounded_rect({50, 50, 50, 50}, 0, 0, 100, 100);
  const auto& k = c.subpaths[0].knots;
  ASSERT_EQ(k.size(), 4u);
  EXPECT_EQ(anchors(c), (std::vector<Point>{{50, 0}, {100, 50}, {50, 100}, {0, 50}}));
  // Each knot left by a merge joins two arcs, so it needs the incoming handle of one and the
  // outgoing handle of the other; losing either would flatten part of the circle.
  for (const Knot& kn : k) {
    EXPECT_FALSE(kn.smooth);
    EXPECT_FALSE(kn.in_ctrl == kn.anchor);
    EXPECT_FALSE(kn.out_ctrl == kn.anchor);
  }
  EXPECT_EQ(k[0].in_ctrl, (Point{50 - kCircle * 50, 0}));
}

TEST(Shapes, PolygonAndStar) {
  const Path hex = polygon(6, 0, 0, 100, 100, 1.0);
  expect_common(hex);
  ASSERT_EQ(hex.subpaths[0].knots.size(), 6u);
  EXPECT_NEAR(hex.subpaths[0].knots[0].anchor.x, 50, 1e-12);
  EXPECT_NEAR(hex.subpaths[0].knots[0].anchor.y, 0, 1e-12);
  const Path star = polygon(6, 0, 0, 100, 100, 0.5);
  ASSERT_EQ(star.subpaths[0].knots.size(), 12u);
  for (std::size_t i = 0; i < 12; ++i) {
    const Point a = star.subpaths[0].knots[i].anchor;
    // Odd knots are the inner points of the star, at 0.5 of the outer radius of 50.
    EXPECT_NEAR(std::hypot(a.x - 50, a.y - 50), i % 2 ? 25.0 : 50.0, 1e-9);
  }
  // The number of corners is held to 3 to 100. Getting 100 knots and not 200 also shows that a
  // ratio of 0 adds no inner points.
  EXPECT_EQ(polygon(2, 0, 0, 10, 10, 0).subpaths[0].knots.size(), 3u);
  EXPECT_EQ(polygon(500, 0, 0, 10, 10, 0).subpaths[0].knots.size(), 100u);
  // Clockwise on screen: the second point lies right of the first.
  EXPECT_GT(hex.subpaths[0].knots[1].anchor.x, 50);
}

TEST(Shapes, Line) {
  EXPECT_EQ(anchors(line(0, 0, 10, 0, 4)), (std::vector<Point>{{0, 2}, {10, 2}, {10, -2}, {0, -2}}));
  // A line of no length has no direction of its own and is widened as a horizontal one would be,
  // by half the weight up and down. A weight of zero or NaN still gives four knots, lying in pairs
  // on the end points.
  EXPECT_EQ(anchors(line(3, 3, 3, 3, 4)), (std::vector<Point>{{3, 5}, {3, 5}, {3, 1}, {3, 1}}));
  EXPECT_EQ(anchors(line(0, 0, 10, 0, 0)), (std::vector<Point>{{0, 0}, {10, 0}, {10, 0}, {0, 0}}));
  EXPECT_EQ(anchors(line(0, 0, 10, 0, std::numeric_limits<double>::quiet_NaN())),
            (std::vector<Point>{{0, 0}, {10, 0}, {10, 0}, {0, 0}}));
}

TEST(Shapes, LivePathDispatch) {
  using corvanthel_vector::LiveShape;
  // With all radii zero the result must equal the plain rectangle, knot for knot. The four
  // different numbers would expose swapped arguments.
  EXPECT_EQ(live_path(LiveShape{LiveShape::Rect{{1, 2, 3, 4}, {0, 0, 0, 0}}}), rect(1, 2, 3, 4));
  EXPECT_EQ(live_path(LiveShape{LiveShape::Rect{{0, 0, 100, 50}, {10, 10, 10, 10}}}),
            rounded_rect({10, 10, 10, 10}, 0, 0, 100, 50));
  EXPECT_EQ(live_path(LiveShape{LiveShape::Ellipse{{0, 0, 100, 50}}}), ellipse(0, 0, 100, 50));
  EXPECT_EQ(live_path(LiveShape{LiveShape::Polygon{{0, 0, 10, 10}, 5, 0.4}}), polygon(5, 0, 0, 10, 10, 0.4));
  EXPECT_EQ(live_path(LiveShape{LiveShape::Line{{0, 0}, {10, 0}, 4}}), line(0, 0, 10, 0, 4));
}

}  // namespace
}  // namespace corvanthel_vector::shapes
