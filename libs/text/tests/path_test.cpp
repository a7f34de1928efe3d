// Type on a path: lengths against brute-force measurement, places by distance on open and
// closed paths, the paths that are no path, and the poses of glyphs.
#include "corvanthel_text/path.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace corvanthel_text::path {
namespace {

using corvanthel_doc::text::TextPath;
using Segment = std::array<std::array<float, 2>, 4>;

// A straight segment with its controls at the thirds: the curve runs at constant speed.
Segment line(float x0, float y0, float x1, float y1) {
  return {{{x0, y0},
           {x0 + (x1 - x0) / 3, y0 + (y1 - y0) / 3},
           {x0 + 2 * (x1 - x0) / 3, y0 + 2 * (y1 - y0) / 3},
           {x1, y1}}};
}

void expect_near(const PathPoint& got, Point position, Point direction, double tol = 1e-9) {
  EXPECT_NEAR(got.position.x, position.x, tol);
  EXPECT_NEAR(got.position.y, position.y, tol);
  EXPECT_NEAR(got.direction.x, direction.x, 1e-9);
  EXPECT_NEAR(got.direction.y, direction.y, 1e-9);
}

TEST(PathSampler, OpenPathByDistance) {
  // Two sides of a square, 100 each.
  const auto s =
      PathSampler::create(TextPath{{line(0, 0, 100, 0), line(100, 0, 100, 100)}, false, 0.0f});
  ASSERT_TRUE(s);
  EXPECT_NEAR(s->length(), 200.0, 1e-9);
  expect_near(*s->at(25), {25, 0}, {1, 0});
  expect_near(*s->at(150), {100, 50}, {0, 1});
  expect_near(*s->at(0), {0, 0}, {1, 0});
  expect_near(*s->at(200), {100, 100}, {0, 1});
  // Within the tolerance past the ends the ends stand; beyond it there is no place.
  expect_near(*s->at(-0.0005), {0, 0}, {1, 0});
  expect_near(*s->at(200.0009), {100, 100}, {0, 1});
  EXPECT_FALSE(s->at(-0.002));
  EXPECT_FALSE(s->at(200.002));
  EXPECT_FALSE(s->at(std::numeric_limits<double>::quiet_NaN()));
  EXPECT_FALSE(s->at(std::numeric_limits<double>::infinity()));
}

TEST(PathSampler, ClosedPathWraps) {
  const auto s = PathSampler::create(TextPath{
      {line(0, 0, 100, 0), line(100, 0, 100, 100), line(100, 100, 0, 100), line(0, 100, 0, 0)},
      true,
      0.0f});
  ASSERT_TRUE(s);
  EXPECT_TRUE(s->closed());
  expect_near(*s->at(425), {25, 0}, {1, 0});
  expect_near(*s->at(-25), {0, 25}, {0, -1});
  expect_near(*s->at(-400 * 3 - 150), {50, 100}, {-1, 0});
  EXPECT_FALSE(s->at(-std::numeric_limits<double>::infinity()));
}

TEST(PathSampler, CurvedLengthAgainstBruteForce) {
  // A quarter circle of radius 100 as one cubic; the sampler measures 48 chords, the oracle
  // sums a million. Chords run short of the curve by far less than 0.01 here.
  const float k = 55.2284749831f;
  const TextPath p{{Segment{{{100, 0}, {100, k}, {k, 100}, {0, 100}}}}, false, 0.0f};
  double brute = 0.0;
  double px = 100, py = 0;
  for (int i = 1; i <= 1000000; ++i) {
    const double t = i / 1e6, m = 1 - t;
    const double x = m * m * m * 100 + 3 * t * m * m * 100 + 3 * t * t * m * k;
    const double y = 3 * t * m * m * k + 3 * t * t * m * 100 + t * t * t * 100;
    brute += std::hypot(x - px, y - py);
    px = x;
    py = y;
  }
  const auto s = PathSampler::create(p);
  ASSERT_TRUE(s);
  EXPECT_NEAR(s->length(), brute, 0.01);
  EXPECT_LT(s->length(), brute);
}

TEST(PathSampler, PathsThatAreNoPath) {
  EXPECT_FALSE(PathSampler::create(TextPath{}));
  EXPECT_FALSE(PathSampler::create(TextPath{{line(5, 5, 5, 5)}, false, 0.0f}));
  EXPECT_FALSE(PathSampler::create(TextPath{{line(0, 0, 0.0005f, 0)}, false, 0.0f}));
  EXPECT_TRUE(PathSampler::create(TextPath{{line(0, 0, 0.002f, 0)}, false, 0.0f}));
  Segment bad = line(0, 0, 10, 0);
  bad[1][1] = std::numeric_limits<float>::quiet_NaN();
  EXPECT_FALSE(PathSampler::create(TextPath{{line(0, 0, 10, 0), bad}, false, 0.0f}));
  bad[1][1] = std::numeric_limits<float>::infinity();
  EXPECT_FALSE(PathSampler::create(TextPath{{bad}, false, 0.0f}));
}

TEST(PathSampler, FollowsTheFirst4096Segments) {
  TextPath p;
  for (int i = 0; i < 5000; ++i)
    p.segments.push_back(line(static_cast<float>(i), 0, static_cast<float>(i + 1), 0));
  // A bad coordinate past the first 4096 segments is never sampled.
  p.segments.back()[0][0] = std::numeric_limits<float>::quiet_NaN();
  const auto s = PathSampler::create(p);
  ASSERT_TRUE(s);
  EXPECT_NEAR(s->length(), 4096.0, 1e-6);
  // A gap between segments adds no length: the second segment starts 50 further on.
  const auto gap =
      PathSampler::create(TextPath{{line(0, 0, 10, 0), line(60, 0, 70, 0)}, false, 0.0f});
  ASSERT_TRUE(gap);
  EXPECT_NEAR(gap->length(), 20.0, 1e-9);
  expect_near(*gap->at(15), {65, 0}, {1, 0});
}

TEST(PathSampler, GlyphPoses) {
  const auto s =
      PathSampler::create(TextPath{{line(0, 0, 100, 0), line(100, 0, 100, 100)}, false, 0.0f});
  ASSERT_TRUE(s);
  // Start a quarter along (50), then the glyph's x plus half its advance.
  expect_near(*glyph_on_path(*s, 0.25f, 10.0, 4.0), {62, 0}, {1, 0});
  expect_near(*glyph_on_path(*s, 0.5f, 45.0, 10.0), {100, 50}, {0, 1});
  expect_near(*glyph_on_path(*s, std::numeric_limits<float>::quiet_NaN(), 10.0, 4.0), {12, 0},
              {1, 0});
  // Past the end of an open path the glyph has no place; on a closed one it wraps.
  EXPECT_FALSE(glyph_on_path(*s, 1.25f, 0.0, 0.0));
  const auto closed =
      PathSampler::create(TextPath{{line(0, 0, 100, 0), line(100, 0, 0, 0)}, true, 0.0f});
  ASSERT_TRUE(closed);
  expect_near(*glyph_on_path(*closed, 1.25f, 0.0, 0.0), {50, 0}, {1, 0});
}

}  // namespace
}  // namespace corvanthel_text::path
