#include "corvanthel_vector/stroke.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <optional>
#include <stdexcept>

#include "corvanthel_vector/vector.hpp"
#include "stroke_parts.hpp"

namespace corvanthel_vector::stroke {
namespace {

Polyline line(std::vector<Point> pts, bool closed = false, std::vector<bool> anchors = {}) {
  Polyline p;
  p.points = std::move(pts);
  p.is_anchor = anchors.empty() ? std::vector<bool>(p.points.size(), true) : std::move(anchors);
  p.closed = closed;
  return p;
}

StrokeParams params(double width, LineCap cap = LineCap::Butt, LineJoin join = LineJoin::Miter,
                    double limit = 4) {
  StrokeParams s;
  s.width = width;
  s.cap = cap;
  s.join = join;
  s.miter_limit = limit;
  return s;
}

double area(const Polygon& p) {
  double s = 0;
  for (std::size_t i = 0; i < p.size(); ++i) {
    const Point a = p[i], b = p[(i + 1) % p.size()];
    s += a.x * b.y - b.x * a.y;
  }
  return s / 2;
}

double dist(Point a, Point b) { return std::hypot(a.x - b.x, a.y - b.y); }

TEST(Stroke, DegenerateWidthsGiveNothing) {
  for (double w :
       {0.0, -2.0, std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()})
    EXPECT_TRUE(stroke_polygons({line({{0, 0}, {10, 0}})}, params(w), 0.1).empty()) << w;
  EXPECT_TRUE(stroke_polygons({}, params(2), 0.1).empty());
}

TEST(Stroke, Caps) {
  struct Case {
    LineCap cap;
    std::size_t pieces;
    double area;
  };
  const Case cases[] = {
      {LineCap::Butt, 1, 20.0},
      {LineCap::Square, 3, 24.0},
      {LineCap::Round, 3, 20.0 + 2 * std::numbers::pi},  // arc polygons keep the circle's area
  };
  for (const auto& c : cases) {
    const Outline out = stroke_polygons({line({{0, 0}, {10, 0}})}, params(2, c.cap), 0.01);
    ASSERT_EQ(out.size(), c.pieces) << name(c.cap);
    EXPECT_EQ(out[0], (Polygon{{0, -1}, {10, -1}, {10, 1}, {0, 1}}));
    double sum = 0;
    for (const auto& p : out) {
      EXPECT_GT(area(p), 0) << name(c.cap);
      sum += area(p);
    }
    EXPECT_NEAR(sum, c.area, 1e-9) << name(c.cap);
  }
  // Square caps extend each end by half the width.
  const Outline sq = stroke_polygons({line({{0, 0}, {10, 0}})}, params(2, LineCap::Square), 0.01);
  EXPECT_EQ(sq[1], (Polygon{{0, 1}, {-1, 1}, {-1, -1}, {0, -1}}));
  EXPECT_EQ(sq[2], (Polygon{{10, -1}, {11, -1}, {11, 1}, {10, 1}}));
}

TEST(Stroke, MiterJoinsAndLimit) {
  const Polyline square = line({{0, 0}, {10, 0}, {10, 10}, {0, 10}}, true);
  const Outline miter = stroke_polygons({square}, params(2, LineCap::Butt, LineJoin::Miter, 4), 0.01);
  ASSERT_EQ(miter.size(), 8u);
  int quads = 0;
  for (const auto& p : miter) {
    if (p.size() != 4 || std::abs(area(p) - 20) < 1e-9) continue;  // ribbons are 10 × 2
    ++quads;
    // Corner, p1, tip, p2: a unit square whose tip lies hw·√2 from the corner.
    EXPECT_NEAR(area(p), 1.0, 1e-9);
    EXPECT_NEAR(dist(p[0], p[2]), std::sqrt(2.0), 1e-9);
  }
  EXPECT_EQ(quads, 4);
  const Outline bevel = stroke_polygons({square}, params(2, LineCap::Butt, LineJoin::Miter, 1.4), 0.01);
  ASSERT_EQ(bevel.size(), 8u);
  int triangles = 0;
  for (const auto& p : bevel) triangles += p.size() == 3 && std::abs(area(p) - 0.5) < 1e-9;
  EXPECT_EQ(triangles, 4);
  // The tip of a right-angle miter lies hw·√2 from the corner: covered area of the closed
  // square stroke is the 12 × 12 outer square minus the 8 × 8 hole.
  corvanthel_vector::Path path;
  corvanthel_vector::Subpath sub;
  sub.closed = true;
  for (Point p : square.points) sub.knots.push_back(corvanthel_vector::Knot::corner(p));
  path.subpaths.push_back(sub);
  const auto cov = stroke_rasterizer(path, params(2), 0.01).render({-2, -2, 13, 13});
  double total = 0;
  for (float f : cov) total += f;
  EXPECT_NEAR(total, 144.0 - 64.0, 1e-4);
}

TEST(Stroke, TurnsAtAnchorsAndInsideCurves) {
  // A 20° turn: a join at an anchor; inside a curve the ribbon runs on when hw·tan 10° is
  // below half the shorter edge.
  const double a = 20 * std::numbers::pi / 180;
  auto turn = [&](double edge, bool anchor, double width, LineJoin join = LineJoin::Miter) {
    const Polyline l = line({{0, 0}, {edge, 0}, {edge + edge * std::cos(a), edge * std::sin(a)}}, false,
                            {true, anchor, true});
    return stroke_polygons({l}, params(width, LineCap::Butt, join), 0.01);
  };
  EXPECT_EQ(turn(10, true, 2).size(), 3u);   // two ribbons and the join
  EXPECT_EQ(turn(10, false, 2).size(), 1u);  // one ribbon
  // hw·tan 10° = 10 × 0.176 = 1.76 > 0.5 × 2: a join, drawn as a miter even though the limit
  // would not allow it at an anchor.
  const Outline wide = turn(2, false, 20);
  ASSERT_EQ(wide.size(), 3u);
  EXPECT_EQ(wide[1].size(), 4u);
  // A 30° turn inside a curve is always a join.
  const double b = 30 * std::numbers::pi / 180;
  const Polyline l30 =
      line({{0, 0}, {10, 0}, {10 + 10 * std::cos(b), 10 * std::sin(b)}}, false, {true, false, true});
  EXPECT_EQ(stroke_polygons({l30}, params(0.1), 0.01).size(), 3u);
}

TEST(Stroke, DoublingBackDrawsAHalfCircleAhead) {
  const Outline out =
      stroke_polygons({line({{0, 0}, {10, 0}, {0, 0}})}, params(2, LineCap::Butt, LineJoin::Round), 0.01);
  ASSERT_EQ(out.size(), 3u);
  const Polygon& join = out[1];
  double max_x = -1e9;
  for (Point p : join) max_x = std::max(max_x, p.x);
  EXPECT_GT(max_x, 10.9);  // bulges ahead of the turning point, in the incoming direction
  EXPECT_NEAR(area(join), std::numbers::pi / 2, 0.01);
}

TEST(Stroke, ClosedTwoPointsStrokeAsOpen) {
  const Outline out = stroke_polygons({line({{0, 0}, {10, 0}}, true)}, params(2, LineCap::Square), 0.01);
  EXPECT_EQ(out.size(), 3u);  // ribbon plus two caps, no join
}

std::vector<std::pair<double, double>> spans(const std::vector<Polyline>& dashes) {
  std::vector<std::pair<double, double>> out;
  for (const auto& d : dashes) out.push_back({d.points.front().x, d.points.back().x});
  return out;
}

TEST(Dash, Phases) {
  using Spans = std::vector<std::pair<double, double>>;
  struct Case {
    std::vector<double> pattern;
    double offset;
    Spans expected;
  };
  const Case cases[] = {
      {{10, 5}, 0, {{0, 10}, {15, 25}, {30, 40}}},
      {{10, 5}, 12, {{3, 13}, {18, 28}, {33, 40}}},
      {{10, 5}, -3, {{3, 13}, {18, 28}, {33, 40}}},
      {{10}, 0, {{0, 10}, {20, 30}}},
      {{10, -4, 5}, 0, {{0, 10}, {10, 15}, {25, 25}, {30, 40}}},  // -4 counts as 0; odd length repeats
  };
  for (const auto& c : cases) {
    const auto d = dash_polyline(line({{0, 0}, {40, 0}}), c.pattern, c.offset);
    const Spans got = spans(d);
    ASSERT_EQ(got.size(), c.expected.size()) << c.offset;
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_NEAR(got[i].first, c.expected[i].first, 1e-9) << c.offset;
      EXPECT_NEAR(got[i].second, c.expected[i].second, 1e-9) << c.offset;
    }
    for (const auto& p : d) {
      EXPECT_FALSE(p.closed);
      EXPECT_TRUE(p.is_anchor.front());
      EXPECT_TRUE(p.is_anchor.back());
    }
  }
}

TEST(Dash, EmptyPatternsStrokeUndashed) {
  const Polyline l = line({{0, 0}, {40, 0}});
  for (std::vector<double> pattern :
       {std::vector<double>{}, {0, 0}, {-1, 3e-10}, {-30, 6.3e-260, -30}, {1e308, 1e308}}) {
    const auto d = dash_polyline(l, pattern, 0);
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0], l);
    // Such a stroke is built as an undashed one (flattened only where it can be seen).
    EXPECT_FALSE(cuts_dashes(pattern));
  }
  for (std::vector<double> pattern : {std::vector<double>{1, 0}, {0, 1}, {std::nan(""), 1}, {2e-9}})
    EXPECT_TRUE(cuts_dashes(pattern)) << pattern[0];
  StrokeParams p = params(2);
  p.dashes = {0, 0};
  EXPECT_EQ(stroke_polygons({l}, p, 0.01).size(), 1u);
}

TEST(Dash, ZeroDashesMakeDots) {
  StrokeParams p = params(2, LineCap::Round);
  p.dashes = {0, 6};
  const Outline out = stroke_polygons({line({{0, 0}, {30, 0}})}, p, 0.01);
  // Dots at 0, 6, 12, 18 and 24; the dash that would open at the very end has one point only.
  ASSERT_EQ(out.size(), 5u);
  for (std::size_t i = 0; i < out.size(); ++i) {
    double cx = 0;
    for (Point q : out[i]) cx += q.x;
    EXPECT_NEAR(cx / out[i].size(), 6.0 * i, 1e-9);
    EXPECT_NEAR(area(out[i]), std::numbers::pi, 1e-9);
  }
  p.cap = LineCap::Butt;
  EXPECT_TRUE(stroke_polygons({line({{0, 0}, {30, 0}})}, p, 0.01).empty());
  p.cap = LineCap::Square;
  EXPECT_EQ(stroke_polygons({line({{0, 0}, {30, 0}})}, p, 0.01)[0],
            (Polygon{{-1, -1}, {1, -1}, {1, 1}, {-1, 1}}));
}

TEST(Dash, EachPolylineRestartsAndClosedLinesDashTheirClosingEdge) {
  StrokeParams p = params(2);
  p.dashes = {10, 5};
  p.dash_offset = 12;
  const Outline two = stroke_polygons({line({{0, 0}, {40, 0}}), line({{0, 5}, {40, 5}})}, p, 0.01);
  ASSERT_EQ(two.size(), 6u);
  EXPECT_NEAR(two[0][0].x, 3, 1e-9);
  EXPECT_NEAR(two[3][0].x, 3, 1e-9);
  // A closed 10 × 10 square, dashes of 15 and 5: the third dash runs over the last corner into
  // the closing edge.
  const auto d = dash_polyline(line({{0, 0}, {10, 0}, {10, 10}, {0, 10}}, true), {15, 5}, 0);
  ASSERT_EQ(d.size(), 2u);
  EXPECT_EQ(d[1].points.front(), (Point{10, 10}));
  EXPECT_EQ(d[1].points.back(), (Point{0, 5}));
}

TEST(Dash, EachPolylineHasItsOwnStepBudgetAndALongerWalkIsRefused) {
  // Unit dashes: a 20-pixel line takes about 20 steps, a 40-pixel one 40. With 30 steps per
  // polyline the short lines are dashed whole however many lines came before; the long one would
  // need more, and the outline is refused rather than cut short.
  StrokeParams p = params(0.5);
  p.dashes = {1, 1};
  const StrokeLimits limits{30, kMaxOutlineVertices, std::nullopt};
  const Polyline a = line({{0, 0}, {20, 0}}), b = line({{0, 5}, {20, 5}}),
                 c = line({{0, 10}, {20, 10}});
  const Outline out = stroke_polygons({a, b, c}, p, 0.1, limits);
  ASSERT_EQ(out.size(), 30u);
  double last_x = 0;
  for (const Point& q : out.back()) last_x = std::max(last_x, q.x);
  EXPECT_DOUBLE_EQ(last_x, 19.0);
  EXPECT_THROW((void)stroke_polygons({a, b, line({{0, 10}, {40, 10}})}, p, 0.1, limits),
               std::length_error);
}

TEST(Dash, PatternsTooFineToDrawCoverTheirFraction) {
  // The fraction of a run the dashes cover, for patterns drawn by their coverage (a period below
  // a quarter of a pixel, or caps closing every gap under more than 8 capped dashes), and none for
  // patterns dashed exactly. Round caps are checked against a sum over the stroke's width.
  auto round_fraction = [](const std::vector<double>& pattern, double hw) {
    double total = 0;
    for (double d : pattern) total += d;
    const int n = 400000;
    double sum = 0;
    for (int i = 0; i < n; ++i) {
      const double y = (i + 0.5) / n * hw, reach = std::sqrt(hw * hw - y * y);
      double open = 0;
      for (std::size_t k = 1; k < pattern.size(); k += 2)
        open += std::max(pattern[k] - 2 * reach, 0.0);
      sum += (total - open) / total;
    }
    return sum / n;
  };
  struct Case {
    const char* what;
    std::vector<double> dashes;
    double width;
    LineCap cap;
    std::optional<double> fraction;
  };
  const Case cases[] = {
      {"thin butt dashes", {0.0025}, 1.5, LineCap::Butt, 0.5},
      {"a quarter", {0.001, 0.003}, 1.5, LineCap::Butt, 0.25},
      {"two dashes a period", {0.001, 0.002, 0.003, 0.001}, 2, LineCap::Butt, 4 / 7.0},
      {"wide square caps", {2.97e-5}, 42.75, LineCap::Square, 1.0},
      {"square caps short of the gaps", {0.001, 0.005}, 0.002, LineCap::Square, 0.5},
      {"round dots", {0, 0.005}, 0.001, LineCap::Round, round_fraction({0, 0.005}, 0.0005)},
      {"round caps closing part of the gap",
       {0.001, 0.003},
       0.004,
       LineCap::Round,
       round_fraction({0.001, 0.003}, 0.002)},
      {"round caps over many dashes",
       {0.004, 0.004},
       1,
       LineCap::Round,
       round_fraction({0.004, 0.004}, 0.5)},
      {"square caps over many dashes", {0.2, 0.2}, 42.75, LineCap::Square, 1.0},
      {"just below the period, butt", {0.0624, 0.1874}, 1, LineCap::Butt, 0.0624 / 0.2498},
      {"round caps leaving deep scallops below the period",
       {0.004, 0.1},
       1,
       LineCap::Round,
       round_fraction({0.004, 0.1}, 0.5)},
      {"at the period, butt", {0.125, 0.125}, 1, LineCap::Butt, std::nullopt},
      {"just above the period, butt", {0.126, 0.126}, 1, LineCap::Butt, std::nullopt},
      {"square caps over few dashes", {3, 3}, 42.75, LineCap::Square, std::nullopt},
      {"round caps leaving deep scallops", {0.04, 1}, 1, LineCap::Round, std::nullopt},
      {"coarse", {10, 5}, 2, LineCap::Butt, std::nullopt},
      {"no dash above zero", {0, 0}, 2, LineCap::Butt, std::nullopt},
      {"pattern of at most 1e-9", {3e-10}, 2, LineCap::Butt, std::nullopt},
  };
  for (const auto& c : cases) {
    StrokeParams p = params(c.width, c.cap);
    p.dashes = c.dashes;
    const auto got = dash_coverage(p);
    ASSERT_EQ(got.has_value(), c.fraction.has_value()) << c.what;
    if (got) {
      EXPECT_NEAR(*got, *c.fraction, 1e-5) << c.what;
    }
  }
}

TEST(Dash, PatternsTooFineToDrawOutlineTheDashedStretchSolid) {
  // Dashes of 0.001 and gaps of 0.003 starting 0.0015 into the pattern: the first dash starts
  // at 0.0025, and the 10-pixel line ends 0.0005 into a gap, so the last dash ends at 9.9995.
  StrokeParams p = params(2);
  p.dashes = {0.001, 0.003};
  p.dash_offset = 0.0015;
  const Outline out = stroke_polygons({line({{0, 0}, {10, 0}})}, p, 0.01);
  ASSERT_EQ(out.size(), 1u);
  ASSERT_EQ(out[0].size(), 4u);
  double lo = INFINITY, hi = -INFINITY;
  for (Point q : out[0]) lo = std::min(lo, q.x), hi = std::max(hi, q.x);
  EXPECT_NEAR(lo, 0.0025, 1e-9);
  EXPECT_NEAR(hi, 9.9995, 1e-9);
  EXPECT_NEAR(area(out[0]), 2 * (9.9995 - 0.0025), 1e-9);
  // A line shorter than the first gap holds no dash; a closed line is stroked round whole.
  EXPECT_TRUE(stroke_polygons({line({{0, 0}, {0.002, 0}})}, p, 0.01).empty());
  const Outline ring = stroke_polygons({line({{0, 0}, {10, 0}, {10, 10}, {0, 10}}, true)}, p, 0.01);
  EXPECT_EQ(ring.size(), 8u);  // four ribbons and four joins, no caps
}

TEST(Dash, StrokesAcrossTheLargestCanvasAreWhole) {
  // The diagonal of a 300,000-pixel square canvas in dashes of 0.2 pixels: more than a million
  // dashes, every one of them stroked up to the far corner.
  StrokeParams p = params(0.5);
  p.dashes = {0.2, 0.2};
  const double side = 300000;
  const Outline out = stroke_polygons({line({{0, 0}, {side, side}})}, p, 0.1);
  const double length = side * std::sqrt(2.0);
  EXPECT_EQ(out.size(), static_cast<std::size_t>(std::ceil(length / 0.4)));
  double far = 0;
  for (const auto& pt : out.back()) far = std::max(far, pt.x);
  EXPECT_GT(far, side - 0.2);
}

TEST(Dash, PatternRemainderIsTheExactRemainder) {
  // Against std::fmod, bit for bit: periods of every size, lengths from below the period to the
  // largest doubles (where the remainder takes the powers of two), the edge cases passed through.
  std::uint64_t state = 99;
  auto next = [&] {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return state >> 11;
  };
  const double periods[] = {27.609375, 0.12890625, 0.3,   1e-300,
                            3e-310,    7.0,        1e200, 0x1.fffffffffffffp-1};
  for (double period : periods) {
    PatternRemainder remainder(period);
    for (int i = 0; i < 4000; ++i) {
      const double mantissa = 1 + double(next() % (std::uint64_t(1) << 52)) * 0x1.0p-52;
      const double x = std::ldexp(mantissa, int(next() % 2100) - 1074);
      ASSERT_EQ(std::bit_cast<std::uint64_t>(remainder.of(x)),
                std::bit_cast<std::uint64_t>(std::fmod(x, period)))
          << x << " mod " << period;
    }
    for (double x :
         {0.0, -0.0, -5.5, 1e125, std::numeric_limits<double>::max(), double(INFINITY),
          std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::denorm_min()}) {
      const double want = std::fmod(x, period), got = remainder.of(x);
      if (std::isnan(want))
        EXPECT_TRUE(std::isnan(got));
      else
        EXPECT_EQ(std::bit_cast<std::uint64_t>(got), std::bit_cast<std::uint64_t>(want))
            << x << " mod " << period;
    }
  }
}

TEST(Dash, OutlinePastTheVertexLimitIsRefused) {
  StrokeParams p = params(0.5);
  p.dashes = {1, 1};
  const std::vector<Polyline> lines{line({{0, 0}, {600, 0}})};
  EXPECT_THROW((void)stroke_polygons(lines, p, 0.1, StrokeLimits{kDashSteps, 1000, std::nullopt}), std::length_error);
  EXPECT_EQ(stroke_polygons(lines, p, 0.1, StrokeLimits{kDashSteps, 1200, std::nullopt}).size(), 300u);
}

TEST(Dash, HugeCoordinatesStopAtTheBudget) {
  const auto d = dash_polyline(line({{0, 0}, {1e300, 0}}), {1e-6, 1e-6}, 0);
  EXPECT_LE(d.size(), 5'000'001u);
}

}  // namespace
}  // namespace corvanthel_vector::stroke
