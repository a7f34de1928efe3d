#include "corvanthel_compose/distance.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <functional>
#include <limits>

#include "distance_passes.hpp"
#include "fixtures.hpp"

namespace corvanthel_compose::effects {
namespace {

using testing::noise;

Map make(std::uint32_t w, std::uint32_t h, const std::function<float(int, int)>& f) {
  Map m = Map::filled(w, h, 0.0f);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) m.data[y * w + x] = f(int(x), int(y));
  return m;
}

// Brute force: the smallest Euclidean distance from (x, y) to a pixel where `pred` holds.
float brute(const Map& m, int x, int y, const std::function<bool(float)>& pred) {
  float best = std::numeric_limits<float>::infinity();
  for (std::uint32_t j = 0; j < m.height; ++j)
    for (std::uint32_t i = 0; i < m.width; ++i)
      if (pred(m.data[j * m.width + i])) {
        const float dx = float(int(i) - x), dy = float(int(j) - y);
        best = std::min(best, std::sqrt(dx * dx + dy * dy));
      }
  return best;
}

struct MaskCase {
  const char* name;
  std::uint32_t w, h;
  std::function<float(int, int)> f;
};

const MaskCase kMasks[] = {
    {"sparse noise", 23, 17, [](int x, int y) { return noise(x, y, 3) > 0.93f ? 1.0f : 0.0f; }},
    {"dense noise", 19, 21, [](int x, int y) { return noise(x, y, 9) > 0.4f ? 1.0f : 0.0f; }},
    {"disc", 31, 29,
     [](int x, int y) { return (x - 15) * (x - 15) + (y - 13) * (y - 13) < 70 ? 1.0f : 0.0f; }},
    {"single pixel", 9, 7, [](int x, int y) { return x == 8 && y == 0 ? 1.0f : 0.0f; }},
    {"one column", 1, 12, [](int, int y) { return y == 5 ? 1.0f : 0.0f; }},
    {"one row", 14, 1, [](int x, int) { return x == 2 || x == 11 ? 1.0f : 0.0f; }},
};

TEST(DistanceTest, ExactTransformMatchesBruteForce) {
  for (const auto& c : kMasks) {
    SCOPED_TRACE(c.name);
    const Map m = make(c.w, c.h, c.f);
    std::vector<std::uint8_t> mask(m.data.size());
    for (std::size_t i = 0; i < mask.size(); ++i) mask[i] = m.data[i] > 0.5f;
    const NearestField f = edt_nearest(mask, c.w, c.h);
    for (std::uint32_t y = 0; y < c.h; ++y)
      for (std::uint32_t x = 0; x < c.w; ++x) {
        const std::size_t i = y * c.w + x;
        const float want = brute(m, int(x), int(y), [](float v) { return v > 0.5f; });
        ASSERT_NEAR(f.dist[i], want, 1e-4f) << x << "," << y;
        // The reported nearest pixel is a feature pixel at that distance.
        const std::uint32_t n = f.nearest[i];
        ASSERT_TRUE(mask[n]);
        const float dx = float(int(n % c.w) - int(x)), dy = float(int(n / c.w) - int(y));
        ASSERT_NEAR(std::sqrt(dx * dx + dy * dy), want, 1e-4f);
      }
  }
}

// The scan of a mask's columns against the lower envelope, bit for bit, over masks that reach
// its choices: columns without seeds, seeds in the first and last rows, two seeds at the same
// distance, a strip wider than one run of the scan, and the tallest mask the scan takes.
TEST(DistanceTest, ColumnScanMatchesEnvelope) {
  const MaskCase cases[] = {
      kMasks[0],
      kMasks[1],
      kMasks[4],
      kMasks[5],
      {"empty", 5, 6, [](int, int) { return 0.0f; }},
      {"full", 4, 3, [](int, int) { return 1.0f; }},
      {"ends and ties", 7, 9,
       [](int x, int y) {
         return (x == 1 && (y == 2 || y == 6)) || (x == 2 && y == 0) || (x == 3 && y == 8) ||
                        (x == 4 && (y == 0 || y == 8)) || (x == 5 && (y == 3 || y == 4))
                    ? 1.0f
                    : 0.0f;
       }},
      {"wide", 1100, 7, [](int x, int y) { return noise(x, y, 5) > 0.9f ? 1.0f : 0.0f; }},
      {"tallest", 3, distance_passes::kExactHeight,
       [](int x, int y) {
         return y == 0 || y == int(distance_passes::kExactHeight) - 1 ||
                        (x == 1 && noise(x, y, 7) > 0.999f)
                    ? 1.0f
                    : 0.0f;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Map m = make(c.w, c.h, c.f);
    std::vector<std::uint8_t> mask(m.data.size());
    for (std::size_t i = 0; i < mask.size(); ++i) mask[i] = m.data[i] > 0.5f ? 1 : 0;
    std::vector<float> want_d(mask.size()), got_d(mask.size(), -1.0f);
    std::vector<std::uint32_t> want_n(mask.size()), got_n(mask.size(), 77);
    distance_passes::columns_by_envelope(mask, c.w, c.h, want_d.data(), want_n.data());
    distance_passes::columns_by_scan(mask, c.w, c.h, got_d.data(), got_n.data());
    for (std::size_t i = 0; i < mask.size(); ++i) {
      ASSERT_EQ(std::bit_cast<std::uint32_t>(got_d[i]), std::bit_cast<std::uint32_t>(want_d[i]))
          << i % c.w << "," << i / c.w;
      ASSERT_EQ(got_n[i], want_n[i]) << i % c.w << "," << i / c.w;
    }
  }
}

TEST(DistanceTest, OutsideFieldsOfBinaryMasks) {
  for (const auto& c : kMasks) {
    SCOPED_TRACE(c.name);
    const Map m = make(c.w, c.h, c.f);
    const auto exact = dist_outside_by(m, false);
    const auto cham = dist_outside_by(m, true);
    for (std::uint32_t y = 0; y < c.h; ++y)
      for (std::uint32_t x = 0; x < c.w; ++x) {
        const std::size_t i = y * c.w + x;
        if (m.data[i] > 0.5f) {
          EXPECT_EQ(exact[i], -0.5f);
          EXPECT_EQ(cham[i], -0.5f);
          continue;
        }
        const float d = brute(m, int(x), int(y), [](float v) { return v > 0.5f; });
        EXPECT_NEAR(exact[i], d - 0.5f, 1e-4f);
        // The chamfer never undercuts the true distance and stays within 3% of it.
        EXPECT_GE(cham[i], d - 0.5f - 1e-4f);
        EXPECT_LE(cham[i], d * 1.03f - 0.5f + 1e-4f);
      }
  }
}

TEST(DistanceTest, EdgeCases) {
  // No covered pixel at all.
  const Map empty = Map::filled(6, 5, 0.0f);
  for (float v : dist_outside_by(empty, false)) EXPECT_NEAR(v, 1e10f, 1e6f);
  for (float v : dist_outside_by(empty, true)) EXPECT_GT(v, 1e19f);
  for (float v : dist_inside_by(empty, false)) EXPECT_EQ(v, -0.5f);
  for (float v : dist_inside_by(empty, true)) EXPECT_EQ(v, -0.5f);
  // Fully opaque: nothing to measure the inside from.
  for (float v : dist_inside_by(Map::filled(6, 5, 1.0f), false)) EXPECT_NEAR(v, 1e10f, 1e6f);
  // A single covered pixel: 0.5 at its direct neighbours and √2 − 0.5 at its diagonals.
  const Map one = make(5, 5, [](int x, int y) { return x == 2 && y == 2 ? 1.0f : 0.0f; });
  for (bool chamfer : {false, true}) {
    const auto d = dist_outside_by(one, chamfer);
    EXPECT_FLOAT_EQ(d[2 * 5 + 3], 0.5f);
    EXPECT_FLOAT_EQ(d[1 * 5 + 2], 0.5f);
    EXPECT_NEAR(d[1 * 5 + 1], std::sqrt(2.0f) - 0.5f, 1e-6f);
  }
  // A half-covered edge pixel puts its empty neighbour half a pixel further out.
  const Map half = make(4, 1, [](int x, int) { return x == 0 ? 1.0f : x == 1 ? 0.5f : 0.0f; });
  EXPECT_FLOAT_EQ(dist_outside_by(half, false)[2], 1.0f);
  // Chamfer from one seed: exactly √5 at a knight's move and 3 three pixels to the right.
  std::vector<float> seed(7 * 7, kFar);
  seed[3 * 7 + 3] = 0.0f;
  const auto c = chamfer_from(seed, 7, 7);
  EXPECT_EQ(c[4 * 7 + 5], 2.236068f);
  EXPECT_EQ(c[3 * 7 + 6], 3.0f);
}

TEST(DistanceTest, InsideFieldOfStraightEdgeAndDisc) {
  // Covered from column 5 on: the inside distance grows by one a column, 0.5 at the edge pixel
  // (away from the top and bottom rows, where the map's border bends the exact field's normals).
  const Map plane = make(16, 9, [](int x, int) { return x >= 5 ? 1.0f : 0.0f; });
  for (bool chamfer : {false, true}) {
    const auto d = dist_inside_by(plane, chamfer);
    for (int y = chamfer ? 0 : 2; y < (chamfer ? 9 : 7); ++y)
      for (int x = 0; x < 16; ++x)
        EXPECT_NEAR(d[std::size_t(y * 16 + x)], x >= 5 ? float(x - 5) + 0.5f : -0.5f, 1e-5f);
  }
  // Curved edges: the directional refinement stays within a pixel of the Euclidean distance.
  const Map disc = make(31, 29, kMasks[2].f);
  const auto d = dist_inside_by(disc, false);
  for (int y = 0; y < 29; ++y)
    for (int x = 0; x < 31; ++x) {
      const std::size_t i = std::size_t(y * 31 + x);
      if (disc.data[i] < 0.5f) continue;
      const float e = brute(disc, x, y, [](float v) { return v < 0.5f; }) - 0.5f;
      EXPECT_LE(std::abs(d[i] - e), 1.0f + 1e-5f) << x << "," << y;
    }
}

TEST(DistanceTest, LocalCoverageAndFieldKinds) {
  // A shape at 40 % opacity with a half-covered rim: full inside, rim in proportion.
  const Map m = make(8, 3, [](int x, int) { return x < 4 ? 0.4f : x == 4 ? 0.2f : 0.0f; });
  const Map L = local_coverage(m);
  EXPECT_FLOAT_EQ(L.data[1 * 8 + 1], 1.0f);
  EXPECT_FLOAT_EQ(L.data[1 * 8 + 4], 0.5f);
  EXPECT_EQ(L.data[1 * 8 + 6], 0.0f);
  EXPECT_EQ(local_coverage(Map{}).data.size(), 0u);

  const Map disc = make(31, 29, kMasks[2].f);
  Map inv = disc;
  for (float& v : inv.data) v = 1.0f - v;
  EXPECT_EQ(distance_field(0, disc), dist_outside_by(disc, false));
  EXPECT_EQ(distance_field(1, disc), dist_outside_smooth(disc));
  EXPECT_EQ(distance_field(2, disc), dist_inside_by(disc, false));
  EXPECT_EQ(distance_field(3, disc), dist_outside_by(disc, true));
  EXPECT_EQ(distance_field(4, disc), dist_outside_by(inv, true));
  EXPECT_EQ(distance_field(5, disc), dist_inside_by(disc, true));
  EXPECT_EQ(distance_field(9, disc), dist_outside_by(local_coverage(disc), true));
}

TEST(DistanceTest, EdgeNormalPointsTowardsCoverage) {
  EXPECT_FALSE(edge_normal(Map::filled(5, 5, 0.7f), 2, 2));
  const Map plane = make(8, 8, [](int x, int) { return x >= 4 ? 1.0f : 0.0f; });
  const auto n = edge_normal(plane, 4, 3);
  ASSERT_TRUE(n);
  EXPECT_FLOAT_EQ(n->nx, 1.0f);
  EXPECT_FLOAT_EQ(n->ny, 0.0f);
  // A directional estimate more than a pixel from the Euclidean one is ignored.
  EXPECT_FLOAT_EQ(edge_distance_dir(plane, 3 * 8 + 1, 3 * 8 + 4, 5.0f, -1.0f, 0.5f), 4.5f);
}

}  // namespace
}  // namespace corvanthel_compose::effects
