/*
 * Renders small polygons and checks the coverage against areas worked out by hand, or against a
 * second way of rendering the same shape. The usual path is to build a Rasterizer, add polylines
 * as components with an operation and a fill rule, then render a half-open pixel rectangle {x0,
 * y0, x1, y1} into a row-major vector of floats, so pixel (x, y) sits at (y - y0) * width + (x -
 * x0). Some tests go through RasterAccess to read the edges, or to set a flag on a copy so that
 * one shape can be rendered in two ways.
 */
#include "corvanthel_vector/raster.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "corvanthel_vector/vector.hpp"
#include "raster_sweep.hpp"

namespace corvanthel_vector::raster {
namespace {

using Poly = std::vector<Point>;

// Lists the four corners without repeating the first, so the left side exists only because the
// rasterizer closes each polyline itself.
Poly rect_poly(double x0, double y0, double x1, double y1) {
  return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

// Adds in double: a float sum over thousands of pixels could drift by more than the tolerances
// allow, the tightest being 1e-5.
double total(const std::vector<float>& v) {
  double s = 0;
  for (float f : v) s += f;
  return s;
}

// A rectangle of zero width and one with both sides reversed must both give no pixels. For {3, 3,
// 1, 1} the sides are -2 and -2, whose product is +4, so testing the product alone would let it
// through. With no components, the constructor's flag alone decides the value: 0 when false, 1
// when true.
TEST(Rasterizer, EmptyRectanglesAndNoComponents) {
  Rasterizer r(false);
  r.add_component({rect_poly(0, 0, 4, 4)}, PathOp::Combine, FillRule::NonZero);
  EXPECT_TRUE(r.render({0, 0, 0, 5}).empty());
  EXPECT_TRUE(r.render({3, 3, 1, 1}).empty());
  EXPECT_EQ(Rasterizer(false).render({0, 0, 3, 2}), std::vector<float>(6, 0.0f));
  EXPECT_EQ(Rasterizer(true).render({0, 0, 3, 2}), std::vector<float>(6, 1.0f));
}

TEST(Rasterizer, ExactAreas) {
  struct Case {
    const char* what;
    Poly poly;
    Rect rect;
    std::vector<float> expected;
  };
  // The triangle's long side is x + y = 2: it touches the corner (1, 1) of the first pixel, which
  // stays full, and halves the next two. On half pixels a corner pixel keeps 0.5 * 0.5 = 0.25 and
  // a side pixel 0.5. The counter-clockwise copy winds the other way and must still fill under
  // NonZero. A two-point polyline runs out and back along one line, so it encloses nothing.
  const Case cases[] = {
      {"unit square", rect_poly(0, 0, 1, 1), {0, 0, 1, 1}, {1.0f}},
      {"square on pixel centres", rect_poly(0.5, 0.5, 1.5, 1.5), {0, 0, 2, 2}, {0.25f, 0.25f, 0.25f, 0.25f}},
      {"triangle", {{0, 0}, {2, 0}, {0, 2}}, {0, 0, 2, 2}, {1.0f, 0.5f, 0.5f, 0.0f}},
      {"rectangle on half pixels",
       rect_poly(0.5, 0.5, 3.5, 2.5),
       {0, 0, 4, 3},
       {0.25f, 0.5f, 0.5f, 0.25f, 0.5f, 1.0f, 1.0f, 0.5f, 0.25f, 0.5f, 0.5f, 0.25f}},
      {"counter-clockwise rectangle",
       {{3.5, 0.5}, {0.5, 0.5}, {0.5, 2.5}, {3.5, 2.5}},
       {0, 0, 4, 3},
       {0.25f, 0.5f, 0.5f, 0.25f, 0.5f, 1.0f, 1.0f, 0.5f, 0.25f, 0.5f, 0.5f, 0.25f}},
      {"quarter-pixel sliver", rect_poly(1.25, 0, 1.5, 1), {0, 0, 3, 1}, {0.0f, 0.25f, 0.0f}},
      {"two-point polyline", {{0, 0}, {3, 3}}, {0, 0, 3, 3}, std::vector<float>(9, 0.0f)},
  };
  for (const auto& c : cases) {
    Rasterizer r(false);
    r.add_component({c.poly}, PathOp::Combine, FillRule::NonZero);
    const auto got = r.render(c.rect);
    ASSERT_EQ(got.size(), c.expected.size()) << c.what;
    for (std::size_t i = 0; i < got.size(); ++i)
      EXPECT_NEAR(got[i], c.expected[i], 1e-6) << c.what << " @" << i;
  }
}

TEST(Rasterizer, UncoveredNeighboursAreExactlyZero) {
  // Without snapping, the running sum would leave a few ulps right of the sliver.
  Rasterizer r(false);
  r.add_component({rect_poly(10, 0, 10.1, 3)}, PathOp::Combine, FillRule::NonZero);
  // The render starts at x = 9, so the sliver's pixel 10 is index 1 and the pixels to its right
  // are 2 and 3. Those two are compared exactly, since a tolerance would hide the leftover ulps.
  const auto v = r.render({9, 0, 13, 3});
  for (int y = 0; y < 3; ++y) {
    EXPECT_NEAR(v[y * 4 + 1], 0.1f, 1e-6);
    EXPECT_EQ(v[y * 4 + 2], 0.0f);
    EXPECT_EQ(v[y * 4 + 3], 0.0f);
  }
}

TEST(Rasterizer, CircleArea) {
  for (double radius : {3.3, 10.0, 47.25}) {
    Poly circle;
    // A polygon of 4096 sides falls short of the circle by about 1.2e-6 * radius², far below the
    // tolerance of 1e-3 * radius², so what is measured is the rasterizer's error and not the
    // polygon's.
    const int n = 4096;
    for (int i = 0; i < n; ++i) {
      const double a = 2 * std::numbers::pi * i / n;
      circle.push_back({50 + radius * std::cos(a), 50 + radius * std::sin(a)});
    }
    Rasterizer r(false);
    r.add_component({circle}, PathOp::Combine, FillRule::EvenOdd);
    EXPECT_NEAR(total(r.render({0, 0, 100, 100})), std::numbers::pi * radius * radius, 1e-3 * radius * radius)
        << radius;
  }
}

TEST(Rasterizer, FillRules) {
  // Bow-tie: windings are +1 and -1, so both rules agree; the crossing sits mid-pixel.
  const Poly bowtie{{0, 0}, {4, 4}, {4, 0}, {0, 4}};
  // Two overlapping squares in the same direction.
  const std::vector<Poly> squares{rect_poly(0, 0, 3, 3), rect_poly(1, 1, 4, 4)};
  for (FillRule rule : {FillRule::NonZero, FillRule::EvenOdd}) {
    Rasterizer r(false);
    r.add_component({bowtie}, PathOp::Combine, rule);
    EXPECT_NEAR(total(r.render({0, 0, 4, 4})), 8.0, 1e-5);
  }
  // Each square covers 9 and they share 4. NonZero counts the shared part once, 9 + 9 - 4 = 14;
  // EvenOdd drops it, 18 - 8 = 10. Pixel (1, 1) lies in the shared part, where the winding is 2.
  Rasterizer nz(false), eo(false);
  nz.add_component(squares, PathOp::Combine, FillRule::NonZero);
  eo.add_component(squares, PathOp::Combine, FillRule::EvenOdd);
  const auto a = nz.render({0, 0, 4, 4}), b = eo.render({0, 0, 4, 4});
  EXPECT_FLOAT_EQ(a[1 * 4 + 1], 1.0f);  // overlap
  EXPECT_FLOAT_EQ(b[1 * 4 + 1], 0.0f);
  EXPECT_NEAR(total(a), 14.0, 1e-5);
  EXPECT_NEAR(total(b), 10.0, 1e-5);
}

TEST(Rasterizer, PathOperations) {
  struct Case {
    PathOp op;
    float outer;    // pixel covered by the first square only
    float overlap;  // pixel covered by both
    float second;   // pixel covered by the second only
  };
  // First square 0..4, second 2..6 (rows 0..4 both), sampled at x = 0, 3, 5 on row 3.
  const Case cases[] = {
      {PathOp::Combine, 1, 1, 1},   {PathOp::Join, 1, 1, 1},    {PathOp::Subtract, 1, 0, 0},
      {PathOp::Intersect, 0, 1, 0}, {PathOp::Exclude, 1, 0, 1},
  };
  for (const auto& c : cases) {
    Rasterizer r(false);
    r.add_component({rect_poly(0, 0, 4, 4)}, PathOp::Subtract /* ignored on the first */, FillRule::NonZero);
    r.add_component({rect_poly(2, 2, 6, 6)}, c.op, FillRule::NonZero);
    // Join paints the same pixels as Combine here, yet it must clear the flag, because under
    // EvenOdd a joined overlap becomes a hole and is no longer a union. The Subtract given to the
    // first component must leave the flag alone.
    EXPECT_EQ(r.all_union(), c.op == PathOp::Combine);
    const auto v = r.render({0, 3, 6, 4});
    EXPECT_FLOAT_EQ(v[0], c.outer) << name(c.op);
    EXPECT_FLOAT_EQ(v[3], c.overlap) << name(c.op);
    EXPECT_FLOAT_EQ(v[5], c.second) << name(c.op);
    // Inversion complements every pixel.
    Rasterizer inv = r;
    // The flag is set on a copy, so v and w come from the same edges and differ only by the
    // inversion.
    RasterAccess::data(inv).inverted = true;
    const auto w = inv.render({0, 3, 6, 4});
    for (int i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(w[i], 1.0f - v[i]) << name(c.op);
  }
}

TEST(Rasterizer, JoinSharesTheWindingCount) {
  using corvanthel_vector::Knot;
  using corvanthel_vector::Path;
  using corvanthel_vector::Subpath;
  auto square = [](double x0, double y0, double x1, double y1, PathOp op) {
    Subpath s;
    s.closed = true;
    s.op = op;
    for (Point p : rect_poly(x0, y0, x1, y1)) s.knots.push_back(Knot::corner(p));
    return s;
  };
  Path joined{
      {square(0, 0, 4, 4, PathOp::Combine), square(2, 2, 6, 6, PathOp::Join)}, FillRule::EvenOdd, false};
  Path separate = joined;
  separate.subpaths[1].op = PathOp::Combine;
  // Joined, the windings of both squares add up to 2 at pixel (3, 3) before EvenOdd is applied,
  // which leaves it empty. Combined, each square is filled by the rule on its own and the union
  // covers the pixel.
  EXPECT_FLOAT_EQ(fill_rasterizer(joined, 0.1).render({3, 3, 4, 4})[0], 0.0f);
  EXPECT_FLOAT_EQ(fill_rasterizer(separate, 0.1).render({3, 3, 4, 4})[0], 1.0f);
  // The same rule with a subtracted inner square leaves a hole.
  Path hole{
      {square(0, 0, 6, 6, PathOp::Combine), square(2, 2, 4, 4, PathOp::Subtract)}, FillRule::NonZero, false};
  const auto v = fill_rasterizer(hole, 0.1).render({0, 0, 6, 6});
  EXPECT_NEAR(total(v), 32.0, 1e-5);
  EXPECT_FLOAT_EQ(v[3 * 6 + 3], 0.0f);
}

TEST(Rasterizer, NaNPointLosesOnlyItsSegments) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  Rasterizer r(false);
  r.add_component({{{0, 0}, {4, 0}, {nan, 2}, {4, 4}, {0, 4}}}, PathOp::Combine, FillRule::NonZero);
  ASSERT_TRUE(r.bounds());
  // The bounds still reach x = 4, although the only edge kept lies at x = 0.
  EXPECT_EQ(*r.bounds(), (Bounds{0, 0, 4, 4}));
  // The segments (4,0)-(NaN) and (NaN)-(4,4) are gone: edges left are 4,4 -> 0,4 -> 0,0.
  const auto& edges = RasterAccess::data(r).edges;
  // Of the three segments left, (0,0)-(4,0) and (4,4)-(0,4) are horizontal and give no edge, which
  // leaves the one at x = 0.
  EXPECT_EQ(edges.size(), 1u);
  EXPECT_EQ(edges[0].x_top, 0.0);
}

TEST(Rasterizer, ClippedSidesMatchAWiderRender) {
  Rasterizer r(false);
  r.add_component({{{-7.3, 0.2}, {13.9, 2.7}, {5.1, 11.4}, {-2.2, 8.8}}}, PathOp::Combine, FillRule::NonZero);
  // The shape sticks out on both sides of the narrow render, so edges left of x = 0 must still
  // count towards the pixels inside. Rows here are 30 wide and start at x = -10, hence the x + 10
  // in the comparison.
  const auto wide = r.render({-10, 0, 20, 12});
  const auto narrow = r.render({0, 0, 8, 12});
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 8; ++x) EXPECT_NEAR(narrow[y * 8 + x], wide[y * 30 + x + 10], 1e-6) << x << "," << y;
}

TEST(Rasterizer, ParallelChunksMatchSerialRows) {
  Rasterizer r(false);
  std::vector<Poly> polys;
  for (int i = 0; i < 40; ++i) {
    Poly p;
    for (int k = 0; k < 7; ++k) {
      // Stepping three corners of seven at a time draws a star that crosses itself, and adding i
      // turns each star differently, so rows hold many crossings.
      const double a = 2 * std::numbers::pi * (k * 3 % 7) / 7 + i;
      p.push_back({200 + (30 + 4 * i) * std::cos(a), 170 + (20 + 3 * i) * std::sin(a)});
    }
    polys.push_back(p);
  }
  r.add_component(polys, PathOp::Combine, FillRule::EvenOdd);
  const Rect big{3, -5, 411, 390};
  const auto par = r.render(big);
  const auto ser = r.render_serial(big);
  EXPECT_EQ(par, ser);
  // Row blocks of 32 rendered one at a time give the same values too.
  for (std::int32_t y = big.y0; y < big.y1; y += 17) {
    // Steps of 17 start at varying places within blocks of 32, so a result that depended on where
    // a block begins would show. The 395 rows make 23 full steps and a last one of 4, which the
    // min cuts off.
    const Rect rows{big.x0, y, big.x1, std::min(y + 17, big.y1)};
    const auto part = r.render_serial(rows);
    for (std::size_t i = 0; i < part.size(); ++i) ASSERT_EQ(part[i], par[(y - big.y0) * 408 + i]);
  }
}

TEST(Rasterizer, UnionSkipsOnlyCrossingsThatAddNoArea) {
  // Many overlapping, self-crossing polygons in one NonZero component, in EvenOdd ones and in
  // several components: the union path (which skips splits inside covered areas) must give the
  // same coverage as the general path, which splits at every crossing.
  std::uint64_t seed = 12345;
  auto next = [&] {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    // The top 53 bits scaled by 2^-53 give a double in [0, 1) without rounding.
    return static_cast<double>(seed >> 11) * 0x1.0p-53;
  };
  std::vector<Poly> polys;
  for (int i = 0; i < 60; ++i) {
    Poly p;
    const double cx = next() * 120, cy = next() * 120;
    // A braced list is evaluated left to right, so x is drawn before y and the polygons follow
    // from the seed alone.
    for (int k = 0; k < 5; ++k) p.push_back({cx + next() * 40 - 20, cy + next() * 40 - 20});
    polys.push_back(p);
  }
  for (FillRule rule : {FillRule::NonZero, FillRule::EvenOdd}) {
    for (bool split_components : {false, true}) {
      Rasterizer fast(false);
      if (split_components) {
        for (const Poly& p : polys) fast.add_component({p}, PathOp::Combine, rule);
      } else {
        fast.add_component(polys, PathOp::Combine, rule);
      }
      // If the flag were already false, both renders would take the general path and their
      // agreement would show nothing.
      ASSERT_TRUE(fast.all_union());
      Rasterizer general = fast;
      RasterAccess::data(general).all_union = false;
      const Rect r{-10, -10, 140, 140};
      const auto a = fast.render_serial(r), b = general.render_serial(r);
      for (std::size_t i = 0; i < a.size(); ++i) ASSERT_NEAR(a[i], b[i], 2e-6) << i;
    }
  }
}

TEST(Rasterizer, HostileInputStaysDefined) {
  const double inf = std::numeric_limits<double>::infinity();
  Rasterizer r(false);
  // The first polygon's width, 2e308, overflows a double to infinity. The others hold an infinite
  // point, differences near 1e-300 and a polygon shrunk to one point.
  r.add_component({{{-1e308, -1e308}, {1e308, -1e308}, {1e308, 1e308}},
                   {{0, 0}, {inf, 0}, {5, 5}},
                   {{1e-300, 0}, {2e-300, 1e-300}, {0, 3}},
                   {{3, 3}, {3, 3}, {3, 3}}},
                  PathOp::Combine, FillRule::NonZero);
  const auto v = r.render({-4, -4, 60, 60});
  // The two bounds also reject NaN, which fails every ordered comparison.
  for (float f : v) {
    ASSERT_GE(f, 0.0f);
    ASSERT_LE(f, 1.0f);
  }
  // Many segments crossing each other keep every value in range.
  Poly zigzag;
  // Both moduli are prime, so a point could repeat only after 997 * 991 steps and all 8000 differ.
  // The largest product, 7999 * 104729, still fits in a 32-bit int.
  for (int i = 0; i < 8000; ++i) zigzag.push_back({(i * 7919 % 997) * 0.1, (i * 104729 % 991) * 0.1});
  Rasterizer z(false);
  z.add_component({zigzag}, PathOp::Combine, FillRule::EvenOdd);
  for (float f : z.render({0, 0, 100, 100})) {
    ASSERT_GE(f, 0.0f);
    ASSERT_LE(f, 1.0f);
  }
}

}  // namespace
}  // namespace corvanthel_vector::raster
