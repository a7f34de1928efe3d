// The Flame generator: its fire gradient and counts, the worked numbers of its arrangements, the
// geometry of calm flames, and its estimate of the primitives it builds.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "corvanthel_algo/render2.hpp"

namespace corvanthel_algo::render2 {
namespace render2_flame_test {
namespace {

using Path = std::vector<std::array<float, 2>>;

TEST(FlameTest, FireGradientAndCustomColour) {
  const FlameOptions fire;
  struct Case {
    float t;
    std::array<float, 3> rgb;
  };
  const Case cases[] = {
      {0, {1, 0.98f, 0.85f}},       {0.2f, {1, 0.86f, 0.35f}},
      {0.45f, {1, 0.55f, 0.08f}},   {0.75f, {0.9f, 0.25f, 0.02f}},
      {1, {0.6f, 0.08f, 0}},        {0.1f, {1, 0.92f, 0.6f}},
      {0.6f, {0.95f, 0.4f, 0.05f}}, {0.875f, {0.75f, 0.165f, 0.01f}},
      {-0.5f, {1, 0.98f, 0.85f}},
  };
  for (const Case& c : cases) {
    const auto got = flame_colour(fire, c.t);
    for (std::size_t k = 0; k < 3; ++k) EXPECT_NEAR(got[k], c.rgb[k], 1e-6) << c.t;
    if (c.t >= 0) {
      EXPECT_NEAR(got[3], 0.1 * (1 - c.t) + 0.9 * std::pow(1 - c.t, 0.7), 1e-6) << c.t;
    }
  }
  FlameOptions custom;
  custom.use_custom_color = true;
  custom.color = {0.5f, 0.25f, 1, 0.5f};
  const std::array<std::array<float, 3>, 3> want{
      {{0.8f, 0.7f, 1}, {0.5f, 0.25f, 1}, {0.3f, 0.15f, 0.6f}}};
  const std::array<float, 3> at{0, 0.35f, 1};
  for (std::size_t i = 0; i < 3; ++i) {
    const auto got = flame_colour(custom, at[i]);
    for (std::size_t k = 0; k < 3; ++k) EXPECT_NEAR(got[k], want[i][k], 1e-6) << at[i];
    EXPECT_NEAR(got[3], 0.5 * (0.1 * (1 - at[i]) + 0.9 * std::pow(1 - at[i], 0.7)), 1e-6);
  }
}

TEST(FlameTest, SegmentsAndLines) {
  const std::array<std::uint32_t, 6> least{6, 10, 16, 24, 36, 36};
  for (std::uint32_t q = 0; q < least.size(); ++q) EXPECT_EQ(flame_segments(10, q), least[q]) << q;
  EXPECT_EQ(flame_segments(1000, 0), 83u);
  EXPECT_EQ(flame_segments(1919, 0), 159u);
  EXPECT_EQ(flame_segments(1920, 0), 160u);
  EXPECT_EQ(flame_segments(1e9f, 4), 160u);
  EXPECT_EQ(flame_line_count(1), 4u);
  EXPECT_EQ(flame_line_count(100), 63u);
  EXPECT_EQ(flame_line_count(20), 15u);
  EXPECT_EQ(flame_line_count(-7), 4u);
  EXPECT_EQ(flame_line_count(NAN), 4u);
}

// A closed square of perimeter 400 at interval 60: with loop adjustment 7 flames 400 / 7 apart,
// without 7 flames 60 apart. Calm flames (no turbulence) put their first glow exactly 0.05 of the
// flame's length out from its base along the path's normal.
TEST(FlameTest, FlamesAlongAClosedSquare) {
  const Path square{{0, 0}, {100, 0}, {100, 100}, {0, 100}, {0, 0}};
  // The point and tangent of the square at arc length s.
  const auto along = [](double s) {
    const int side = std::min(int(s / 100), 3);
    const double f = s - side * 100;
    const std::array<std::array<double, 4>, 4> sides{
        {{0, 0, 1, 0}, {100, 0, 0, 1}, {100, 100, -1, 0}, {0, 100, 0, -1}}};
    const auto& e = sides[std::size_t(side)];
    return std::array<double, 4>{e[0] + f * e[2], e[1] + f * e[3], e[2], e[3]};
  };
  for (const bool adjust : {true, false}) {
    FlameOptions o;
    o.flame_type = FlameType::MultipleFlamesAlongPath;
    o.turbulent = 0;
    o.jag = 0;
    o.adjust_interval_for_loops = adjust;
    const auto prims = flame(o, std::vector<Path>{square});
    const std::size_t block = 6 + 15 * 12;  // glows, then 15 lines of 12 segments
    ASSERT_EQ(prims.size(), 7 * block) << adjust;
    const double step = adjust ? 400.0 / 7 : 60.0;
    for (std::size_t j = 0; j < 7; ++j) {
      const auto p = along(double(j) * step);
      const auto& glow = std::get<Ellipse>(prims[j * block].shape);
      // The flame points along (T.y, −T.x), 150 long.
      EXPECT_NEAR(glow.cx, p[0] + 0.05 * 150 * p[3], 1e-3) << j << " " << adjust;
      EXPECT_NEAR(glow.cy, p[1] - 0.05 * 150 * p[2], 1e-3) << j << " " << adjust;
    }
  }
}

// Without turbulence and jag a flame's lines are straight: each point lies off the spine by its
// shape's profile × half the width × its place across the flame; the glows come first, then
// the lines from base to tip, each line's capsules joined.
TEST(FlameTest, CalmLinesFollowTheShapeProfile) {
  struct Shape {
    FlameShape shape;
    double (*profile)(double);
  };
  const Shape shapes[] = {
      {FlameShape::Parallel, [](double s) { return 1 - 0.6 * s; }},
      {FlameShape::ToCenter, [](double s) { return 1 - s; }},
      {FlameShape::Spread, [](double s) { return 1 + s; }},
      {FlameShape::Oval, [](double s) { return 1.3 * std::sin((0.85 * s + 0.15) * M_PI); }},
      {FlameShape::Pointed, [](double s) { return (1 - s) * (1 - s); }},
  };
  for (const Shape& sh : shapes) {
    FlameOptions o;
    o.flame_style = FlameStyle::Flat;
    o.turbulent = 0;
    o.jag = 0;
    o.flame_shape = sh.shape;
    o.flame_lines = 5;  // 6 lines
    const Path up{{50, 300}, {50, 100}};
    const auto prims = flame(o, std::vector<Path>{up});
    const std::uint32_t n = flame_segments(200, 0);
    ASSERT_EQ(prims.size(), 6 + 6 * n);
    for (std::size_t j = 0; j < 6; ++j) {
      const double a = 2.0 * double(j) / 5 - 1;
      for (std::size_t k = 0; k < n; ++k) {
        const Prim& p = prims[6 + j * n + k];
        ASSERT_EQ(p.mode, PrimBlend::Max);
        const auto& c = std::get<Capsule>(p.shape);
        const double s = (300 - double(c.y1)) / 200;
        ASSERT_NEAR(c.x1 - 50, sh.profile(s) * 20 * a, 1e-3) << int(sh.shape) << " line " << j;
        if (k > 0) {
          const auto& before = std::get<Capsule>(prims[6 + j * n + k - 1].shape);
          ASSERT_EQ(c.x0, before.x1);
          ASSERT_EQ(c.y0, before.y1);
        }
      }
    }
  }
}

// A custom colour's alpha scales the lines, not the glows; the same options repeat the drawing
// and another seed changes it.
TEST(FlameTest, CustomAlphaAndSeeds) {
  const std::vector<Path> paths{{{10, 200}, {80, 120}, {200, 130}}, {{300, 300}}};
  FlameOptions o;
  o.use_custom_color = true;
  o.color = {0.2f, 0.6f, 1, 1};
  const auto full = flame(o, paths);
  o.color[3] = 0.5f;
  const auto half = flame(o, paths);
  ASSERT_EQ(full.size(), half.size());
  for (std::size_t i = 0; i < full.size(); ++i) {
    const bool glow = full[i].mode == PrimBlend::Add;
    const float scale = glow ? 1.0f : 0.5f;
    ASSERT_FLOAT_EQ(half[i].c0[3], full[i].c0[3] * scale) << i;
    ASSERT_FLOAT_EQ(half[i].c1[3], full[i].c1[3] * scale) << i;
  }
  EXPECT_EQ(flame(o, paths), half);
  o.seed = 1;
  EXPECT_NE(flame(o, paths), half);
}

// The estimate is never below the count built, is exact where no length is random, and answers
// at once for a path of ten million pixels at interval 1.
TEST(FlameTest, PrimitiveEstimate) {
  const std::vector<Path> paths{{{0, 0}, {300, 0}, {300, 200}}, {{5, 5}}, {}, {{0, 0}, {0.5f, 0}}};
  for (std::uint8_t type = 0; type < 6; ++type)
    for (const bool random_length : {false, true}) {
      FlameOptions o;
      o.flame_type = FlameType(type);
      o.randomize_length = random_length;
      o.interval = 45;
      const std::uint64_t built = flame(o, paths).size();
      const std::uint64_t estimate = flame_prim_estimate(o, paths);
      EXPECT_GE(estimate, built) << int(type);
      if (!random_length && type != 3) {
        EXPECT_EQ(estimate, built) << int(type);
      }
    }
  // Far from the origin a flame's ends round to the float grid (256 pixels apart near 2e9),
  // which can make its spine longer than asked: the estimate still covers it.
  const std::vector<Path> far{{{2.1e9f, 2.1e9f}, {2.1e9f + 5000, 2.1e9f + 3000}},
                              {{-2.1e9f, 1e9f}}};
  for (std::uint8_t type = 0; type < 6; ++type) {
    FlameOptions o;
    o.flame_type = FlameType(type);
    o.interval = 700;
    o.angle = 30;
    EXPECT_GE(flame_prim_estimate(o, far), flame(o, far).size()) << "far, type " << int(type);
  }
  FlameOptions wide;
  wide.flame_type = FlameType::MultipleFlamesAlongPath;
  wide.interval = 1;
  wide.flame_lines = 100;
  wide.quality = 4;
  wide.length = 1000;
  const std::vector<Path> long_path{{{0, 0}, {1e7f, 0}}};
  // 10,000,001 flames of 6 glows and 63 lines of 83 segments.
  EXPECT_EQ(flame_prim_estimate(wide, long_path), 10'000'001ull * (6 + 63 * 83));
}

// Along a path too long for the noise lattice (its cells past the 64-bit range) a flame still
// draws its glows and lines; the lattice index wraps rather than overflowing.
TEST(FlameTest, PathsBeyondTheNoiseLattice) {
  FlameOptions o;
  o.jag = 100;
  const std::vector<Path> far{{{0, 0}, {1e30f, 0}}};
  const auto prims = flame(o, far);
  EXPECT_EQ(prims.size(), 6u + 15u * 160u);
  EXPECT_LE(prims.size(), flame_prim_estimate(o, far));
}

}  // namespace
}  // namespace render2_flame_test
}  // namespace corvanthel_algo::render2
