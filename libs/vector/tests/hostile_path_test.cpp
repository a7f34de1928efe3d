// Paths whose curves reach far outside the rendered window (coordinates near 1e125) and end in
// a pile of coincident knots: found by fuzzing, they once took over a second to render a 48 x 48
// window. Their coverage is checked against the exact area; the time is the benchmark's concern.
#include <gtest/gtest.h>

#include <string>

#include "corvanthel_vector/vector.hpp"
#include "coverage_oracle.hpp"

namespace corvanthel_vector {
namespace {

using corvanthel_doc::vector::FillRule;
using corvanthel_doc::vector::Knot;
using corvanthel_doc::vector::Path;
using corvanthel_doc::vector::PathOp;
using corvanthel_doc::vector::Subpath;
using corvanthel_geom::Point;
using corvanthel_geom::Rect;

// The fuzzer's path: a cubic from near the window to x = `far_x` at height `far_y`, a straight
// segment back to (-30, -30), and seven more knots there; open, so its fill closes it straight.
Path far_curve(double far_x, double far_y, FillRule rule) {
  Subpath sub;
  sub.op = PathOp::Exclude;  // the first subpath's operation is not used
  Knot first = Knot::corner({148.67578125, 147.7890625});
  first.out_ctrl = {-7.3828125, -22.3828125};
  sub.knots.push_back(first);
  sub.knots.push_back(Knot::corner({far_x, far_y}));
  for (int i = 0; i < 7; ++i) sub.knots.push_back(Knot::corner({-30, -30}));
  Path p;
  p.subpaths = {sub, Subpath{}, Subpath{}};
  p.fill_rule = rule;
  return p;
}

void expect_exact(const std::string& what, const Rasterizer& r, const oracle::Scene& scene, const Rect& rect,
                  double least_area = 10.0) {
  const auto got = r.render(rect);
  const auto exact = oracle::coverage(scene, rect);
  ASSERT_EQ(got.size(), exact.size());
  double worst = 0, covered = 0;
  for (std::size_t i = 0; i < got.size(); ++i) {
    worst = std::max(worst, std::abs(double(got[i]) - std::clamp(exact[i], 0.0, 1.0)));
    covered += exact[i];
  }
  EXPECT_LE(worst, 0x1.0p-17 + 2e-5) << what;
  EXPECT_GT(covered, least_area) << what;
}

TEST(HostilePaths, FarCurvesFillTheirExactArea) {
  struct Case {
    const char* what;
    double far_x, far_y;
    FillRule rule;
    Rect window;
  };
  const Case cases[] = {
      // The two fuzzer inputs, in the fuzz target's window and flatness.
      {"far end on the top row", 1.0069048974032175e+125, 0, FillRule::NonZero, {-8, -8, 40, 40}},
      {"far end a little lower", 1.006904897403228e+125, 2.44921875, FillRule::NonZero, {-8, -8, 40, 40}},
      // Variants: even-odd, the far end left of the window, a window beside the curve's start.
      {"even-odd", 1.0069048974032175e+125, 0, FillRule::EvenOdd, {-8, -8, 40, 40}},
      {"far end to the left", -1.0069048974032175e+125, 0, FillRule::NonZero, {-8, -8, 40, 40}},
      {"window near the start", 1.0069048974032175e+125, 0, FillRule::NonZero, {120, 100, 168, 160}},
  };
  for (const auto& c : cases) {
    const Path path = far_curve(c.far_x, c.far_y, c.rule);
    const auto scene = oracle::fill_scene(path, 0.05);
    expect_exact(c.what, fill_rasterizer(path, 0.05), scene, c.window);
    // Built for the window, the far stretches of the curve become chords.
    const Rasterizer limited = fill_rasterizer(path, 0.05, c.window);
    EXPECT_LT(limited.edge_count(), 1000u) << c.what;
    expect_exact(std::string(c.what) + ", limited to the window", limited, scene, c.window);
  }
}

TEST(HostilePaths, FarCurvesStrokeTheirExactArea) {
  // The fuzzer's stroke has width -30, which draws nothing; wider strokes draw the outline of
  // the curve's start, its round cap and the first flattened segment, which leaves for x = 7e115.
  const Path path = far_curve(1.0069048974032175e+125, 0, FillRule::NonZero);
  stroke::StrokeParams none;
  none.width = -30;
  for (float v : stroke_rasterizer(path, none, 0.1).render({-8, -8, 40, 40})) ASSERT_EQ(v, 0.0f);

  for (double width : {1.5, 12.0}) {
    stroke::StrokeParams p;
    p.width = width;
    p.join = corvanthel_doc::vector::LineJoin::Round;
    p.cap = corvanthel_doc::vector::LineCap::Round;
    expect_exact("stroke " + std::to_string(width), stroke_rasterizer(path, p, 0.1), oracle::stroke_scene(path, p, 0.1),
                 {124, 124, 172, 172}, 1.0);
  }
}

// Random cubics across a 512-pixel square.
Path cubics() {
  std::uint64_t state = 7;
  auto next = [&] {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return 30 + static_cast<double>(state >> 11) * 0x1.0p-53 * 450;
  };
  Subpath sub;
  Knot k = Knot::corner({256, 256});
  for (int i = 0; i < 40; ++i) {
    k.out_ctrl = {next(), next()};
    sub.knots.push_back(k);
    const Point p{next(), next()};
    k = Knot{p, {next(), next()}, p, false};
  }
  sub.knots.push_back(k);
  Path path;
  path.subpaths.push_back(sub);
  Subpath closed = sub;
  closed.closed = true;
  for (auto& kn : closed.knots) kn.anchor.x += 7, kn.in_ctrl.x += 7, kn.out_ctrl.x += 7;
  path.subpaths.push_back(closed);
  return path;
}

TEST(HostilePaths, RasterisersLimitedToAWindowKeepItsPixels) {
  // A fill or stroke built for one window leaves out what cannot reach it (and cuts dashes only
  // there); inside the window its coverage is that of the whole path.
  using corvanthel_doc::vector::LineCap;
  using corvanthel_doc::vector::LineJoin;
  struct Case {
    const char* what;
    std::vector<double> dashes;
    double width;
    LineCap cap;
    LineJoin join;
    double miter_limit;
  };
  const Case cases[] = {
      {"solid, miter", {}, 8, LineCap::Butt, LineJoin::Miter, 4},
      {"dashes, miter", {24, 12}, 8, LineCap::Butt, LineJoin::Miter, 10},
      {"dashes, square caps", {5, 9, 1, 3}, 5, LineCap::Square, LineJoin::Bevel, 4},
      {"dots", {0, 6}, 4, LineCap::Round, LineJoin::Round, 4},
      {"long dashes, wide", {90, 7}, 30, LineCap::Round, LineJoin::Miter, 1},
  };
  const Rect windows[] = {{0, 0, 512, 512}, {200, 180, 260, 230}, {-40, 100, 20, 160}, {470, 0, 520, 60}};
  const Path path = cubics();
  for (const auto& c : cases) {
    stroke::StrokeParams p;
    p.dashes = c.dashes;
    p.dash_offset = 3.5;
    p.width = c.width;
    p.cap = c.cap;
    p.join = c.join;
    p.miter_limit = c.miter_limit;
    const Rasterizer whole = stroke_rasterizer(path, p, 0.1);
    const Rasterizer interior = fill_rasterizer(path, 0.1);
    for (const Rect& w : windows) {
      const auto fa = interior.render(w), fb = fill_rasterizer(path, 0.1, w).render(w);
      for (std::size_t i = 0; i < fa.size(); ++i) ASSERT_NEAR(fa[i], fb[i], 2e-5) << "fill in " << w.x0 << "," << w.y0;
      const Rasterizer limited = stroke_rasterizer(path, p, 0.1, w);
      EXPECT_LE(limited.edge_count(), whole.edge_count()) << c.what;
      const auto a = whole.render(w), b = limited.render(w);
      double worst = 0;
      for (std::size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::abs(double(a[i]) - double(b[i])));
      EXPECT_LE(worst, 2e-5) << c.what << " in " << w.x0 << "," << w.y0;
    }
  }
}

}  // namespace
}  // namespace corvanthel_vector
