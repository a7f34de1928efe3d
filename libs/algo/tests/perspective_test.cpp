// Perspective warp planes: straightening and corner linking against the stated cases, the unit
// square's map against OpenCV, and the point map continuous across a shared edge.
#include "corvanthel_algo/perspective.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <opencv2/imgproc.hpp>

namespace perspective_test {
namespace {

using corvanthel_algo::Homography;
using corvanthel_geom::Point;
using namespace corvanthel_algo::perspective;

Plane pw_plane(std::array<Point, 4> src, std::array<Point, 4> dst) { return {src, dst}; }

// Horizontal mode gives both ends of a near-level edge their mean y: the top edge from (0, 0) to
// (100, 10) goes to y 5, and the bottom one, with y 110 and 100, to 105. Vertical does the same
// with x, so the right edge's 100 and 110 become 105 while the left edge is already upright. Auto
// applies both.
TEST(PerspectivePlanes, StraightenCases) {
  const std::array<Point, 4> layout{{{0, 0}, {100, 0}, {100, 100}, {0, 100}}};
  const std::array<Point, 4> warped{{{0, 0}, {100, 10}, {110, 110}, {0, 100}}};
  const struct {
    Straighten mode;
    std::array<Point, 4> want;
  } cases[] = {
      {Straighten::Horizontal, {{{0, 5}, {100, 5}, {110, 105}, {0, 105}}}},
      {Straighten::Vertical, {{{0, 0}, {105, 10}, {105, 110}, {0, 100}}}},
      {Straighten::Auto, {{{0, 5}, {105, 5}, {105, 105}, {0, 105}}}},
  };
  for (const auto& c : cases) {
    std::vector<Plane> planes{pw_plane(layout, warped)};
    straighten(planes, c.mode);
    EXPECT_EQ(planes[0].dst, c.want) << int(c.mode);
    // Only the warped corners may move; the layout corners stay as they were.
    EXPECT_EQ(planes[0].src, layout);
  }
  // An edge at exactly 45° is levelled.
  std::vector<Plane> diagonal{pw_plane(layout, {{{0, 0}, {10, 10}, {110, 110}, {0, 100}}})};
  // The edge from corner 1 to corner 2, (10, 10) to (110, 110), is at 45° as well and shares
  // corner 1 with the first. The exact comparison below holds only if levelling that second edge
  // does not pull corner 1 off the y it shares with corner 0.
  straighten(diagonal, Straighten::Auto);
  EXPECT_EQ(diagonal[0].dst[0].y, diagonal[0].dst[1].y);
  const struct {
    const char* text;
    std::optional<Straighten> mode;
  } names[] = {{"LEVEL", Straighten::Horizontal}, {"h", Straighten::Horizontal}, {"V", Straighten::Vertical},
               {"Both", Straighten::Auto},        {"auto", Straighten::Auto},      {"", std::nullopt},
               {"diagonal", std::nullopt}};
  // Names are matched in upper, lower or mixed case, and an unknown word yields no mode instead of
  // a default one.
  for (const auto& n : names) EXPECT_EQ(parse_straighten(n.text), n.mode) << n.text;
}

TEST(PerspectivePlanes, LinkedCornersCompareWithTheFirstMember) {
  const Point a{10, 10};
  // Corner 1 is 0.4 px from corner 0 and joins its group. Corner 2 is 0.4 px from corner 1 but 0.8
  // px from corner 0, the group's first member, so it starts a new group; a chain of close corners
  // therefore cannot grow without limit. The warped corners are all equal here, so three groups
  // also show that layout positions decide.
  std::vector<Plane> planes{pw_plane({{a, {a.x + 0.4, a.y}, {a.x + 0.8, a.y}, {50, 50}}}, {})};
  const auto groups = linked_corners(planes);
  ASSERT_EQ(groups.size(), 3u);
  EXPECT_EQ(groups[0], (CornerGroup{{0, 0}, {0, 1}}));
  EXPECT_EQ(groups[1], (CornerGroup{{0, 2}}));
  // Side by side with touching corners 0.4 px apart: unified and neighbours both ways.
  std::vector<Plane> pair{pw_plane({{{0, 0}, {50, 0}, {50, 40}, {0, 40}}}, {{{0, 0}, {50, 0}, {50, 40}, {0, 40}}}),
                          pw_plane({{{50.4, 0}, {100, 0}, {100, 40}, {50.4, 40}}},
                                   {{{50.4, 0}, {100, 0}, {100, 40}, {50.4, 40}}})};
  // Linked corners move to their mean, (50 + 50.4) / 2 = 50.2, so both planes hold exactly the
  // same point before the map is built.
  unify(pair);
  EXPECT_EQ(pair[0].src[1], pair[1].src[0]);
  EXPECT_EQ(pair[0].src[1], (Point{50.2, 0}));
  const auto map = PerspectiveMap::create(pair);
  ASSERT_TRUE(map);
  // Neighbour i lies across the edge from corner i to the next one: edge 1 is the right side of
  // the first plane, edge 3 the left side of the second.
  EXPECT_EQ(map->planes()[0].neighbours[1], std::optional<std::size_t>(1));
  EXPECT_EQ(map->planes()[1].neighbours[3], std::optional<std::size_t>(0));
  EXPECT_FALSE(map->planes()[0].neighbours[0]);
  // Collinear layout corners make no map, nor does an empty list.
  EXPECT_FALSE(PerspectiveMap::create({pw_plane({{{0, 0}, {10, 0}, {20, 0}, {30, 0}}}, {{{0, 0}, {1, 0}, {1, 1}, {0, 1}}})}));
  EXPECT_FALSE(PerspectiveMap::create({}));
}

TEST(PerspectiveMapping, UnitSquareMapEqualsOpenCv) {
  const std::array<Point, 4> quads[] = {{{{3, 4}, {120, 10}, {140, 95}, {-7, 80}}},
                                        {{{0, 0}, {100, 0}, {100, 100}, {0, 100}}},
                                        {{{10, 10}, {60, 20}, {55, 70}, {12, 50}}}};
  for (const auto& q : quads) {
    const auto h = Homography::rect_to_quad(0, 0, 1, 1, {q[0].x, q[0].y, q[1].x, q[1].y, q[2].x, q[2].y, q[3].x, q[3].y});
    ASSERT_TRUE(h);
    // The corner order must match that of the quads: (0, 0) goes to q[0], (1, 0) to q[1], and so
    // on around.
    const cv::Point2f src[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    const cv::Point2f dst[4] = {{float(q[0].x), float(q[0].y)}, {float(q[1].x), float(q[1].y)},
                                {float(q[2].x), float(q[2].y)}, {float(q[3].x), float(q[3].y)}};
    const cv::Mat m = cv::getPerspectiveTransform(src, dst, cv::DECOMP_LU);
    for (double u : {0.0, 0.3, 1.0})
      for (double v : {0.0, 0.6, 1.0}) {
        // The projective divisor; OpenCV's matrix yields homogeneous coordinates, so both sums
        // below are divided by it before they are compared.
        const double w = m.at<double>(2, 0) * u + m.at<double>(2, 1) * v + m.at<double>(2, 2);
        const Point got = h->map({u, v});
        EXPECT_NEAR(got.x, (m.at<double>(0, 0) * u + m.at<double>(0, 1) * v + m.at<double>(0, 2)) / w, 1e-4);
        EXPECT_NEAR(got.y, (m.at<double>(1, 0) * u + m.at<double>(1, 1) * v + m.at<double>(1, 2)) / w, 1e-4);
      }
  }
}

TEST(PerspectiveMapping, IdentityAndAGaplessSharedEdge) {
  const std::array<Point, 4> left{{{0, 0}, {50, 0}, {50, 40}, {0, 40}}};
  const std::array<Point, 4> right{{{50, 0}, {100, 0}, {100, 40}, {50, 40}}};
  const auto still = PerspectiveMap::create({pw_plane(left, left)});
  ASSERT_TRUE(still);
  // The last two points lie outside the plane, so the identity has to hold beyond its edges too.
  for (const Point p : {Point{10, 10}, Point{49.5, 39}, Point{-20, 70}, Point{300, -5}}) {
    const Point q = still->map(p);
    EXPECT_NEAR(q.x, p.x, 1e-9);
    EXPECT_NEAR(q.y, p.y, 1e-9);
  }
  // Two linked planes warped differently: both sides of the shared edge land on one curve.
  const auto map = PerspectiveMap::create({pw_plane(left, {{{0, 5}, {45, -3}, {58, 47}, {2, 38}}}),
                                           pw_plane(right, {{{47, 0}, {105, 8}, {95, 45}, {55, 44}}})});
  ASSERT_TRUE(map);
  for (double y = 0; y <= 40; y += 2.5) {
    // The offsets put the two samples on opposite sides of x = 50, so each falls in a different
    // plane. The given warps disagree there, (45, -3) against (47, 0) at the top, and unify is not
    // called, so the map itself has to reconcile them.
    const Point a = map->map({50 - 1e-10, y});
    const Point b = map->map({50 + 1e-10, y});
    EXPECT_LT(std::hypot(a.x - b.x, a.y - b.y), 1e-6) << y;
    // Exactly on the edge, either plane's view gives the same point.
    const Point on = map->map({50, y});
    EXPECT_LT(std::hypot(on.x - a.x, on.y - a.y), 1e-6) << y;
  }
  EXPECT_TRUE(planes_change_nothing({pw_plane(left, left)}));
  auto nudged = left;
  nudged[2].x += 0.5e-9;
  EXPECT_TRUE(planes_change_nothing({pw_plane(left, nudged)}));
  // The nudges add up to 2e-9, which counts as a change, while 0.5e-9 alone did not.
  nudged[2].x += 1.5e-9;
  EXPECT_FALSE(planes_change_nothing({pw_plane(left, nudged)}));
}

}  // namespace
}  // namespace perspective_test
