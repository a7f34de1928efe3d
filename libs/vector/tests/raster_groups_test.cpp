// Rows whose edges fall into groups apart in x are swept group by group, edges outside the
// rectangle only count their winding, and dense crossings are swept in one pass. Whatever path a
// row takes, its coverage must be the exact area (computed independently in coverage_oracle.cpp)
// up to f32 rounding.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>

#include "corvanthel_vector/shapes.hpp"
#include "corvanthel_vector/vector.hpp"
#include "coverage_oracle.hpp"
#include "raster_sweep.hpp"

namespace corvanthel_vector::raster {
namespace {

using corvanthel_vector::Knot;
using corvanthel_vector::Path;
using corvanthel_vector::Subpath;

struct Rng {
  std::uint64_t state;
  double uniform() {
    std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return static_cast<double>((z ^ (z >> 31)) >> 11) * 0x1.0p-53;
  }
};

// A star winding twice around its centre, the spikes of the two turns crossing.
Path star(FillRule rule) {
  Path p;
  Subpath sub;
  sub.closed = true;
  const int n = 1000;
  for (int i = 0; i < n; ++i) {
    const double a = 2 * std::numbers::pi * (2.0 * i + (i >= n / 2 ? 1.0 : 0.0)) / n + 0.001;
    const double r = i % 2 == 0 ? 250 : 110;
    sub.knots.push_back(Knot::corner({256 + r * std::cos(a), 256 + r * std::sin(a)}));
  }
  p.subpaths.push_back(sub);
  p.fill_rule = rule;
  return p;
}

// Overlapping ellipses; with `ops` the subpaths cycle through every path operation.
Path ellipses(bool ops, bool inverted, FillRule rule) {
  Path p;
  Rng rng{42};
  const PathOp cycle[] = {PathOp::Combine, PathOp::Subtract, PathOp::Exclude, PathOp::Join, PathOp::Combine};
  for (int i = 0; i < 120; ++i) {
    const double w = 4 + rng.uniform() * 60, h = 4 + rng.uniform() * 60;
    const double x = rng.uniform() * (512 - w) - 20, y = rng.uniform() * (512 - h);
    Subpath sub = shapes::ellipse(x, y, w, h).subpaths[0];
    if (ops) sub.op = cycle[i % 5];
    p.subpaths.push_back(sub);
  }
  if (ops) {
    Subpath big = shapes::ellipse(10, 30, 480, 420).subpaths[0];
    big.op = PathOp::Intersect;
    p.subpaths.push_back(big);
  }
  p.inverted = inverted;
  p.fill_rule = rule;
  return p;
}

Path cubics() {
  Path p;
  Rng rng{7};
  Subpath sub;
  auto rnd = [&] { return corvanthel_geom::Point{30 + rng.uniform() * 450, 30 + rng.uniform() * 450}; };
  Knot k = Knot::corner({256, 256});
  for (int i = 0; i < 40; ++i) {
    k.out_ctrl = rnd();
    sub.knots.push_back(k);
    const auto next = rnd();
    k = Knot{next, rnd(), next, false};
  }
  sub.knots.push_back(k);
  p.subpaths.push_back(sub);
  return p;
}

// Teeth of a comb: their flat bottoms end inside rows, joining groups apart in x by horizontal
// segments, so the winding left of a group changes part way down a row.
std::vector<Point> comb() {
  std::vector<Point> pts{{2.5, 3.25}};
  for (int i = 0; i < 12; ++i) {
    const double x = 5 + 40 * i;
    pts.push_back({x, 3.25});
    pts.push_back({x + 3.3, 60.6 + i * 0.37});
    pts.push_back({x + 27.1, 60.6 + i * 0.37});
    pts.push_back({x + 30.2, 3.25});
  }
  pts.push_back({500.5, 3.25});
  pts.push_back({500.5, 1.75});
  pts.push_back({2.5, 1.75});
  return pts;
}

// Thin strips of random slope that all cross one another within a few pixel rows around y = 0.
std::vector<std::vector<Point>> crossing_strips(int count, std::uint64_t seed) {
  Rng rng{seed};
  std::vector<std::vector<Point>> strips;
  for (int i = 0; i < count; ++i) {
    const double x = rng.uniform() * 20 - 10, slope = rng.uniform() * 2 - 1,
                 w = 0.05 + rng.uniform() * 0.4;
    strips.push_back({{x - 60 * slope, -60},
                      {x + 60 * slope, 60},
                      {x + w + 60 * slope, 60},
                      {x + w - 60 * slope, -60}});
  }
  return strips;
}

// The dashes of a stroke outlined one by one, as one component: patterns finer than the stroker
// draws dash by dash still give the rows of these tests their many small pieces.
Rasterizer dash_pieces(const Path& path, const stroke::StrokeParams& params) {
  Rasterizer r(false);
  r.add_component(oracle::dash_scene(path, params, 0.1).parts[0].polygons, PathOp::Combine,
                  FillRule::NonZero);
  return r;
}

// Sub-pixel dashes along a line from (-24, 5) to (24, -5).
Path sloped_line() {
  Path line;
  Subpath sub;
  sub.knots = {Knot::corner({-24, 5}), Knot::corner({24, -5})};
  line.subpaths.push_back(sub);
  return line;
}

// Differences from the exact area: the worst over pixels where neither value was snapped to 0 or
// 1, and the worst over the others (the output snaps within 2^-17 of 0 and 1).
struct Error {
  double worst = 0, worst_snapped = 0;
  void add(float got, double exact) {
    const double d = std::abs(double(got) - exact);
    if (got == 0 || got == 1)
      worst_snapped = std::max(worst_snapped, d);
    else
      worst = std::max(worst, d);
  }
};

void expect_exact(const std::string& name, const Rasterizer& r, const oracle::Scene& scene, const Rect& rect,
                  bool nonempty = true, double tolerance = 2e-5) {
  const auto got = r.render_serial(rect);
  const auto exact = oracle::coverage(scene, rect);
  ASSERT_EQ(got.size(), exact.size());
  Error e;
  double covered = 0;
  for (std::size_t i = 0; i < got.size(); ++i) {
    e.add(got[i], std::clamp(exact[i], 0.0, 1.0));
    covered += exact[i];
  }
  EXPECT_LE(e.worst, tolerance) << name << " at " << rect.x0 << "," << rect.y0;
  EXPECT_LE(e.worst_snapped, 0x1.0p-17 + tolerance) << name << " at " << rect.x0 << "," << rect.y0;
  if (nonempty) {
    EXPECT_GT(covered, 1.0) << name;  // the window shows part of the scene
  }
}

TEST(RasterGroups, MatchTheExactArea) {
  stroke::StrokeParams dashed;
  dashed.width = 8;
  dashed.dashes = {24, 12};
  dashed.join = stroke::LineJoin::Miter;
  stroke::StrokeParams solid = dashed;
  solid.dashes.clear();
  solid.join = stroke::LineJoin::Round;

  struct Case {
    std::string name;
    Rasterizer r;
    oracle::Scene scene;
  };
  std::vector<Case> cases;
  auto fill = [&](std::string name, const Path& p) {
    cases.push_back({std::move(name), fill_rasterizer(p, 0.1), oracle::fill_scene(p, 0.1)});
  };
  fill("star non-zero", star(FillRule::NonZero));
  fill("star even-odd", star(FillRule::EvenOdd));
  fill("ellipses", ellipses(false, false, FillRule::NonZero));
  fill("ellipses, even-odd", ellipses(false, false, FillRule::EvenOdd));
  fill("ellipses, every operation", ellipses(true, false, FillRule::EvenOdd));
  fill("ellipses, every operation, inverted", ellipses(true, true, FillRule::NonZero));
  cases.push_back({"dashed stroke", stroke_rasterizer(cubics(), dashed, 0.1), oracle::stroke_scene(cubics(), dashed, 0.1)});
  cases.push_back({"solid stroke", stroke_rasterizer(cubics(), solid, 0.1), oracle::stroke_scene(cubics(), solid, 0.1)});
  const std::vector<Point> band{{100, 20.5}, {300, 20.5}, {300, 40.2}, {100, 40.2}};
  Rasterizer teeth(true);
  teeth.add_component({comb()}, PathOp::Combine, FillRule::NonZero);
  teeth.add_component({band}, PathOp::Exclude, FillRule::NonZero);
  cases.push_back({"comb", std::move(teeth),
                   {{{{comb()}, PathOp::Combine, FillRule::NonZero}, {{band}, PathOp::Exclude, FillRule::NonZero}},
                    true}});

  // The whole scene, a window cut through its middle, and one whose sides cut many edges.
  const Rect rects[] = {{0, 0, 512, 512}, {37, 5, 300, 90}, {201, 180, 233, 300}};
  for (const auto& c : cases)
    for (const Rect& rect : rects) expect_exact(c.name, c.r, c.scene, rect, rect.x0 == 0);
}

// Pieces that take turns down a row (one ends where the next starts) are drawn as one chain
// each, and the winding they leave passes to the groups right of them. In row 5 one edge ends at
// (10, 5.5) and another starts there: a pass-through corner (the steps cancel), or two polygons
// touching there with opposite directions (the steps add up), each reaching the point along a
// horizontal edge. A frame round everything, either way about, makes the winding right of them
// 0 or 2 where a wrong step would leave it at the other; a rectangle on the right reads it.
TEST(RasterGroups, PiecesTakingTurnsDownARowPassOnTheirWinding) {
  using Polygon = std::vector<Point>;
  const Polygon right{{30, 2}, {40, 2}, {40, 10}, {30, 10}};
  struct Case {
    std::string name;
    std::vector<Polygon> polygons;
  };
  const Case cases[] = {
      {"a corner on the way down", {{{0, 0}, {10, 5.5}, {4, 11}, {-5, 11}}}},
      {"touching, opposite directions",
       {{{0, 0}, {10, 5.5}, {20, 5.5}, {20, 0}}, {{0, 11}, {10, 5.5}, {25, 5.5}, {25, 11}}}},
      {"touching, reversed",
       {{{20, 0}, {20, 5.5}, {10, 5.5}, {0, 0}}, {{25, 11}, {25, 5.5}, {10, 5.5}, {0, 11}}}},
  };
  const Polygon frame{{-6, -1}, {42, -1}, {42, 12}, {-6, 12}};
  const Polygon frames[][1] = {{frame}, {{frame.rbegin(), frame.rend()}}};
  for (const Case& c : cases)
    for (const auto& around : frames)
      for (const FillRule rule : {FillRule::NonZero, FillRule::EvenOdd})
        for (const PathOp second : {PathOp::Combine, PathOp::Subtract}) {
          // Everything in one component, or the rectangle in a second one (a union, or cut
          // away from the rest, which takes the general combination).
          std::vector<Polygon> left = c.polygons;
          left.push_back(around[0]);
          std::vector<Polygon> all = left;
          all.push_back(right);
          Rasterizer one(false), two(false);
          one.add_component(all, PathOp::Combine, rule);
          two.add_component(left, PathOp::Combine, rule);
          two.add_component({right}, second, rule);
          const std::string name = c.name +
                                   (&around == &frames[0] ? ", frame" : ", reversed frame") +
                                   (rule == FillRule::EvenOdd ? ", even-odd" : ", non-zero");
          const Rect rect{-8, 0, 44, 12};
          expect_exact(name, one, {{{all, PathOp::Combine, rule}}}, rect);
          expect_exact(name + ", two components", two,
                       {{{left, PathOp::Combine, rule}, {{right}, second, rule}}}, rect);
        }
}

TEST(RasterCrossings, DenseCrossingStripsKeepTheExactArea) {
  // Thin strips of random slope that all cross one another within a few pixel rows: thousands of
  // crossings per row, past the depth and the work at which the band stops splitting them one by
  // one. The strips overlap, so non-zero and even-odd differ, and with every strip its own
  // component the general operation test is used as well.
  struct Case {
    int strips;
    FillRule rule;
    int layout;  // 0: one component, 1: a component per strip (union), 2: alternating Exclude
  };
  const Case cases[] = {{40, FillRule::NonZero, 0},  {40, FillRule::EvenOdd, 0},  {160, FillRule::NonZero, 0},
                        {160, FillRule::EvenOdd, 0}, {160, FillRule::NonZero, 1}, {160, FillRule::EvenOdd, 1},
                        {120, FillRule::NonZero, 2}, {120, FillRule::EvenOdd, 2}};
  for (const auto& c : cases) {
    const auto strips =
        crossing_strips(c.strips, std::uint64_t(c.strips) * 31 + std::uint64_t(c.layout));
    Rasterizer r(false);
    oracle::Scene scene;
    if (c.layout == 0) {
      r.add_component(strips, PathOp::Combine, c.rule);
      scene.parts.push_back({strips, PathOp::Combine, c.rule});
    } else {
      for (std::size_t i = 0; i < strips.size(); ++i) {
        const PathOp op = c.layout == 2 && i % 2 == 1 ? PathOp::Exclude : PathOp::Combine;
        r.add_component({strips[i]}, op, c.rule);
        scene.parts.push_back({{strips[i]}, op, c.rule});
      }
    }
    const std::string name = std::to_string(c.strips) + " strips, " +
                             (c.rule == FillRule::NonZero ? "non-zero" : "even-odd") + ", layout " +
                             std::to_string(c.layout);
    expect_exact(name, r, scene, {-24, -2, 24, 2});
  }
}

TEST(RasterPieces, ManySmallPiecesInOneRowKeepTheExactArea) {
  // Sub-pixel dashes along a sloped line: hundreds of small four-sided pieces per pixel row, whose
  // x ranges overlap, so the row is not split into groups and each piece's end points cut the row
  // into bands of their own. Windows that hold the whole line, and that cut it on both sides: left
  // of a cut, many pieces end and start again within one row, and the winding they leave at the
  // window's left side must be counted once per component.
  const Path line = sloped_line();
  struct Case {
    double width, dash;
    stroke::LineCap cap;
  };
  const Case cases[] = {{1.5, 0.01, stroke::LineCap::Butt},
                        {1.5, 0.05, stroke::LineCap::Butt},
                        {1.5, 0.037, stroke::LineCap::Square},
                        {0.6, 0.013, stroke::LineCap::Butt}};
  for (const auto& c : cases) {
    stroke::StrokeParams params;
    params.width = c.width;
    params.dashes = {c.dash};
    params.cap = c.cap;
    const Rasterizer r = dash_pieces(line, params);
    const auto scene = oracle::dash_scene(line, params, 0.1);
    const std::string name =
        "width " + std::to_string(c.width) + ", dash " + std::to_string(c.dash);
    for (const Rect& rect : {Rect{-26, -7, 26, 7}, Rect{-10, -3, 12, 4}, Rect{-10, 1, -4, 3}})
      expect_exact(name, r, scene, rect);
  }
}

TEST(RasterRowSweep, RowsSweptInOnePassKeepTheExactArea) {
  // Rows of one component with many pieces are swept once from top to bottom, keeping the edges
  // in x order as they enter, leave and cross. Here every row of every case goes that way:
  // self-crossing fills of both rules, inversion, strokes with joins and caps, dense crossings,
  // flat tops and bottoms ending inside rows, and windows whose left side cuts the scene so that
  // the winding left of a group steps inside a row.
  stroke::StrokeParams dashed;
  dashed.width = 8;
  dashed.dashes = {24, 12};
  stroke::StrokeParams round = dashed;
  round.dashes = {5, 9, 1, 3};
  round.join = stroke::LineJoin::Round;
  round.cap = stroke::LineCap::Round;
  stroke::StrokeParams pieces;
  pieces.width = 1.5;
  pieces.dashes = {0.01};
  stroke::StrokeParams square_pieces = pieces;
  square_pieces.dashes = {0.037, 0.011};
  square_pieces.cap = stroke::LineCap::Square;

  struct Case {
    std::string name;
    Rasterizer r;
    oracle::Scene scene;
    std::vector<Rect> rects;
  };
  const std::vector<Rect> wide{{0, 0, 512, 512}, {37, 5, 300, 90}, {201, 180, 233, 300}};
  const std::vector<Rect> narrow{{-26, -7, 26, 7}, {-10, -3, 12, 4}, {-10, 1, -4, 3}};
  std::vector<Case> cases;
  for (FillRule rule : {FillRule::NonZero, FillRule::EvenOdd}) {
    Path p = star(rule);
    cases.push_back({"star", fill_rasterizer(p, 0.1), oracle::fill_scene(p, 0.1), wide});
    p.inverted = true;
    cases.push_back({"star, inverted", fill_rasterizer(p, 0.1), oracle::fill_scene(p, 0.1), wide});
    const auto strips = crossing_strips(160, 5);
    Rasterizer r(false);
    r.add_component(strips, PathOp::Combine, rule);
    cases.push_back({"crossing strips", std::move(r), {{{strips, PathOp::Combine, rule}}}, narrow});
  }
  cases.push_back({"dashed stroke", stroke_rasterizer(cubics(), dashed, 0.1),
                   oracle::stroke_scene(cubics(), dashed, 0.1), wide});
  cases.push_back({"round dashes", stroke_rasterizer(cubics(), round, 0.1),
                   oracle::stroke_scene(cubics(), round, 0.1), wide});
  cases.push_back({"pieces", dash_pieces(sloped_line(), pieces),
                   oracle::dash_scene(sloped_line(), pieces, 0.1), narrow});
  cases.push_back({"square pieces", dash_pieces(sloped_line(), square_pieces),
                   oracle::dash_scene(sloped_line(), square_pieces, 0.1), narrow});
  Rasterizer teeth(true);
  teeth.add_component({comb()}, PathOp::Combine, FillRule::NonZero);
  cases.push_back(
      {"comb", std::move(teeth), {{{{comb()}, PathOp::Combine, FillRule::NonZero}}, true}, wide});

  for (auto& c : cases) {
    RasterAccess::data(c.r).row_sweep_work = 0;
    for (const Rect& rect : c.rects) expect_exact(c.name, c.r, c.scene, rect, rect.x0 <= 0);
  }
}

TEST(RasterRowSweep, RandomPiecesInOneRowKeepTheExactArea) {
  // Thousands of small random four-sided pieces scattered along a band a few rows high: some
  // apart, some overlapping, some crossing themselves, of both orientations, many starting and
  // ending inside a row. Each row is swept by whichever path it takes by default, then by the
  // one-pass sweep alone, then cut into bands alone; each time the coverage must be the exact
  // area. Windows hold the whole band or cut it on both sides.
  struct Case {
    int pieces;
    double size;  // largest offset of a corner from its piece's centre
    FillRule rule;
    bool inverted;
  };
  const Case cases[] = {{2000, 0.08, FillRule::NonZero, false},
                        {2000, 0.08, FillRule::EvenOdd, false},
                        {800, 0.6, FillRule::NonZero, false},
                        {800, 0.6, FillRule::EvenOdd, true}};
  std::uint64_t seed = 11;
  for (const auto& c : cases) {
    Rng rng{seed++};
    std::vector<std::vector<Point>> quads;
    for (int i = 0; i < c.pieces; ++i) {
      const double t = rng.uniform();
      const Point centre{-30 + 60 * t, 2.5 - 3 * t + (rng.uniform() - 0.5)};
      std::vector<Point> quad;
      for (int k = 0; k < 4; ++k)
        quad.push_back({centre.x + (2 * rng.uniform() - 1) * c.size, centre.y + (2 * rng.uniform() - 1) * c.size});
      quads.push_back(quad);
    }
    const std::string name = std::to_string(c.pieces) + " pieces of " + std::to_string(c.size) +
                             (c.rule == FillRule::NonZero ? ", non-zero" : ", even-odd") +
                             (c.inverted ? ", inverted" : "");
    const oracle::Scene scene{{{quads, PathOp::Combine, c.rule}}, c.inverted};
    for (const Rect& rect : {Rect{-32, -3, 32, 5}, Rect{-11, -2, 13, 3}}) {
      const auto exact = oracle::coverage(scene, rect);
      for (std::size_t work : {RasterData{}.row_sweep_work, std::size_t(0), SIZE_MAX}) {
        Rasterizer r(c.inverted);
        r.add_component(quads, PathOp::Combine, c.rule);
        RasterAccess::data(r).row_sweep_work = work;
        const auto got = r.render_serial(rect);
        ASSERT_EQ(got.size(), exact.size());
        Error e;
        for (std::size_t i = 0; i < got.size(); ++i) e.add(got[i], std::clamp(exact[i], 0.0, 1.0));
        EXPECT_LE(e.worst, 2e-5) << name << ", row sweep work " << work << " at " << rect.x0;
        EXPECT_LE(e.worst_snapped, 0x1.0p-17 + 2e-5) << name << ", row sweep work " << work << " at " << rect.x0;
      }
    }
  }
}


// Butt-capped dashes around a half circle of radius 12, in a stroke wider than its diameter:
// thousands of dash edges cross one another within a pixel or two of the centre.
Path half_circle() {
  constexpr double k = 0.5522847498 * 12;
  const Point anchors[] = {{4, 20}, {16, 8}, {28, 20}};
  const Point ins[] = {{4, 20}, {16 - k, 8}, {28, 20 - k}}, outs[] = {{4, 20 - k}, {16 + k, 8}, {28, 20}};
  Subpath sub;
  for (int i = 0; i < 3; ++i) sub.knots.push_back(Knot{anchors[i], ins[i], outs[i], false});
  Path p;
  p.subpaths.push_back(sub);
  return p;
}

std::vector<std::uint32_t> bits_of(const std::vector<float>& v) {
  std::vector<std::uint32_t> out;
  for (float f : v) out.push_back(std::bit_cast<std::uint32_t>(f));
  return out;
}

double worst_difference(const std::vector<float>& a, const std::vector<float>& b) {
  double worst = 0;
  for (std::size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::abs(double(a[i]) - double(b[i])));
  return worst;
}

TEST(RasterSampledRows, RowsPastTheirCrossingBudgetStayWithinTheTolerance) {
  // A row whose exact sweep would resolve more crossings than its budget is drawn by sub-rows
  // instead. Against the exact sweep (no budget) the coverage stays within 1/255 everywhere:
  // the wide dash fans, spokes crossing at one point, and dense crossing strips. With the floor
  // of the budget at zero, many more rows go that way, and still keep the tolerance.
  stroke::StrokeParams fan;
  fan.cap = stroke::LineCap::Butt;
  fan.width = 40;
  fan.dashes = {0.02, 0.01};
  stroke::StrokeParams wide = fan;
  wide.width = 132.8;
  wide.dashes = {0.168};
  stroke::StrokeParams offset = fan;
  offset.dashes = {0.13, 0.02};
  offset.dash_offset = 0.05;
  const auto spokes = oracle::spokes(600, {12, 12}, 20, 0.01);
  const auto fewer_spokes = oracle::spokes(300, {12, 12}, 20, 0.01);
  struct Case {
    std::string name;
    Rasterizer r;
    Rect window;
  };
  const Rect window{-8, -8, 40, 40};
  std::vector<Case> cases;
  cases.push_back({"fan 40 wide", dash_pieces(half_circle(), fan), window});
  cases.push_back({"fan 132.8 wide", stroke_rasterizer(half_circle(), wide, 0.1, window), window});
  cases.push_back({"fan with offset dashes", dash_pieces(half_circle(), offset), window});
  for (FillRule rule : {FillRule::NonZero, FillRule::EvenOdd}) {
    Rasterizer piled(rule == FillRule::EvenOdd);
    piled.add_component(spokes, PathOp::Combine, rule);
    cases.push_back({"spokes", std::move(piled), {0, 0, 24, 24}});
    Rasterizer strips(false);
    strips.add_component(crossing_strips(1500, 3), PathOp::Combine, rule);
    cases.push_back({"crossing strips", std::move(strips), {-24, -3, 24, 3}});
    // Half the spokes in a second component, which the first excludes or joins: the general
    // operation test and the union of components. Half as many spokes still pass the budget
    // many times over, and the exact sweep of the general operation, which grows with the
    // square of the crossings, takes a quarter of the time.
    for (PathOp op : {PathOp::Exclude, PathOp::Combine}) {
      Rasterizer two(false);
      two.add_component({fewer_spokes.begin(), fewer_spokes.begin() + 150}, PathOp::Combine, rule);
      two.add_component({fewer_spokes.begin() + 150, fewer_spokes.end()}, op, FillRule::NonZero);
      cases.push_back({"spokes in two components", std::move(two), {0, 0, 24, 24}});
    }
  }
  for (auto& c : cases) {
    Rasterizer exact = c.r;
    RasterAccess::data(exact).row_crossing_floor = UINT64_MAX;
    const auto want = exact.render_serial(c.window);
    const auto got = c.r.render_serial(c.window);
    EXPECT_LE(worst_difference(got, want), 1.0 / 255) << c.name;
    // The rows went by sub-rows: their coverage is not the exact sweep's.
    EXPECT_NE(bits_of(got), bits_of(want)) << c.name;
    EXPECT_EQ(bits_of(c.r.render(c.window)), bits_of(got)) << c.name;
    Rasterizer eager = c.r;
    RasterAccess::data(eager).row_crossing_floor = 0;
    EXPECT_LE(worst_difference(eager.render_serial(c.window), want), 1.0 / 255) << c.name << ", no floor";
  }
}

TEST(RasterSampledRows, RowsReachingPastTheWindowSidesStayWithinTheTolerance) {
  // Rows past their budget whose edges reach past the sides of the window: edges left of the
  // rendered columns only add their winding to the sub-rows (some start or end inside the row,
  // so that the winding there steps), edges right of them add nothing, and short spokes start
  // and end inside the row. Pieces that start inside a row right of every other, or a winding
  // left of the window that changes for the rest of a row, must change the coverage from that
  // sub-row on. Against the exact sweep within 1/255 under both fill rules, plain and inverted,
  // in one component and in two; parallel against serial bit for bit.
  //
  // The budget is lowered to nothing, so that every row with a crossing is drawn by sub-rows:
  // a few dozen spokes then go the same way as the hundreds that pass the default budget, and
  // the exact sweep that serves as the reference (whose cost grows with the square of the edges
  // crossing in a row) stays cheap. An inverted shape covers exactly what the plain one leaves,
  // so the exact sweep runs once per pair.
  auto spokes = [](std::initializer_list<std::pair<Point, double>> sets) {
    std::vector<std::vector<Point>> parts;
    for (const auto& [centre, radius] : sets) {
      const auto more = oracle::spokes(48, centre, radius, 0.01);
      parts.insert(parts.end(), more.begin(), more.end());
    }
    return parts;
  };
  auto with = [](std::vector<std::vector<Point>> parts,
                 const std::vector<std::vector<Point>>& more) {
    parts.insert(parts.end(), more.begin(), more.end());
    return parts;
  };
  // Starting inside the row: a wedge left of the window there that reaches into it further
  // down, a block whose left side lies left of the whole window and whose right side lies right
  // of it, and a square right of every other edge, whose sides come in x order.
  auto side_shapes = [](double x0, double x1, double y) {
    return std::vector<std::vector<Point>>{
        {{x0 - 3, y}, {x1 + 6, y + 17.5}, {x0 - 3, y + 17.5}},
        {{x0 - 5, y + 0.1}, {x1 + 6, y + 0.1}, {x1 + 6, y + 17.5}, {x0 - 5, y + 17.5}},
        {{x1 - 1.5, y - 0.1}, {x1 - 1.5, y + 1.5}, {x1 - 0.5, y + 1.5}, {x1 - 0.5, y - 0.1}}};
  };
  struct Case {
    std::string name;
    std::vector<std::vector<Point>> parts;
    Rect window;
  };
  const Rect window{0, 0, 24, 24}, band{-24, -3, 24, 3};
  const Case cases[] = {
      {"spokes across the left side", spokes({{{1, 12}, 20}}), window},
      {"spokes across the right side", spokes({{{23, 12}, 20}}), window},
      {"spokes ending inside the row", spokes({{{12, 12}, 20}, {{12, 12.5}, 0.3}}), window},
      {"spokes stepping left of the window", spokes({{{2, 12}, 20}, {{-1.5, 12.4}, 0.4}}), window},
      {"spokes with shapes starting inside the row",
       with(spokes({{{2, 12.3}, 20}}), side_shapes(0, 24, 12.5)), window},
      {"crossing strips with shapes starting inside the row",
       with(crossing_strips(160, 3), side_shapes(-24, 24, 0.5)), band},
  };
  for (const auto& c : cases)
    for (FillRule rule : {FillRule::NonZero, FillRule::EvenOdd})
      for (bool two : {false, true}) {
        std::vector<float> plain;  // the exact coverage of the shape not inverted
        for (bool inverted : {false, true}) {
          Rasterizer r(inverted);
          if (two) {
            const auto half = c.parts.begin() + std::ptrdiff_t(c.parts.size() / 2);
            r.add_component({c.parts.begin(), half}, PathOp::Combine, rule);
            r.add_component({half, c.parts.end()}, PathOp::Exclude, FillRule::NonZero);
          } else {
            r.add_component(c.parts, PathOp::Combine, rule);
          }
          RasterAccess::data(r).row_crossing_floor = 0;
          RasterAccess::data(r).row_crossings_per_edge = 0;
          const std::string what = c.name +
                                   (rule == FillRule::EvenOdd ? ", even-odd" : ", non-zero") +
                                   (inverted ? ", inverted" : "") + (two ? ", two components" : "");
          if (!inverted) {
            Rasterizer exact = r;
            RasterAccess::data(exact).row_crossing_floor = UINT64_MAX;
            plain = exact.render_serial(c.window);
          }
          std::vector<float> want = plain;
          if (inverted)
            for (float& v : want) v = 1 - v;
          const auto got = r.render_serial(c.window);
          ASSERT_EQ(got.size(), want.size()) << what;
          EXPECT_LE(worst_difference(got, want), 1.0 / 255) << what;
          // The rows went by sub-rows: their coverage is not the exact sweep's.
          EXPECT_NE(bits_of(got), bits_of(want)) << what;
          EXPECT_EQ(bits_of(r.render(c.window)), bits_of(got)) << what;
        }
      }
}

TEST(RasterSampledRows, DenseLegitimateRowsStayExact) {
  // Rows of many small pieces, self-crossing fills and dense strokes never reach their crossing
  // budget: the default render is the exact sweep's, bit for bit.
  std::vector<std::pair<std::string, Rasterizer>> cases;
  std::uint64_t seed = 11;
  for (const auto& [pieces, size] : {std::pair{2000, 0.08}, std::pair{800, 0.6}, std::pair{20000, 0.08}})
    for (FillRule rule : {FillRule::NonZero, FillRule::EvenOdd}) {
      Rng rng{seed++};
      std::vector<std::vector<Point>> quads;
      for (int i = 0; i < pieces; ++i) {
        const double t = rng.uniform();
        const Point centre{-30 + 60 * t, 2.5 - 3 * t + (rng.uniform() - 0.5)};
        std::vector<Point> quad;
        for (int k = 0; k < 4; ++k)
          quad.push_back({centre.x + (2 * rng.uniform() - 1) * size, centre.y + (2 * rng.uniform() - 1) * size});
        quads.push_back(quad);
      }
      Rasterizer r(false);
      r.add_component(quads, PathOp::Combine, rule);
      cases.emplace_back(std::to_string(pieces) + " pieces", std::move(r));
    }
  for (FillRule rule : {FillRule::NonZero, FillRule::EvenOdd}) {
    cases.emplace_back("star", fill_rasterizer(star(rule), 0.1));
    Rasterizer strips(false);
    strips.add_component(crossing_strips(160, 5), PathOp::Combine, rule);
    cases.emplace_back("crossing strips", std::move(strips));
  }
  stroke::StrokeParams pieces;
  pieces.width = 1.5;
  pieces.dashes = {0.01};
  cases.emplace_back("dash pieces", dash_pieces(sloped_line(), pieces));
  stroke::StrokeParams dashed;
  dashed.width = 8;
  dashed.dashes = {24, 12};
  cases.emplace_back("dashed stroke", stroke_rasterizer(cubics(), dashed, 0.1));
  for (auto& [name, r] : cases) {
    Rasterizer exact = r;
    RasterAccess::data(exact).row_crossing_floor = UINT64_MAX;
    for (const Rect& rect : {Rect{-32, -8, 32, 8}, Rect{0, 0, 512, 512}})
      EXPECT_EQ(bits_of(r.render(rect)), bits_of(exact.render(rect))) << name;
  }
}

// A polyline of two straight runs meeting at a corner, as its own path and as each run alone:
// the second run alone starts where the first ends, its dash offset carrying the pattern on.
Path straight_path(std::initializer_list<Point> points) {
  Subpath sub;
  for (const Point& p : points) sub.knots.push_back(Knot{p, p, p, false});
  Path path;
  path.subpaths.push_back(sub);
  return path;
}

TEST(RasterRunRows, OverlappingRunsOfFineDashesCombineAsIndependentCoverages) {
  // Butt dashes of 0.15 pixel (period 0.3, just above the finest drawn dash by dash) along two
  // straight runs that cross each other inside the window. With no crossing budget, every row
  // where they cross is drawn run by run: each pixel is 1 - (1 - a)(1 - b) of the exact coverage
  // a and b of each run alone (the oracle's, from each run's own path), and a pixel that one run
  // reaches alone is that run's own render bit for bit. Where both reach, the union of the
  // dashes differs from that product, so the rows were not swept as one.
  const Point a{-30, -6}, b{14, 16}, c{-26, 30};
  const double ab = std::hypot(b.x - a.x, b.y - a.y);
  stroke::StrokeParams p;
  p.cap = stroke::LineCap::Butt;
  p.width = 16;
  p.dashes = {0.15};
  // The corner falls inside a gap, so that no dash turns it and each run alone draws its pieces.
  p.dash_offset = 0.22 - std::fmod(ab, 0.3);
  ASSERT_TRUE(stroke::runs_drawn_apart(p));
  stroke::StrokeParams second = p;
  second.dash_offset = p.dash_offset + ab;
  const Rect window{-8, -8, 16, 16};
  const Path both = straight_path({a, b, c}), first_alone = straight_path({a, b}),
             second_alone = straight_path({b, c});
  Rasterizer r = stroke_rasterizer(both, p, 0.1, window);
  RasterAccess::data(r).row_crossing_floor = 0;
  RasterAccess::data(r).row_crossings_per_edge = 0;
  const auto got = r.render_serial(window);
  const auto cover_first = oracle::coverage(oracle::dash_scene(first_alone, p, 0.1), window);
  const auto cover_second = oracle::coverage(oracle::dash_scene(second_alone, second, 0.1), window);
  const auto cover_union = oracle::coverage(oracle::dash_scene(both, p, 0.1), window);
  const auto drawn_first = stroke_rasterizer(first_alone, p, 0.1, window).render_serial(window);
  const auto drawn_second =
      stroke_rasterizer(second_alone, second, 0.1, window).render_serial(window);
  std::size_t apart = 0, alone = 0;
  for (std::size_t i = 0; i < got.size(); ++i) {
    const double ca = cover_first[i], cb = cover_second[i];
    const double want = 1 - (1 - ca) * (1 - cb);
    EXPECT_NEAR(got[i], want, 1e-4) << "pixel " << i;
    if (std::abs(want - cover_union[i]) > 0.02) ++apart;
    if (cb == 0 && ca > 0) {
      ++alone;
      EXPECT_EQ(std::bit_cast<std::uint32_t>(got[i]), std::bit_cast<std::uint32_t>(drawn_first[i]))
          << "pixel " << i;
    }
    if (ca == 0 && cb > 0) {
      ++alone;
      EXPECT_EQ(std::bit_cast<std::uint32_t>(got[i]), std::bit_cast<std::uint32_t>(drawn_second[i]))
          << "pixel " << i;
    }
  }
  EXPECT_GT(apart, 20u);
  EXPECT_GT(alone, 20u);
}

}  // namespace
}  // namespace corvanthel_vector::raster
