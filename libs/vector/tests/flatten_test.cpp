#include "corvanthel_vector/flatten.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "flatten_parts.hpp"

namespace corvanthel_vector::flatten {
namespace {

using corvanthel_vector::Knot;
using corvanthel_vector::Subpath;

Subpath corners(std::initializer_list<Point> pts, bool closed) {
  Subpath s;
  s.closed = closed;
  for (Point p : pts) s.knots.push_back(Knot::corner(p));
  return s;
}

// One cubic from p0 to p3 with handles c1, c2.
Subpath cubic(Point p0, Point c1, Point c2, Point p3) {
  Subpath s;
  s.knots = {Knot{p0, p0, c1, false}, Knot{p3, c2, p3, false}};
  return s;
}

TEST(Flatten, StraightPaths) {
  struct Case {
    const char* what;
    Subpath sub;
    std::vector<Point> points;
    std::vector<bool> anchors;
  };
  const Case cases[] = {
      {"no knots", corners({}, true), {}, {}},
      {"one knot", corners({{3, 4}}, true), {{3, 4}}, {true}},
      {"closed triangle drops the repeated start",
       corners({{0, 0}, {10, 0}, {0, 10}}, true),
       {{0, 0}, {10, 0}, {0, 10}},
       {true, true, true}},
      {"control points on the anchors",
       cubic({0, 0}, {0, 0}, {10, 5}, {10, 5}),
       {{0, 0}, {10, 5}},
       {true, true}},
      {"control points inside the chord",
       cubic({0, 0}, {2, 1}, {8, 4}, {10, 5}),
       {{0, 0}, {10, 5}},
       {true, true}},
      {"zero-length segment adds nothing", corners({{1, 1}, {1, 1}}, false), {{1, 1}}, {true}},
  };
  for (const auto& c : cases) {
    const Polyline p = flatten_subpath(c.sub, 0.1);
    EXPECT_EQ(p.points, c.points) << c.what;
    EXPECT_EQ(p.is_anchor, c.anchors) << c.what;
    EXPECT_EQ(p.closed, c.sub.closed) << c.what;
  }
}

TEST(Flatten, ZeroLengthSegmentMarksPreviousPointAnAnchor) {
  // A curve, then a zero-length straight segment: the curve's end point is already an anchor,
  // and the dropped point keeps the flags unchanged.
  Subpath s = cubic({0, 0}, {0, 10}, {10, 10}, {10, 0});
  s.knots.push_back(Knot::corner({10, 0}));
  const Polyline p = flatten_subpath(s, 0.5);
  EXPECT_TRUE(p.is_anchor.back());
  EXPECT_EQ(p.points.back(), (Point{10, 0}));
}

TEST(Flatten, ChordLineBeyondEndsIsACurve) {
  // The control point lies on the chord's line at s = 1.5.
  const Polyline p = flatten_subpath(cubic({0, 0}, {15, 0}, {10, 0}, {10, 0}), 0.01);
  EXPECT_GT(p.points.size(), 2u);
  for (std::size_t i = 1; i + 1 < p.points.size(); ++i) EXPECT_FALSE(p.is_anchor[i]);
}

TEST(Flatten, LoopWithCoincidentEndsIsACurve) {
  const Polyline p = flatten_subpath(cubic({0, 0}, {10, -10}, {10, 10}, {0, 0}), 0.1);
  EXPECT_GT(p.points.size(), 3u);
}

TEST(Flatten, QuarterCircleCount) {
  const double k = 0.5522847498307935 * 100;
  const Polyline p = flatten_subpath(cubic({100, 0}, {100, k}, {k, 100}, {0, 100}), 0.01);
  ASSERT_EQ(p.points.size(), 60u);  // the start and 59 new points
  EXPECT_TRUE(p.is_anchor.back());
  EXPECT_EQ(p.points.back(), (Point{0, 100}));
  for (std::size_t i = 1; i < p.points.size(); ++i) {
    EXPECT_FALSE(p.is_anchor[i] && i + 1 < p.points.size());
    EXPECT_NEAR(std::hypot(p.points[i].x, p.points[i].y), 100.0, 0.03);
  }
}

TEST(Flatten, ToleranceFollowsControlPolygonLength) {
  // The same shape at three sizes: a 100-pixel control polygon at flatness 10 uses tol 0.1
  // (the 0.001 × length floor), so it gets as many points as at flatness 0.1.
  const Subpath big = cubic({0, 0}, {0, 50}, {50, 50}, {50, 0});  // control polygon 150
  EXPECT_EQ(flatten_subpath(big, 10).points.size(), flatten_subpath(big, 0.15).points.size());
  // A 0.05-pixel curve uses the 1e-4 floor: n = ceil(sqrt(0.75 M / 1e-4)).
  const Subpath tiny = cubic({0, 0}, {0, 0.02}, {0.01, 0.02}, {0.01, 0});
  const double m = std::max(std::hypot(0 - 0, 0 - 2 * 0.02 + 0.02), std::hypot(0 - 0.02 + 0.01, 0.02 - 0.0));
  const std::size_t n = static_cast<std::size_t>(std::ceil(std::sqrt(0.75 * m / 1e-4)));
  EXPECT_EQ(flatten_subpath(tiny, 5).points.size(), n + 1);
}

TEST(Flatten, NonFiniteSegmentsGiveOnePoint) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(flatten_subpath(cubic({0, 0}, {nan, 0}, {5, 5}, {10, 0}), 0.1).points.size(), 2u);
  EXPECT_EQ(flatten_subpath(cubic({0, 0}, {inf, 0}, {5, 5}, {10, 0}), 0.1).points.size(), 2u);
  // Also when a finite handle is far enough to ask for the most steps (the fuzzer's curve to an
  // end whose y is not a number).
  EXPECT_EQ(flatten_subpath(cubic({51.4, 51.4}, {51.4, 51.4}, {140.3, 1e125}, {51.4, nan}), 0.1)
                .points.size(),
            2u);
  EXPECT_EQ(flatten_subpath(cubic({0, 0}, {1e125, 3}, {5, 5}, {-inf, 0}), 0.1).points.size(), 2u);
  // Huge coordinates are capped per segment.
  EXPECT_EQ(flatten_subpath(cubic({0, 0}, {1e150, 1e150}, {-1e150, 1e150}, {10, 0}), 0.1).points.size(),
            65537u);
}

// The length of a polyline as a dash walk measures it (edges of 1e-12 or less count nothing),
// each chord counting the length it stands for.
double walked_length(const Polyline& line,
                     const std::vector<std::pair<std::size_t, double>>& chords = {}) {
  double total = 0;
  std::size_t next = 0;
  for (std::size_t i = 0; i + 1 < line.points.size(); ++i) {
    if (next < chords.size() && chords[next].first == i) {
      total += chords[next++].second;
      continue;
    }
    const double l = std::hypot(line.points[i + 1].x - line.points[i].x,
                                line.points[i + 1].y - line.points[i].y);
    if (l > 1e-12) total += l;
  }
  return total;
}

TEST(Flatten, StretchesLeftOutOfAStrokeKeepTheirLength) {
  // Curves that leave a box far behind: built for the box, a stroke's polyline has a chord over
  // each stretch that cannot be seen, and the length of the whole flattening between its ends,
  // so a dash pattern stands where it would on the whole polyline.
  const Subpath curves[] = {cubic({0, 0}, {5000, 3000}, {-4000, 6000}, {20, 0}),
                            cubic({10, 10}, {1e9, 10}, {10, 1e9}, {10, 30}),
                            cubic({-300, 5}, {0, 1e6}, {0, -1e6}, {300, 5})};
  const VisibleBox box{-10, -10, 30, 30};
  for (const Subpath& curve : curves) {
    std::size_t whole_budget = kMaxCurvePoints, budget = kMaxCurvePoints;
    const Polyline whole = flatten_subpath(curve, 0.1, whole_budget);
    std::vector<std::pair<std::size_t, double>> chords;
    const Polyline limited = flatten_subpath(curve, 0.1, budget, box, true, &chords);
    ASSERT_FALSE(chords.empty());
    EXPECT_LT(limited.points.size() * 4, whole.points.size());
    EXPECT_NEAR(walked_length(limited, chords), walked_length(whole), 1e-12 * walked_length(whole));
    // Without chords asked for, the polyline is the same.
    std::size_t again = kMaxCurvePoints;
    EXPECT_EQ(flatten_subpath(curve, 0.1, again, box, true), limited);
  }
}

}  // namespace
}  // namespace corvanthel_vector::flatten
