// Paths whose curves reach far outside the rendered window (coordinates near 1e125) and end in
// a pile of coincident knots: found by fuzzing, they once took over a second to render a 48 x 48
// window. Their coverage is checked against the exact area; the time is the benchmark's concern.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "corvanthel_vector/vector.hpp"
#include "coverage_oracle.hpp"

namespace corvanthel_vector {
namespace {

using corvanthel_geom::Point;
using corvanthel_geom::Rect;
using corvanthel_vector::FillRule;
using corvanthel_vector::Knot;
using corvanthel_vector::Path;
using corvanthel_vector::PathOp;
using corvanthel_vector::Subpath;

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
    p.join = corvanthel_vector::LineJoin::Round;
    p.cap = corvanthel_vector::LineCap::Round;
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
  using corvanthel_vector::LineCap;
  using corvanthel_vector::LineJoin;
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
      {"butt dashes far wider than the windows", {31, 6}, 260, LineCap::Butt, LineJoin::Bevel, 4},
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

// A straight open path.
Path straight(Point a, Point b) {
  Subpath sub;
  sub.knots = {Knot::corner(a), Knot::corner(b)};
  Path p;
  p.subpaths.push_back(sub);
  return p;
}

double worst_difference(const std::vector<float>& a, const std::vector<double>& b) {
  double worst = 0;
  for (std::size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::abs(double(a[i]) - b[i]));
  return worst;
}

TEST(HostilePaths, PatternsTooFineToDrawKeepTheirPixelsWhenBuiltForAWindow) {
  // Drawn by their coverage, a closed subpath's stroke is flattened only where it can reach the
  // window, an open one's whole (its dashed stretch is measured along it): either way the window
  // sees the stroke built for the whole path.
  using corvanthel_vector::LineCap;
  const Path path = cubics();
  for (LineCap cap : {LineCap::Butt, LineCap::Square}) {
    stroke::StrokeParams p;
    p.width = 8;
    p.cap = cap;
    p.dashes = {0.002, 0.003};
    p.dash_offset = 0.4;
    ASSERT_TRUE(stroke::dash_coverage(p).has_value());
    const Rasterizer whole = stroke_rasterizer(path, p, 0.1);
    double covered = 0;
    for (const Rect& w :
         {Rect{200, 180, 260, 230}, Rect{-40, 100, 20, 160}, Rect{0, 0, 512, 512}}) {
      const auto a = whole.render(w), b = stroke_rasterizer(path, p, 0.1, w).render(w);
      double worst = 0;
      for (std::size_t i = 0; i < a.size(); ++i) {
        worst = std::max(worst, std::abs(double(a[i]) - double(b[i])));
        covered += a[i];
      }
      EXPECT_LE(worst, 2e-5) << int(cap) << " in " << w.x0 << "," << w.y0;
    }
    EXPECT_GT(covered, 100.0) << int(cap);
  }
}

TEST(HostilePaths, DashesFinerThanAPixelRenderTheirCoverage) {
  // The fuzzer's inputs: the line from (-22.5, 6) to (147.75, -30) with dashes of 2.97e-5 pixel
  // 42.75 wide (square caps: the 33-byte input), and dashes of 0.0025 pixel 1.5 wide. Once
  // millions of pieces, each is now the solid stroke of the dashed stretch scaled by what the
  // dashes cover. In the fuzz target's window that is checked against the exact area of the solid
  // stroke times the fraction, and where the caps close every gap, against the exact dashing of a
  // coarser pattern that looks the same (within 1/255).
  using corvanthel_vector::LineCap;
  const Path line = straight({-22.5, 6}, {147.75, -30});
  const Rect window{-8, -8, 40, 40};
  struct Case {
    const char* what;
    double width;
    LineCap cap;
    double fine, coarse;  // dash lengths; a coarse pattern only where its caps close the gaps
    double fraction;
  };
  const Case cases[] = {
      {"square caps", 42.75, LineCap::Square, 2.97e-5, 3, 1.0},
      {"round caps", 42.75, LineCap::Round, 2.97e-5, 0, 1.0},
      {"butt caps", 42.75, LineCap::Butt, 2.97e-5, 0, 0.5},
      {"thin, butt caps", 1.5, LineCap::Butt, 0.0025, 0, 0.5},
  };
  for (const auto& c : cases) {
    stroke::StrokeParams p;
    p.width = c.width;
    p.cap = c.cap;
    p.miter_limit = 3.75;
    p.dash_offset = -30;
    stroke::StrokeParams solid = p;
    p.dashes = {c.fine};
    ASSERT_TRUE(stroke::dash_coverage(p).has_value()) << c.what;
    EXPECT_NEAR(*stroke::dash_coverage(p), c.fraction, 1e-6) << c.what;
    const Rasterizer r = stroke_rasterizer(line, p, 0.1, window);
    EXPECT_LT(r.edge_count(), 100u) << c.what;
    const auto got = r.render(window);
    auto expected = oracle::coverage(oracle::stroke_scene(line, solid, 0.1), window);
    double covered = 0;
    for (double& v : expected) covered += v *= c.fraction;
    EXPECT_GT(covered, 10.0) << c.what;
    EXPECT_LE(worst_difference(got, expected), 1e-4) << c.what;
    if (c.coarse > 0) {
      stroke::StrokeParams coarse = p;
      coarse.dashes = {c.coarse};
      ASSERT_FALSE(stroke::dash_coverage(coarse).has_value()) << c.what;
      const auto exact = stroke_rasterizer(line, coarse, 0.1, window).render(window);
      EXPECT_LE(worst_difference(got, std::vector<double>(exact.begin(), exact.end())), 1.0 / 255)
          << c.what;
    }
  }
}

TEST(HostilePaths, PatternsEitherSideOfTheThresholdKeepTheirRules) {
  // One pattern shape scaled to a period just above a quarter of a pixel and just below it. Above,
  // every dash is drawn: along straight runs that cross the window the coverage is the exact
  // dashing's (each piece's area exact, within the rasteriser's 1/255). Below, the solid stroke
  // is drawn at the fraction the dashes cover, whatever the dashes would have drawn.
  using corvanthel_vector::LineCap;
  const Path paths[] = {straight({-5, 2.2}, {45, 13.9}), straight({3, -5}, {21, 46}),
                        straight({-5, 20.3}, {45, 20.3})};
  const std::vector<double> shapes[] = {{1, 1}, {1, 3}, {3, 1, 1, 2}, {0, 1}};
  struct Style {
    LineCap cap;
    double width;
  };
  const Style styles[] = {
      {LineCap::Butt, 1.5}, {LineCap::Butt, 6}, {LineCap::Square, 0.05}, {LineCap::Round, 0.05}};
  const Rect window{0, 0, 40, 40};
  for (const Path& path : paths)
    for (const auto& shape : shapes)
      for (const Style& style : styles) {
        // Square dots are axis-aligned squares when dashed exactly, turned with the path when not.
        if (style.cap == LineCap::Square && shape[0] == 0) continue;
        double period = 0;
        for (double d : shape) period += d;
        stroke::StrokeParams fine, coarse, solid;
        fine.width = coarse.width = solid.width = style.width;
        fine.cap = coarse.cap = solid.cap = style.cap;
        for (double d : shape) {
          fine.dashes.push_back(d * stroke::kFinestDashPeriod * 0.98 / period);
          coarse.dashes.push_back(d * stroke::kFinestDashPeriod * 1.02 / period);
        }
        const std::string what = "path " + std::to_string(&path - paths) + ", shape " +
                                 std::to_string(shape.size()) + "/" + std::to_string(shape[0]) +
                                 ", cap " + std::to_string(int(style.cap)) + ", width " +
                                 std::to_string(style.width);
        ASSERT_FALSE(stroke::dash_coverage(coarse).has_value()) << what;
        const auto exact = oracle::coverage(oracle::dash_scene(path, coarse, 0.1), window);
        const auto dashed = stroke_rasterizer(path, coarse, 0.1).render(window);
        EXPECT_LE(worst_difference(dashed, exact), 1.0 / 255) << what;

        const auto fraction = stroke::dash_coverage(fine);
        ASSERT_TRUE(fraction.has_value()) << what;
        auto scaled = oracle::coverage(oracle::stroke_scene(path, solid, 0.1), window);
        for (double& v : scaled) v = std::clamp(v, 0.0, 1.0) * *fraction;
        const auto averaged = stroke_rasterizer(path, fine, 0.1).render(window);
        EXPECT_LE(worst_difference(averaged, scaled), 1e-4) << what;
      }
}

TEST(HostilePaths, ButtDashesWithoutGapsAreOnePieceAcrossTheirCuts) {
  // Butt-capped dashes that meet across a gap of zero length inside an edge are outlined as one
  // dash: the same area as the dashes piece by piece (checked exactly), without a pair of edges
  // along every cut. Where a cut falls on a point of the line the dashes stay apart, so no join
  // is drawn there. The fan is a stroke wider than its curve's diameter: every dash crosses the
  // others near the centre.
  using corvanthel_vector::LineCap;
  using corvanthel_vector::LineJoin;
  Path fan;  // a half circle of radius 12 around (16, 20), from a cubic each quarter
  {
    constexpr double k = 0.5522847498 * 12;
    Subpath sub;
    Knot a = Knot::corner({4, 20}), b = Knot::corner({16, 8}), c = Knot::corner({28, 20});
    a.out_ctrl = {4, 20 - k};
    b.in_ctrl = {16 - k, 8};
    b.out_ctrl = {16 + k, 8};
    c.in_ctrl = {28, 20 - k};
    sub.knots = {a, b, c};
    fan.subpaths.push_back(sub);
  }
  Path square;  // closed, side 20: cuts every 2.5 pixels fall on its corners
  {
    Subpath sub;
    sub.closed = true;
    sub.knots = {Knot::corner({6, 6}), Knot::corner({26, 6}), Knot::corner({26, 26}),
                 Knot::corner({6, 26})};
    square.subpaths.push_back(sub);
  }
  const Path slanted = straight({-5, 2.2}, {45, 33.9});
  struct Case {
    const char* what;
    const Path* path;
    double width;
    std::vector<double> dashes;
    double offset;
    bool gapless;  // no gap longer than zero: the dashes join into runs
  };
  const Case cases[] = {
      {"fan, one dash and no gap", &fan, 40, {0.37, 0}, 0, true},
      {"fan, a zero gap and a real one", &fan, 40, {0.5, 0, 0.8, 1.5}, 0.3, false},
      {"thin fan", &fan, 3, {0.26, -2}, 0, true},
      {"square, cuts on the corners", &square, 6, {2.5, 0}, 0, true},
      {"square, cuts beside the corners", &square, 6, {2.5, 0}, 0.7, true},
      {"slanted line", &slanted, 9, {0.3, 0, 0, 0.4}, 0, false},
  };
  const Rect window{-4, -4, 36, 36};
  for (const auto& c : cases) {
    stroke::StrokeParams p;
    p.width = c.width;
    p.cap = LineCap::Butt;
    p.join = LineJoin::Miter;
    p.dashes = c.dashes;
    p.dash_offset = c.offset;
    ASSERT_FALSE(stroke::dash_coverage(p).has_value()) << c.what;
    const oracle::Scene exact = oracle::dash_scene(*c.path, p, 0.1);
    std::size_t exact_edges = 0;
    for (const auto& poly : exact.parts[0].polygons) exact_edges += poly.size();
    const Rasterizer r = stroke_rasterizer(*c.path, p, 0.1);
    if (c.gapless) {
      EXPECT_LT(r.edge_count() * 2, exact_edges) << c.what;
    }
    expect_exact(c.what, r, exact, window);
    expect_exact(std::string(c.what) + ", limited to the window",
                 stroke_rasterizer(*c.path, p, 0.1, window), exact, window);
  }
}

TEST(HostilePaths, AWideStrokeOfTinyDashesWithoutGapsCoversItsWindow) {
  // The fuzzer's input: a closed curve, a one-knot subpath, an open polyline through the window
  // and a closed curve out to y = 1e125, stroked 132 pixels wide with butt caps in dashes of
  // 0.129 pixel and gaps of zero. Dash by dash, thousands of them fan out around the curve's
  // bends and cross one another all over the window; as runs of dashes they are a few ribbons.
  using corvanthel_vector::LineCap;
  using corvanthel_vector::LineJoin;
  auto knot = [](Point a, Point in, Point out) { return Knot{a, in, out, false}; };
  auto corner = [](double x, double y) { return Knot::corner({x, y}); };
  Path path;
  path.fill_rule = FillRule::EvenOdd;
  Subpath curve;
  curve.closed = true;
  curve.op = PathOp::Intersect;
  curve.knots = {
      corner(9.19921875, -29.25), corner(-29.14453125, 135.10546875),
      knot({-29.9609375, -21.50390625}, {-29.9609375, -21.50390625}, {6.92578125, 147.8046875}),
      knot({147.9140625, -22.3828125}, {-21.5625, 37.63671875},
           {1.5390625, 0x1.f6f6f59e30a10p+759})};
  Subpath dot;
  dot.knots = {corner(36.81640625, 108.953125)};
  Subpath polyline;
  polyline.op = PathOp::Intersect;
  polyline.knots = {corner(127.47265625, 9.203125), corner(9.203125, 9.203125),
                    corner(9.203125, 9.00390625), corner(-30, -30)};
  Subpath far;
  far.closed = true;
  far.op = PathOp::Exclude;
  far.knots = {corner(9.203125, 9.203125),
               knot({9.203125, 9.9375}, {140.2890625, 0x1.30a0af059e30ap+415}, {9.203125, 9.9375}),
               corner(132.84375, 132.84375), corner(132.84375, 132.84375)};
  path.subpaths = {curve, dot, polyline, far, Subpath{}};
  stroke::StrokeParams p;
  p.width = 132.0390625;
  p.miter_limit = 5.217662913124781e+120;
  p.cap = LineCap::Butt;
  p.join = LineJoin::Miter;
  p.dashes = {0.12890625, -15.93359375};
  p.dash_offset = -30;
  const Rect window{-8, -8, 40, 40};
  const Rasterizer r = stroke_rasterizer(path, p, 0.1, window);
  EXPECT_LT(r.edge_count(), 200u);
  for (float v : r.render(window)) ASSERT_EQ(v, 1.0f);
  // The exact dashes of the polyline alone already cover the whole window.
  Path alone;
  alone.subpaths = {polyline};
  for (double v : oracle::coverage(oracle::dash_scene(alone, p, 0.1), window))
    ASSERT_GE(v, 1 - 1e-9);
}

TEST(HostilePaths, SolidStrokesBuiltForAWindowFlattenOnlyWhatReachesIt) {
  // An undashed stroke built for a window flattens a curve finely only where its pieces can
  // reach the window. The fuzzer's far curve, and a cusp just outside windows (the unlimited
  // miters inside a curve spike out of its turn, far past the curve): inside each window the
  // coverage is that of the whole stroke.
  using corvanthel_vector::LineCap;
  using corvanthel_vector::LineJoin;
  // A cubic with a cusp at (75, 112.5), two thirds along it (not where halving it would cut).
  Path cusp;
  {
    Subpath sub;
    Knot a = Knot::corner({0, 0});
    a.out_ctrl = {112.5, 112.5};
    Knot b = Knot::corner({84.375, 84.375});
    b.in_ctrl = {56.25, 140.625};
    sub.knots = {a, b};
    cusp.subpaths.push_back(sub);
  }
  struct Case {
    const char* what;
    Path path;
    std::vector<Rect> windows;
  };
  const Case cases[] = {
      {"far curve",
       far_curve(1.0069048974032175e+125, 0, FillRule::NonZero),
       {{124, 124, 172, 172}, {-8, -8, 40, 40}, {140, 60, 200, 120}}},
      {"cusp",
       cusp,
       {{60, 130, 90, 170}, {40, 125, 110, 200}, {100, 100, 140, 140}, {0, 0, 48, 48}}},
  };
  for (const auto& c : cases)
    for (double width : {1.5, 6.0, 20.0})
      for (LineJoin join : {LineJoin::Miter, LineJoin::Round}) {
        stroke::StrokeParams p;
        p.width = width;
        p.join = join;
        p.cap = LineCap::Square;
        const Rasterizer whole = stroke_rasterizer(c.path, p, 0.1);
        for (const Rect& w : c.windows) {
          const Rasterizer limited = stroke_rasterizer(c.path, p, 0.1, w);
          EXPECT_LE(limited.edge_count(), whole.edge_count()) << c.what;
          const auto a = whole.render(w), b = limited.render(w);
          double worst = 0;
          for (std::size_t i = 0; i < a.size(); ++i)
            worst = std::max(worst, std::abs(double(a[i]) - double(b[i])));
          EXPECT_LE(worst, 2e-5) << c.what << ", width " << width << " in " << w.x0 << "," << w.y0;
        }
      }
  // Dashes too fine to draw along the far curve: the solid stroke of the dashed stretch is only
  // stroked where it can reach the window, with the same coverage there.
  for (LineCap cap : {LineCap::Butt, LineCap::Square, LineCap::Round}) {
    stroke::StrokeParams fine;
    fine.width = 12;
    fine.cap = cap;
    fine.join = LineJoin::Round;
    fine.dashes = {0.001, 0.002};
    fine.dash_offset = 0.0005;
    const Path far = far_curve(1.0069048974032175e+125, 0, FillRule::NonZero);
    const Rect w{124, 124, 172, 172};
    const Rasterizer whole = stroke_rasterizer(far, fine, 0.1),
                     limited = stroke_rasterizer(far, fine, 0.1, w);
    EXPECT_LT(limited.edge_count() * 100, whole.edge_count());
    const auto a = whole.render(w), b = limited.render(w);
    double worst = 0, sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
      worst = std::max(worst, std::abs(double(a[i]) - double(b[i])));
      sum += a[i];
    }
    EXPECT_LE(worst, 2e-5) << int(cap);
    EXPECT_GT(sum, 10.0) << int(cap);
  }
  // The far curve's flattened points beyond the window are left out.
  stroke::StrokeParams p;
  p.width = 12;
  const Path far = far_curve(1.0069048974032175e+125, 0, FillRule::NonZero);
  EXPECT_LT(stroke_rasterizer(far, p, 0.1, Rect{124, 124, 172, 172}).edge_count() * 100,
            stroke_rasterizer(far, p, 0.1).edge_count());
}

TEST(HostilePaths, APieceCoveringTheWindowStandsForTheWholeStroke) {
  // The fuzzer's input: round-capped dots 5e120 apart along the far curve, 1e125 wide. Each dot's
  // circle covers the window, and there are some 20,000 of them; the outline built for the window
  // is the first one's cover of it, a box, and the window is covered.
  using corvanthel_vector::LineCap;
  using corvanthel_vector::LineJoin;
  const Rect window{-8, -8, 40, 40};
  stroke::StrokeParams dots;
  dots.width = 1.05446e+125;
  dots.cap = LineCap::Round;
  dots.join = LineJoin::Round;
  dots.dashes = {0, 5.1645e+120};
  const Rasterizer r = stroke_rasterizer(far_curve(1.0069048974032175e+125, 0, FillRule::NonZero), dots, 0.1, window);
  EXPECT_LE(r.edge_count(), 4u);
  for (float v : r.render(window)) ASSERT_EQ(v, 1.0f);

  // Strokes one of whose pieces (a ribbon, a cap) covers the window, and strokes that
  // cover it only together: built for the window, the same coverage there as built whole.
  struct Case {
    const char* what;
    Path path;
    double width;
    LineCap cap;
    LineJoin join;
    std::vector<double> dashes;
    bool one_piece;  // some single piece covers the window
  };
  Path corner;
  {
    Subpath sub;
    sub.knots = {Knot::corner({-60, 20}), Knot::corner({16, 20}), Knot::corner({16, 90})};
    corner.subpaths.push_back(sub);
  }
  const Case cases[] = {
      {"wide ribbon", straight({-200, 10}, {250, 30}), 120, LineCap::Butt, LineJoin::Miter, {}, true},
      {"round caps of short dashes", straight({-50, 16}, {90, 16}), 110, LineCap::Round, LineJoin::Miter, {0.5, 3}, true},
      {"round cap ending in the window", straight({-60, 20}, {16, 20}), 100, LineCap::Round, LineJoin::Miter, {}, true},
      {"two ribbons each half over the window", corner, 40, LineCap::Butt, LineJoin::Miter, {}, false},
      {"dashes that cover it together", straight({-50, 16}, {90, 16}), 70, LineCap::Butt, LineJoin::Miter, {0.5, 0.2}, false},
  };
  for (const auto& c : cases) {
    stroke::StrokeParams p;
    p.width = c.width;
    p.cap = c.cap;
    p.join = c.join;
    p.dashes = c.dashes;
    const Rasterizer limited = stroke_rasterizer(c.path, p, 0.1, window);
    const auto a = stroke_rasterizer(c.path, p, 0.1).render(window), b = limited.render(window);
    EXPECT_LE(worst_difference(b, std::vector<double>(a.begin(), a.end())), 2e-5) << c.what;
    if (c.one_piece) {
      EXPECT_LE(limited.edge_count(), 4u) << c.what;
    } else {
      EXPECT_GT(limited.edge_count(), 4u) << c.what;
    }
  }
}

// A path that goes round the same outline many times (the fuzzer repeats its knots a hundred
// thousand times): its coincident edges are one edge crossed that many times, so the winding,
// and with it the exact coverage, is that of the winding number times the outline.
TEST(HostilePaths, RetracedOutlinesCoverWhatTheirWindingSays) {
  Subpath once;
  Knot a = Knot::corner({2.25, 3.5});
  a.out_ctrl = {30, -6};
  once.knots = {a, Knot::corner({21.5, 19.75}), Knot::corner({4, 22.5})};
  const Rect window{0, 0, 24, 24};
  for (FillRule rule : {FillRule::NonZero, FillRule::EvenOdd}) {
    Path single;
    single.subpaths = {once};
    single.fill_rule = rule;
    const Rasterizer one = fill_rasterizer(single, 0.05);
    const auto exact = oracle::coverage(oracle::fill_scene(single, 0.05), window);
    for (int times : {2, 3, 500}) {
      Path many = single;
      many.subpaths[0].knots.clear();
      for (int i = 0; i < times; ++i)
        many.subpaths[0].knots.insert(many.subpaths[0].knots.end(), once.knots.begin(), once.knots.end());
      const Rasterizer r = fill_rasterizer(many, 0.05);
      // Every edge of the retraced path lies on an edge of the single outline, each once.
      EXPECT_EQ(r.edge_count(), one.edge_count()) << times;
      const bool empty = rule == FillRule::EvenOdd && times % 2 == 0;
      std::vector<double> expected = exact;
      if (empty) std::fill(expected.begin(), expected.end(), 0.0);
      EXPECT_LE(worst_difference(r.render(window), expected), 0x1.0p-17 + 2e-5)
          << int(rule) << " x" << times;
    }
  }
}

// Outlines piled up until their edges cross millions of times in a few rows: with a work limit
// the render stops with std::length_error; a limit it stays within changes no value.
TEST(HostilePaths, LimitedWorkStopsCoverageOfPiledUpOutlines) {
  // Thin quads turned a little from one another about the window's centre: each crosses all.
  const auto spokes = oracle::spokes(600, {12, 12}, 20, 0.01);
  Rasterizer piled;
  piled.add_component(spokes, PathOp::Combine, FillRule::NonZero);
  const Rect window{0, 0, 24, 24};
  const auto free = piled.render(window);
  Rasterizer generous = piled;
  generous.limit_work(std::uint64_t(1) << 40, 0);
  EXPECT_EQ(generous.render(window), free);
  Rasterizer tight = piled;
  tight.limit_work(10000, 16);
  EXPECT_THROW((void)tight.render(window), std::length_error);
  // A plain outline stays far within the same limit.
  Rasterizer square;
  square.add_component({{{2.5, 2.5}, {20, 3}, {19.5, 21}, {3, 20}}}, PathOp::Combine, FillRule::NonZero);
  square.limit_work(10000, 16);
  EXPECT_NO_THROW((void)square.render(window));
}

// A stroke 133 pixels wide with butt dashes of 0.15 pixel, along a curve and straight runs that
// cross the window: its rows hold thousands of crossings, and past their budget they are drawn
// run by run. Shapes are drawn within the work limit; this one stays far within it and must be
// drawn (the rows found past their budget cost no sweep up to the budget first), with the values
// drawn without a limit: four of its rows, which come out the same drawn alone.
TEST(HostilePaths, AFanOfWideFineDashesIsDrawnWithinTheShapeWorkLimit) {
  auto knot = [](Point anchor, Point in, Point out, bool smooth = false) {
    Knot k = Knot::corner(anchor);
    k.in_ctrl = in;
    k.out_ctrl = out;
    k.smooth = smooth;
    return k;
  };
  Path path;
  path.fill_rule = FillRule::EvenOdd;
  Subpath curve;
  curve.op = PathOp::Join;
  curve.knots = {Knot::corner({-0.75, -15.93359375}),
                 knot({-30, 110.75}, {-30, 110.75}, {110.75, -29.9296875}),
                 Knot::corner({110.625, 31.46484375}), Knot::corner({-30, 0}),
                 knot({-30, -29.875}, {-22.5, -29.5390625}, {-29.84375, -29.0859375})};
  Subpath runs;
  runs.op = PathOp::Exclude;
  runs.knots = {knot({146.4140625, 146.4140625}, {146.4140625, 146.4140625}, {146.4140625, 17.25}),
                Knot::corner({-28.5, 44.44140625}),
                Knot::corner({-29.00390625, -22.3828125}),
                Knot::corner({37.625, -29.83984375}),
                Knot::corner({-30, 36.7890625}),
                knot({-29.0625, 140.2890625}, {1e79, 140.2890625}, {-9, -30}, true)};
  path.subpaths = {curve, runs};
  stroke::StrokeParams p;
  p.width = 132.84375;
  p.miter_limit = 2.34375;
  p.dashes = {0.15234375};
  p.dash_offset = -0.5859375;
  const Rect window{-8, -8, 40, 40};
  const Rasterizer free = stroke_rasterizer(path, p, 0.1, window);
  Rasterizer limited = free;
  limited.limit_work(raster::kShapeWorkFloor, raster::kShapeWorkPerPixel);
  std::vector<float> drawn;
  EXPECT_NO_THROW(drawn = limited.render(window));
  ASSERT_EQ(drawn.size(), 48u * 48u);
  const std::vector<float> rows(drawn.begin() + 20 * 48, drawn.begin() + 24 * 48);
  EXPECT_EQ(rows, free.render(Rect{-8, 12, 40, 16}));
}

// Dashes along a straight segment 2.6e16 pixels long that ends in the window: there a position
// along the segment moves in steps of 4, and the pattern's entries (0.13 of a dash and gaps of 0)
// are each below half of one, so stepping by them never gets further along. The walk of such a
// stretch would take every step it is allowed (hundreds of millions, seconds even without the
// sanitizers) and draw nothing; it is refused as an outline too large to hold, at once. Where the
// same pattern's steps move the position, a segment as long stays dashed as before: the same
// pattern and window, with the segment starting 40 pixels to the left, are drawn.
TEST(HostilePaths, DashesBelowThePrecisionOfTheirPositionsAreRefused) {
  const auto stroke_of = [](double start_x) {
    Subpath sub;
    sub.knots = {Knot::corner({start_x, 10}), Knot::corner({20, 10})};
    Path path;
    path.subpaths = {sub};
    stroke::StrokeParams params;
    params.width = 12;
    params.cap = LineCap::Butt;
    params.dashes = {0.12890625, -15.93359375, -30};
    return stroke_rasterizer(path, params, 0.1, Rect{-8, -8, 40, 40});
  };
  EXPECT_THROW((void)stroke_of(-2.6180119e16), std::length_error);
  const auto near = stroke_of(-40).render(Rect{-8, -8, 40, 40});
  // The dashes cover half of each period of 0.258 pixels: half of every pixel of the stroke's
  // rows right of x = -8 and left of x = 20.
  EXPECT_NEAR(near[std::size_t(10 + 8) * 48 + 10], 0.5f, 0.02f);
}

}  // namespace
}  // namespace corvanthel_vector
