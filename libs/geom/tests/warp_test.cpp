#include "corvanthel_geom/warp.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace corvanthel_geom::warp {
namespace {

using enum WarpStyle;

constexpr double kWarpNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

std::vector<WarpStyle> presets() {
  std::vector<WarpStyle> out;
  for (WarpStyle s : kWarpStyles)
    if (s != None && s != Custom) out.push_back(s);
  return out;
}

Warp preset(WarpStyle style, double bend, Bounds bounds, double h = 0, double v = 0,
            bool vertical = false) {
  Warp w;
  w.style = style;
  w.bend = bend;
  w.h_distort = h;
  w.v_distort = v;
  w.vertical = vertical;
  w.bounds = bounds;
  return w;
}

void expect_warp_point_near(Point got, Point want, double tol, const std::string& what = "") {
  EXPECT_NEAR(got.x, want.x, tol) << what << " got " << debug_string(got) << " want " << debug_string(want);
  EXPECT_NEAR(got.y, want.y, tol) << what << " got " << debug_string(got) << " want " << debug_string(want);
}

TEST(WarpStyle, IdsLongNamesAndParsing) {
  struct Case {
    WarpStyle style;
    std::string_view id, long_name;
  };
  const Case cases[] = {
      {None, "none", "warpNone"},           {Custom, "custom", "warpCustom"},
      {Arc, "arc", "warpArc"},              {ArcLower, "arcLower", "warpArcLower"},
      {ArcUpper, "arcUpper", "warpArcUpper"}, {Arch, "arch", "warpArch"},
      {Bulge, "bulge", "warpBulge"},        {ShellLower, "shellLower", "warpShellLower"},
      {ShellUpper, "shellUpper", "warpShellUpper"}, {Flag, "flag", "warpFlag"},
      {Wave, "wave", "warpWave"},           {Fish, "fish", "warpFish"},
      {Rise, "rise", "warpRise"},           {Fisheye, "fisheye", "warpFisheye"},
      {Inflate, "inflate", "warpInflate"},  {Squeeze, "squeeze", "warpSqueeze"},
      {Twist, "twist", "warpTwist"},
  };
  ASSERT_EQ(std::size(cases), kWarpStyleCount);
  for (std::size_t i = 0; i < kWarpStyleCount; ++i) {
    const Case& c = cases[i];
    EXPECT_EQ(static_cast<std::size_t>(c.style), i);
    EXPECT_EQ(id(c.style), c.id);
    EXPECT_EQ(long_name(c.style), c.long_name);
    EXPECT_EQ(parse_warp_style(c.id), c.style) << c.id;
    EXPECT_EQ(parse_warp_style(c.long_name), c.style) << c.long_name;
  }

  struct Text {
    std::string_view text;
    std::optional<WarpStyle> style;
  };
  const Text texts[] = {
      {"Arc Lower", ArcLower},
      {"ARCLOWER", ArcLower},
      {"warp arc lower", ArcLower},
      {"\tarc\nLower ", ArcLower},
      {"arc\u00a0lower", ArcLower},       // no-break space
      {"\u3000shell\u2003Upper", ShellUpper},  // ideographic and em spaces
      {"None", None},
      {"warpnone", None},
      {"FISH EYE", Fisheye},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"arcs", std::nullopt},
      {"arc-lower", std::nullopt},
      {"arcé", std::nullopt},
      {"warp", std::nullopt},
      {"\xff" "arc", std::nullopt},
  };
  for (const Text& t : texts) EXPECT_EQ(parse_warp_style(t.text), t.style) << t.text;
}

TEST(IdentityGrid, EvenlySpaced) {
  EXPECT_EQ(identity_grid(3, 2, 10, 4),
            (std::vector<Point>{{0, 0}, {5, 0}, {10, 0}, {0, 4}, {5, 4}, {10, 4}}));
  EXPECT_TRUE(identity_grid(0, 3, 10, 4).empty());
  EXPECT_TRUE(identity_grid(3, 0, 10, 4).empty());
  // A single column or row lies on the left or top edge.
  EXPECT_EQ(identity_grid(1, 2, 10, 4), (std::vector<Point>{{0, 0}, {0, 4}}));
}

TEST(HorizontalPatch, GridShapes) {
  struct Case {
    WarpStyle style;
    std::size_t columns, rows;
  };
  const Case cases[] = {
      {Arc, 4, 2},        {ArcLower, 4, 2}, {ArcUpper, 4, 2}, {Arch, 4, 2},    {Bulge, 4, 2},
      {ShellLower, 4, 4}, {ShellUpper, 4, 4}, {Flag, 4, 2},   {Wave, 4, 3},    {Fish, 4, 2},
      {Rise, 4, 2},       {Fisheye, 4, 4},  {Inflate, 3, 3},  {Squeeze, 3, 3}, {Twist, 4, 4},
  };
  for (const Case& c : cases) {
    for (double b : {0.0, 0.5, -0.3, 1.0}) {
      const PatchGrid g = horizontal_patch(c.style, b, 100, 50);
      EXPECT_EQ(g.columns, c.columns) << id(c.style);
      EXPECT_EQ(g.rows, c.rows) << id(c.style);
      ASSERT_EQ(g.points.size(), c.columns * c.rows) << id(c.style);
      // A bend of 0 gives the straight grid of the frame (shellLower's mirroring may round).
      if (b == 0.0) {
        const auto straight = identity_grid(c.columns, c.rows, 100, 50);
        for (std::size_t i = 0; i < straight.size(); ++i)
          expect_warp_point_near(g.points[i], straight[i], 1e-12, std::string(id(c.style)));
      }
    }
  }
}

TEST(HorizontalPatch, StyleFormulas) {
  const double w = 90, h = 30;
  // Flag: waves of ±2bH on both edges in step; fish: the bottom edge in counter-step.
  const PatchGrid flag = horizontal_patch(Flag, 0.25, w, h);
  EXPECT_EQ(flag.points[1], (Point{30, -15}));
  EXPECT_EQ(flag.points[2], (Point{60, 15}));
  EXPECT_EQ(flag.points[5], (Point{30, 15}));
  EXPECT_EQ(flag.points[6], (Point{60, 45}));
  const PatchGrid fish = horizontal_patch(Fish, 0.25, w, h);
  EXPECT_EQ(fish.points[5], (Point{30, 45}));
  EXPECT_EQ(fish.points[6], (Point{60, 15}));
  // Rise: the left half lifted (or lowered) by 2bH.
  const PatchGrid rise = horizontal_patch(Rise, -0.5, w, h);
  EXPECT_EQ(rise.points, (std::vector<Point>{{0, -30}, {30, -30}, {60, 0}, {90, 0},
                                             {0, 0}, {30, 0}, {60, 30}, {90, 30}}));
  // Wave: two inner points of the middle row.
  const PatchGrid wave = horizontal_patch(Wave, 0.1, w, h);
  EXPECT_EQ(wave.points[5], (Point{30, 15 + 6}));
  EXPECT_EQ(wave.points[6], (Point{60, 15 - 6}));
  // Fisheye: inner points pulled towards their corners by 2b.
  const PatchGrid eye = horizontal_patch(Fisheye, 0.25, w, h);
  expect_warp_point_near(eye.points[5], {15, 5}, 1e-12);
  expect_warp_point_near(eye.points[10], {75, 25}, 1e-12);
  // Inflate pushes the sides out, squeeze pulls them in; both push top and bottom out.
  const PatchGrid inflate = horizontal_patch(Inflate, 0.5, w, h);
  const PatchGrid squeeze = horizontal_patch(Squeeze, 0.5, w, h);
  for (const PatchGrid* g : {&inflate, &squeeze}) {
    EXPECT_EQ(g->points[1], (Point{45, -7.5}));
    EXPECT_EQ(g->points[7], (Point{45, 37.5}));
  }
  EXPECT_EQ(inflate.points[3], (Point{-22.5, 15}));
  EXPECT_EQ(inflate.points[5], (Point{112.5, 15}));
  EXPECT_EQ(squeeze.points[3], (Point{22.5, 15}));
  EXPECT_EQ(squeeze.points[5], (Point{67.5, 15}));
  // Twist turns the four inner points clockwise for a positive bend, the other way otherwise.
  const auto base = identity_grid(4, 4, w, h);
  const PatchGrid cw = horizontal_patch(Twist, 0.5, w, h);
  EXPECT_EQ(cw.points[5], (Point{base[5].x + 45, base[5].y}));
  EXPECT_EQ(cw.points[6], (Point{base[6].x, base[6].y + 15}));
  EXPECT_EQ(cw.points[10], (Point{base[10].x - 45, base[10].y}));
  EXPECT_EQ(cw.points[9], (Point{base[9].x, base[9].y - 15}));
  const PatchGrid ccw = horizontal_patch(Twist, -0.5, w, h);
  EXPECT_EQ(ccw.points[5], (Point{base[5].x, base[5].y + 15}));
  EXPECT_EQ(ccw.points[6], (Point{base[6].x - 45, base[6].y}));
  EXPECT_EQ(ccw.points[9], (Point{base[9].x + 45, base[9].y}));
  EXPECT_EQ(ccw.points[10], (Point{base[10].x, base[10].y - 15}));

  // The bent edges: arcLower keeps the top, arcUpper the bottom, arch bends both the same way,
  // bulge both outwards.
  const double b = 0.5;
  const PatchGrid lower = horizontal_patch(ArcLower, b, w, h);
  const PatchGrid upper = horizontal_patch(ArcUpper, b, w, h);
  const PatchGrid arch = horizontal_patch(Arch, b, w, h);
  const PatchGrid bulge = horizontal_patch(Bulge, b, w, h);
  const auto straight = identity_grid(4, 2, w, h);
  for (int c = 0; c < 4; ++c) {
    EXPECT_EQ(lower.points[c], straight[c]);
    EXPECT_EQ(upper.points[4 + c], straight[4 + c]);
    EXPECT_EQ(arch.points[c], upper.points[c]);
    EXPECT_EQ(bulge.points[c], upper.points[c]);
    EXPECT_EQ(bulge.points[4 + c], lower.points[4 + c]);
  }
  EXPECT_LT(upper.points[1].y, 0.0);     // lifted
  EXPECT_GT(lower.points[5].y, h);       // lowered
  EXPECT_LT(arch.points[5].y, h);        // raised with the top
  EXPECT_GT(horizontal_patch(ArcUpper, -b, w, h).points[1].y, 0.0);  // a negative bend dips

  // shellLower is shellUpper mirrored top to bottom.
  const PatchGrid su = horizontal_patch(ShellUpper, 0.4, w, h);
  const PatchGrid sl = horizontal_patch(ShellLower, 0.4, w, h);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) {
      EXPECT_EQ(sl.points[r * 4 + c].x, su.points[(3 - r) * 4 + c].x);
      EXPECT_EQ(sl.points[r * 4 + c].y, h - su.points[(3 - r) * 4 + c].y);
    }
  // shellUpper's top row is arc's top edge; its bottom edge stays straight.
  const PatchGrid arc = horizontal_patch(Arc, 0.4, w, h);
  for (int c = 0; c < 4; ++c) {
    EXPECT_EQ(su.points[c], arc.points[c]);
    EXPECT_EQ(su.points[12 + c], (identity_grid(4, 4, w, h)[12 + c]));
  }
}

TEST(StyleWarp, BendZeroIsTheIdentity) {
  const Bounds bounds{0, 0, 100, 50};
  for (WarpStyle s : presets()) {
    const Warp w = preset(s, 0, bounds);
    EXPECT_FALSE(StyleWarp::create(s, false, bounds, 0, 0, 0).has_value()) << id(s);
    EXPECT_FALSE(StyleWarp::create(s, true, bounds, kWarpNaN, 0, 0).has_value()) << id(s);
    EXPECT_TRUE(w.is_identity()) << id(s);
    for (Point p : {Point{0, 0}, Point{37.5, 12.25}, Point{-20, 80}})
      EXPECT_EQ(w.map(p), p) << id(s);
    // Not a preset: never prepared.
  }
  EXPECT_FALSE(StyleWarp::create(None, false, bounds, 50, 0, 0).has_value());
  EXPECT_FALSE(StyleWarp::create(Custom, false, bounds, 50, 0, 0).has_value());
  EXPECT_FALSE(StyleWarp::create(static_cast<WarpStyle>(17), false, bounds, 50, 0, 0).has_value());
}

TEST(StyleWarp, ParametersAreNormalised) {
  const Bounds bounds{0, 0, 100, 50};
  for (WarpStyle s : presets()) {
    EXPECT_EQ(StyleWarp::create(s, false, bounds, 250, 0, 0), StyleWarp::create(s, false, bounds, 100, 0, 0)) << id(s);
    EXPECT_EQ(StyleWarp::create(s, false, bounds, -250, 0, 0), StyleWarp::create(s, false, bounds, -100, 0, 0)) << id(s);
    EXPECT_EQ(StyleWarp::create(s, false, bounds, kWarpNaN, 30, 0),
              StyleWarp::create(s, false, bounds, 0, 30, 0))
        << id(s);
    EXPECT_EQ(StyleWarp::create(s, false, bounds, 20, kInf, -kInf), StyleWarp::create(s, false, bounds, 20, 0, 0)) << id(s);
    EXPECT_EQ(StyleWarp::create(s, false, bounds, 20, 400, 0), StyleWarp::create(s, false, bounds, 20, 100, 0)) << id(s);
  }
}

TEST(StyleWarp, DegenerateBoundsGiveNothing) {
  const Bounds cases[] = {{0, 0, 0, 50},       {0, 0, 100, 0},       {10, 0, 5, 50},
                          {0, 60, 100, 50},    {0, 0, kWarpNaN, 50}, {0, -kInf, 100, 50},
                          {-kInf, 0, kInf, 50}};
  for (const Bounds& b : cases)
    for (WarpStyle s : presets()) {
      EXPECT_FALSE(StyleWarp::create(s, false, b, 50, 20, 20).has_value()) << id(s);
      const Warp w = preset(s, 50, b);
      EXPECT_TRUE(w.is_identity()) << id(s);
      EXPECT_EQ(w.map({3, 4}), (Point{3, 4})) << id(s);
    }
}

TEST(StyleWarp, KnownPoints) {
  struct Case {
    std::string what;
    Warp warp;
    Point in, out;
  };
  const Bounds wide{0, 0, 100, 50};
  const Case cases[] = {
      // A bend of 100 makes a half circle over the top edge.
      {"arcUpper 100 apex", preset(ArcUpper, 100, wide), {50, 0}, {50, -50}},
      {"arcUpper 50 apex", preset(ArcUpper, 50, wide), {50, 0}, {50, -20.7107}},
      {"arcUpper 50 bottom", preset(ArcUpper, 50, wide), {30, 50}, {30, 50}},
      {"arcUpper 50 corner", preset(ArcUpper, 50, wide), {100, 0}, {100, 0}},
      {"arcLower 50 bottom", preset(ArcLower, 50, wide), {50, 50}, {50, 70.7107}},
      {"arcLower -50 bottom", preset(ArcLower, -50, wide), {50, 50}, {50, 29.2893}},
      {"bulge 50 top", preset(Bulge, 50, wide), {50, 0}, {50, -20.7107}},
      {"bulge 50 bottom", preset(Bulge, 50, wide), {50, 50}, {50, 70.7107}},
      {"arch 50 bottom", preset(Arch, 50, wide), {50, 50}, {50, 29.2893}},
      {"arc 50 top left", preset(Arc, 50, wide), {0, 0}, {-35.3553, 14.6447}},
      {"arc 50 top middle", preset(Arc, 50, wide), {50, 0}, {50, -20.7107}},
      {"arc 50 bottom middle", preset(Arc, 50, wide), {50, 50}, {50, 29.2893}},
      {"arc 50 bottom left", preset(Arc, 50, wide), {0, 50}, {0, 50}},
      {"arc -50 top left", preset(Arc, -50, wide), {0, 0}, {0, 0}},
      {"arc -50 bottom left", preset(Arc, -50, wide), {0, 50}, {-35.3553, 35.3553}},
      {"flag 50 quarter", preset(Flag, 50, {0, 0, 100, 10}), {25, 0}, {25, -2.8125}},
      {"flag 50 half", preset(Flag, 50, {0, 0, 100, 10}), {50, 0}, {50, 0}},
      {"flag 50 three quarters", preset(Flag, 50, {0, 0, 100, 10}), {75, 0}, {75, 2.8125}},
      {"arcUpper vertical left", preset(ArcUpper, 50, wide, 0, 0, true), {0, 25}, {-10.3553, 25}},
      {"arcUpper vertical right", preset(ArcUpper, 50, wide, 0, 0, true), {100, 25}, {100, 25}},
      {"twist 50", preset(Twist, 50, {0, 0, 100, 100}), {25, 25}, {32.9102, 25}},
      {"twist 50 right", preset(Twist, 50, {0, 0, 100, 100}), {75, 25}, {75, 32.9102}},
      {"twist 50 centre", preset(Twist, 50, {0, 0, 100, 100}), {50, 50}, {50, 50}},
      {"twist 50 vertical", preset(Twist, 50, {0, 0, 100, 100}, 0, 0, true), {25, 25}, {32.9102, 25}},
      // Bounds away from the origin move the whole picture.
      {"arcUpper 50 moved", preset(ArcUpper, 50, {200, 100, 300, 150}), {250, 100}, {250, 79.2893}},
      // Points outside the bounds follow the polynomial outwards (the straight bottom edge
      // of arcUpper extends as a straight line).
      {"arcUpper outside", preset(ArcUpper, 50, wide), {150, 50}, {150, 50}},
  };
  for (const Case& c : cases) {
    expect_warp_point_near(c.warp.map(c.in), c.out, 1e-4, c.what);
    EXPECT_FALSE(c.warp.is_identity()) << c.what;
  }

  // The top-row control points of arcUpper at bend 100: the handles of a half circle.
  const auto full = StyleWarp::create(ArcUpper, false, wide, 100, 0, 0);
  ASSERT_TRUE(full.has_value());
  EXPECT_EQ(full->points[0], (Point{0, 0}));
  EXPECT_NEAR(full->points[1].x, 4.0825e-15, 1e-16);
  EXPECT_NEAR(full->points[1].y, -66.6666666667, 1e-9);
  EXPECT_NEAR(full->points[2].x, 100, 1e-12);
  EXPECT_NEAR(full->points[2].y, -66.6666666667, 1e-9);
  EXPECT_EQ(full->points[3], (Point{100, 0}));
  EXPECT_EQ(full->origin, (Point{0, 0}));
  EXPECT_EQ(full->size, (Point{100, 50}));
}

TEST(StyleWarp, Distortions) {
  const Bounds wide{0, 0, 100, 50};
  const Point corners[] = {{0, 0}, {0, 50}, {100, 0}, {100, 50}};
  const Point horizontal[] = {{0, 12.5}, {0, 37.5}, {100, -12.5}, {100, 62.5}};
  const Point vertical[] = {{25, 0}, {-25, 50}, {75, 0}, {125, 50}};
  for (WarpStyle s : presets()) {
    const Warp h = preset(s, 0, wide, 50, 0);
    const Warp v = preset(s, 0, wide, 0, 50);
    for (int i = 0; i < 4; ++i) {
      expect_warp_point_near(h.map(corners[i]), horizontal[i], 1e-9,
                             std::string(id(s)) + " hDistort");
      expect_warp_point_near(v.map(corners[i]), vertical[i], 1e-9,
                             std::string(id(s)) + " vDistort");
    }
    expect_warp_point_near(h.map({50, 25}), {50, 25}, 1e-9, std::string(id(s)) + " centre");
    expect_warp_point_near(v.map({50, 25}), {50, 25}, 1e-9, std::string(id(s)) + " centre");
    EXPECT_FALSE(h.is_identity());
  }
  // A bent edge keeps its shape relative to the distorted frame: the apex of arcUpper moves
  // with the middle of the top edge.
  const Warp both = preset(ArcUpper, 50, wide, 0, 50);
  const Point apex = both.map({50, 0});
  EXPECT_NEAR(apex.x, 50, 1e-9);
  EXPECT_LT(apex.y, 0);
}

TEST(Warp, ToMesh) {
  const Bounds wide{0, 0, 100, 50};
  const Warp none = preset(None, 0, wide);
  const BezierMesh one = none.to_mesh(0, 0);
  EXPECT_EQ(one.us, (std::vector<double>{0.0, 1.0}));
  EXPECT_EQ(one.vs, (std::vector<double>{0.0, 1.0}));
  EXPECT_EQ(one.points.size(), 16u);
  const BezierMesh many = none.to_mesh(100, 3);
  EXPECT_EQ(many.us.size(), 65u);
  EXPECT_EQ(many.vs.size(), 4u);
  // A warp that moves nothing converts to the identity mesh of its bounds.
  EXPECT_EQ(many, BezierMesh::identity(0, 0, 100, 50, 100, 3));

  // A preset's mesh passes through the warp at every patch's sample points.
  for (WarpStyle s : presets()) {
    const Warp w = preset(s, 40, wide, 10, -20);
    const BezierMesh m = w.to_mesh(2, 2);
    ASSERT_TRUE(m.is_well_formed());
    for (double u : {0.0, 1.0 / 6, 0.5, 2.0 / 3, 1.0})
      for (double v : {0.0, 1.0 / 3, 0.5, 5.0 / 6, 1.0})
        expect_warp_point_near(m.eval(u, v), w.map({100 * u, 50 * v}), 1e-9, std::string(id(s)));
    // One patch is exactly the preset's patch, so it matches everywhere.
    const BezierMesh single = w.to_mesh(1, 1);
    for (double u : {0.1, 0.45, 0.8})
      for (double v : {0.2, 0.6, 0.95})
        expect_warp_point_near(single.eval(u, v), w.map({100 * u, 50 * v}), 1e-9,
                               std::string(id(s)));
  }

  // A custom warp gives its own mesh whatever the counts.
  Warp custom = preset(Custom, 0, wide);
  custom.mesh = BezierMesh::fit([](double u, double v) { return Point{100 * u + 10 * v * v, 50 * v}; },
                                {0.0, 0.5, 1.0}, {0.0, 1.0});
  EXPECT_EQ(custom.to_mesh(0, 0), *custom.mesh);
  EXPECT_EQ(custom.to_mesh(64, 7), *custom.mesh);
  // A custom warp without a mesh converts to the identity mesh.
  custom.mesh.reset();
  EXPECT_EQ(custom.to_mesh(3, 2), BezierMesh::identity(0, 0, 100, 50, 3, 2));
}

TEST(Warp, CustomMeshes) {
  const Bounds bounds{10, 20, 110, 70};
  Warp w = preset(Custom, 0, bounds);
  EXPECT_TRUE(w.is_identity());
  EXPECT_EQ(w.map({30, 40}), (Point{30, 40}));

  // The identity mesh of the bounds, with any splits, is the identity.
  w.mesh = BezierMesh::identity(10, 20, 110, 70, 3, 2);
  EXPECT_TRUE(w.is_identity());
  expect_warp_point_near(w.map({30, 40}), {30, 40}, 1e-9);

  // Moving one control point by more than the tolerance makes it a warp.
  w.mesh->points[8].x += 1e-6;
  EXPECT_FALSE(w.is_identity());
  w.mesh->points[8].x -= 1e-6;
  w.mesh->points[8].y += 1e-10;
  EXPECT_TRUE(w.is_identity());

  // A curved mesh: points map through eval of the normalised parameters; points left of the
  // bounds land on the left border at the same height parameter.
  w.mesh = BezierMesh::fit([](double u, double v) { return Point{10 + 100 * u, 20 + 50 * v + 15 * u * (1 - u)}; },
                           {0.0, 1.0}, {0.0, 1.0});
  EXPECT_FALSE(w.is_identity());
  expect_warp_point_near(w.map({60, 45}), w.mesh->eval(0.5, 0.5), 1e-12);
  expect_warp_point_near(w.map({60, 45}), {60, 48.75}, 1e-9);
  EXPECT_EQ(w.map({-500, 45}), w.mesh->eval(0.0, 0.5));
  EXPECT_EQ(w.map({-500, 45}), w.map({10, 45}));

  // Bounds without area leave points in place.
  Warp flat = w;
  flat.bounds = {10, 20, 10, 70};
  EXPECT_EQ(flat.map({60, 45}), (Point{60, 45}));

  // A mesh read from a file without split values in a direction is not evaluated; one with a
  // single split value is, and is no identity.
  Warp no_splits = w;
  no_splits.mesh->us.clear();
  EXPECT_EQ(no_splits.map({60, 45}), (Point{60, 45}));
  EXPECT_TRUE(no_splits.is_identity());
  Warp one_split = w;
  one_split.mesh->us = {0.0};
  EXPECT_EQ(one_split.map({60, 45}), one_split.mesh->eval(0.5, 0.5));
  EXPECT_FALSE(one_split.is_identity());
}

TEST(Warp, Equality) {
  const Warp a = preset(Arc, 30, {0, 0, 10, 10});
  Warp b = a;
  EXPECT_EQ(a, b);
  b.vertical = true;
  EXPECT_NE(a, b);
  b = a;
  b.mesh = BezierMesh::identity(0, 0, 10, 10, 1, 1);
  EXPECT_NE(a, b);  // a mesh on one side only
  Warp c = b;
  EXPECT_EQ(b, c);
  c.mesh->points[0].x = 1;
  EXPECT_NE(b, c);
  Warp n = a;
  n.bend = kWarpNaN;
  const Warp n2 = n;
  EXPECT_NE(n, n2);  // a warp holding a NaN equals nothing
}

}  // namespace
}  // namespace corvanthel_geom::warp
