#include "corvanthel_vector/trace.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "corvanthel_vector/shapes.hpp"
#include "corvanthel_vector/vector.hpp"

namespace corvanthel_vector::trace {
namespace {

using corvanthel_vector::PathOp;

double shoelace(const Contour& c) {
  double s = 0;
  for (std::size_t i = 0; i < c.size(); ++i) {
    const Point a = c[i], b = c[(i + 1) % c.size()];
    s += a.x * b.y - b.x * a.y;
  }
  return s / 2;
}

// A binary mask of w × h with the given boxes set (x0, y0, x1, y1, value).
std::vector<float> boxes(int w, int h, std::initializer_list<std::array<int, 5>> list) {
  std::vector<float> m(static_cast<std::size_t>(w * h), 0.0f);
  for (const auto& b : list)
    for (int y = b[1]; y < b[3]; ++y)
      for (int x = b[0]; x < b[2]; ++x) m[static_cast<std::size_t>(y * w + x)] = static_cast<float>(b[4]);
  return m;
}

TEST(Contours, EmptyAndShortMasks) {
  EXPECT_TRUE(trace_mask(std::vector<float>(12, 0.4f), {0, 0, 4, 3}, 0, 1).subpaths.empty());
  EXPECT_TRUE(trace_mask({}, {0, 0, 0, 0}, 0, 1).subpaths.empty());
  EXPECT_TRUE(contours(std::vector<float>(5, 1.0f), {0, 0, 4, 3}, 0).empty());  // too few values
}

TEST(Contours, SinglePixel) {
  const auto cs = contours(boxes(3, 3, {{1, 1, 2, 2, 1}}), {10, 20, 13, 23}, 0);
  ASSERT_EQ(cs.size(), 1u);
  EXPECT_EQ(cs[0], (Contour{{11.5, 21.0}, {11.0, 21.5}, {11.5, 22.0}, {12.0, 21.5}}));
  EXPECT_LT(shoelace(cs[0]), 0);  // inside on the left with y down
}

TEST(Contours, OutsideValueOneRunsTheOtherWay) {
  const auto cs = contours(std::vector<float>(12, 0.0f), {0, 0, 4, 3}, 1);
  ASSERT_EQ(cs.size(), 1u);
  EXPECT_GT(shoelace(cs[0]), 0);
  for (const Point& p : cs[0]) {
    EXPECT_GE(p.x, 0.0);
    EXPECT_LE(p.x, 4.0);
  }
}

TEST(Contours, Saddles) {
  struct Case {
    float low;
    std::size_t count;
  };
  // TL = BR = 0.75; TR = BL = low. A mean of 0.5 joins the inside corners through the cell.
  for (const Case c : {Case{0.25f, 1}, Case{0.125f, 2}}) {
    const std::vector<float> m{0.75f, c.low, c.low, 0.75f};
    EXPECT_EQ(contours(m, {0, 0, 2, 2}, 0).size(), c.count) << c.low;
  }
}

TEST(Trace, RectangleWithHole) {
  const auto m = boxes(30, 20, {{4, 4, 24, 14, 1}, {10, 7, 14, 10, 0}});
  const Path p = trace_mask(m, {0, 0, 30, 20}, 0, 0.1);
  ASSERT_EQ(p.subpaths.size(), 2u);
  EXPECT_EQ(p.subpaths[0].op, PathOp::Combine);
  EXPECT_EQ(p.subpaths[1].op, PathOp::Exclude);
  EXPECT_EQ(p.fill_rule, corvanthel_vector::FillRule::NonZero);
  EXPECT_FALSE(p.inverted);
  int corners = 0;
  for (const auto& k : p.subpaths[0].knots) {
    EXPECT_TRUE(p.subpaths[0].closed);
    corners += !k.smooth;
  }
  EXPECT_EQ(corners, 4);
  // Rasterised back, the traced path gives the mask again, apart from the cut corners.
  const auto back = fill_rasterizer(p, 0.01).render({0, 0, 30, 20});
  double worst = 0;
  for (std::size_t i = 0; i < m.size(); ++i) worst = std::max(worst, double(std::abs(back[i] - m[i])));
  EXPECT_LE(worst, 0.2);
}

TEST(Trace, DiscRoundTripWithinTolerance) {
  // An anti-aliased disc, traced at tolerance 1 (error limit 0.5 px) and rasterised back.
  const Rect r{0, 0, 64, 64};
  const auto mask = fill_rasterizer(shapes::ellipse(12.3, 10.7, 40, 40), 0.01).render(r);
  const Path p = trace_mask(mask, r, 0, 1.0);
  ASSERT_EQ(p.subpaths.size(), 1u);
  for (const auto& k : p.subpaths[0].knots) EXPECT_TRUE(k.smooth);
  const auto back = fill_rasterizer(p, 0.01).render(r);
  double area_a = 0, area_b = 0;
  for (std::size_t i = 0; i < mask.size(); ++i) {
    area_a += mask[i];
    area_b += back[i];
    EXPECT_LE(std::abs(back[i] - mask[i]), 0.5 + 1e-6) << i;
  }
  EXPECT_NEAR(area_b, area_a, 0.01 * area_a);
}

TEST(Fit, GenerateAndMaxError) {
  // Points on a straight line: the fit puts the handles on the line, all errors are zero and
  // the reported index is the last interior point.
  const std::vector<Point> pts{{0, 0}, {1, 0}, {2, 0}, {3, 0}};
  const std::vector<double> u{0, 1.0 / 3, 2.0 / 3, 1};
  const Segment s = generate(pts, u, {1, 0}, {-1, 0});
  EXPECT_EQ(s[0], (Point{0, 0}));
  EXPECT_EQ(s[3], (Point{3, 0}));
  EXPECT_NEAR(s[1].y, 0, 1e-12);
  const auto [err, index] = max_error(pts, s, u);
  EXPECT_NEAR(err, 0, 1e-20);
  EXPECT_EQ(index, 2u);
  EXPECT_EQ(max_error(std::vector<Point>{{0, 0}, {1, 1}}, s, std::vector<double>{0, 1}),
            (std::pair<double, std::size_t>{0.0, 1}));
}

TEST(Fit, QuarterCircleWithinTheLimit) {
  std::vector<Point> pts;
  for (int i = 0; i <= 90; ++i) {
    const double a = i * std::numbers::pi / 180;
    pts.push_back({100 * std::cos(a), 100 * std::sin(a)});
  }
  std::vector<Segment> segs;
  fit_cubic(pts, {0, 1}, {1, 0}, 0.01, segs, 0);
  ASSERT_FALSE(segs.empty());
  EXPECT_EQ(segs.front()[0], pts.front());
  EXPECT_EQ(segs.back()[3], pts.back());
  for (std::size_t i = 1; i < segs.size(); ++i) EXPECT_EQ(segs[i][0], segs[i - 1][3]);
  // Every curve point stays within 0.1 px of the circle.
  for (const auto& s : segs)
    for (int k = 0; k <= 20; ++k) {
      const double t = k / 20.0, mt = 1 - t;
      const double x =
          mt * mt * mt * s[0].x + 3 * mt * mt * t * s[1].x + 3 * mt * t * t * s[2].x + t * t * t * s[3].x;
      const double y =
          mt * mt * mt * s[0].y + 3 * mt * mt * t * s[1].y + 3 * mt * t * t * s[2].y + t * t * t * s[3].y;
      EXPECT_NEAR(std::hypot(x, y), 100, 0.1);
    }
}

TEST(Fit, OpenStroke) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const auto s = fit_open(std::vector<Point>{{0, 0}, {0.1, 0.1}, {nan, 3}, {10, 0}, {10.2, 0}}, 0.1);
  ASSERT_TRUE(s);
  EXPECT_FALSE(s->closed);
  EXPECT_EQ(s->op, PathOp::Combine);
  ASSERT_EQ(s->knots.size(), 2u);
  EXPECT_EQ(s->knots[0].anchor, (Point{0, 0}));
  EXPECT_NEAR(s->knots[0].out_ctrl.x, 10.0 / 3, 1e-12);
  EXPECT_NEAR(s->knots[1].in_ctrl.x, 20.0 / 3, 1e-12);
  EXPECT_FALSE(s->knots[0].smooth);
  EXPECT_FALSE(s->knots[1].smooth);
  EXPECT_FALSE(fit_open(std::vector<Point>{{0, 0}, {0.2, 0}, {nan, nan}}, 1));
  // A wiggly stroke splits into several segments whose inner knots are smooth.
  std::vector<Point> wave;
  for (int i = 0; i <= 200; ++i) wave.push_back({double(i), 20 * std::sin(i / 10.0)});
  const auto w = fit_open(wave, 0.5);
  ASSERT_TRUE(w);
  ASSERT_GT(w->knots.size(), 2u);
  for (std::size_t i = 1; i + 1 < w->knots.size(); ++i) EXPECT_TRUE(w->knots[i].smooth);
}

}  // namespace
}  // namespace corvanthel_vector::trace
