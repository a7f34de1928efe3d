// The development helpers on sensor records built in the test: canonical neutrals, normalised
// samples through linearisation, black patterns and deltas, grey-world means computed by hand
// with its row step, and gain-map rows with their areas, planes and pitches.
#include "corvanthel_raw/develop.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using corvanthel_raw::GainMap;
using corvanthel_raw::Sensor;
using corvanthel_raw::Vector3;
namespace develop = corvanthel_raw::develop;

// A linear (three samples a pixel) sensor of w × h with samples given by value(x, y, s), white
// 1000 and black 0.
Sensor linear(
    std::uint32_t w, std::uint32_t h,
    const std::function<std::uint16_t(std::uint32_t, std::uint32_t, std::uint32_t)>& value) {
  Sensor s;
  s.width = w, s.height = h, s.samples_per_pixel = 3;
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x)
      for (std::uint32_t k = 0; k < 3; ++k) s.samples.push_back(value(x, y, k));
  s.active_area = s.crop = {0, 0, w, h};
  s.white = {1000, 1000, 1000};
  s.black = corvanthel_raw::BlackLevels::uniform(0);
  return s;
}

TEST(Develop, NormalizeGivesCanonicalNeutrals) {
  const struct {
    Vector3 in;
    std::optional<Vector3> out;
  } cases[] = {{{0.5, 1.0, 0.25}, Vector3{0.5, 1.0, 0.25}},
               {{2, 4, 1}, Vector3{0.5, 1, 0.25}},
               {{1, 0, 1}, std::nullopt},
               {{1, 0.00005, 1}, std::nullopt},
               {{1, NAN, 1}, std::nullopt},
               {{-1, -1, -1}, std::nullopt},
               {{1, INFINITY, 1}, std::nullopt}};
  for (const auto& c : cases)
    EXPECT_EQ(develop::normalize(c.in), c.out) << c.in[0] << " " << c.in[1];
}

TEST(Develop, NormalizedValuesThroughTableBlackAndDeltas) {
  Sensor s;
  s.width = 4, s.height = 3, s.samples_per_pixel = 1;
  s.samples = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 9999};
  s.active_area = {1, 1, 3, 2};
  s.white = {1064, 1064, 1064};
  s.black = {{60, 61, 62, 63}, {1, 2, 3}, {0.5f}, 2, 2};
  // (2, 2): linear x' = 1, y' = 1 → pattern entry 3 (63) + delta_h[1] 2 + delta_v[1] (none) 0.
  EXPECT_DOUBLE_EQ(develop::normalized_value(s, 2, 2, 0), (110.0 - 65) / (1064 - 65));
  // (0, 0) lies left of and above the active area: x' = y' = 0 → 60 + 1 + 0.5.
  EXPECT_DOUBLE_EQ(develop::normalized_value(s, 0, 0, 0), (10.0 - 61.5) / (1064 - 61.5));
  // A table maps 9999 beyond its end to its last entry.
  s.linearization = std::vector<std::uint16_t>{0, 5, 600};
  // (3, 2): x' = 2, y' = 1 → entry 2 (62) + delta_h[2] 3.
  EXPECT_DOUBLE_EQ(develop::normalized_value(s, 3, 2, 0), (600.0 - 65) / (1064 - 65));
  // A range under 1 gives 0.
  s.white = {60, 60, 60};
  EXPECT_EQ(develop::normalized_value(s, 2, 2, 0), 0.0);
}

TEST(Develop, GreyWorldMeansAndItsRowStep) {
  // An RGGB mosaic whose red, green and blue sites hold 400, 200 and 100 of 1000.
  Sensor cfa;
  cfa.width = 6, cfa.height = 4, cfa.samples_per_pixel = 1;
  cfa.cfa = corvanthel_raw::Cfa::bayer("RGGB");
  for (std::uint32_t y = 0; y < 4; ++y)
    for (std::uint32_t x = 0; x < 6; ++x) {
      const std::uint8_t c = cfa.cfa->phase(x, y)[0];
      cfa.samples.push_back(c == 0 ? 400 : c == 1 ? 200 : 100);
    }
  cfa.active_area = cfa.crop = {0, 0, 6, 4};
  cfa.white = {1000, 1000, 1000};
  const Vector3 n = develop::grey_world(cfa);
  EXPECT_DOUBLE_EQ(n[0], 1.0);
  EXPECT_DOUBLE_EQ(n[1], 0.5);
  EXPECT_DOUBLE_EQ(n[2], 0.25);
  // Clipped or black everywhere, or one colour never inside the bounds: (1, 1, 1).
  EXPECT_EQ(develop::grey_world(linear(3, 3, [](auto, auto, auto) { return std::uint16_t{1000}; })),
            (Vector3{1, 1, 1}));
  EXPECT_EQ(develop::grey_world(linear(3, 3, [](auto, auto, auto) { return std::uint16_t{0}; })),
            (Vector3{1, 1, 1}));
  EXPECT_EQ(develop::grey_world(linear(3, 3,
                                       [](auto, auto, std::uint32_t k) {
                                         return static_cast<std::uint16_t>(k == 2 ? 950 : 500);
                                       })),
            (Vector3{1, 1, 1}));
  // Odd rows brighten red: 1023 rows sample all of them, 1024 rows every second one only.
  for (const std::uint32_t h : {1023u, 1024u}) {
    const Sensor s = linear(1, h, [](auto, std::uint32_t y, std::uint32_t k) {
      return static_cast<std::uint16_t>(k == 0 && y % 2 ? 800 : 400);
    });
    const double odd = double((h - 1) / 2 + (h % 2 == 0 ? 1 : 0));
    const double red = h == 1024 ? 0.4 : (0.4 * (h - odd) + 0.8 * odd) / h;
    EXPECT_NEAR(develop::grey_world(s)[1], 0.4 / red, 1e-12) << h;
  }
}

TEST(Develop, GainRowsOfAreasPlanesAndPitches) {
  Sensor s = linear(10, 10, [](auto, auto, auto) { return std::uint16_t{0}; });
  s.active_area = {2, 2, 8, 8};
  GainMap g;
  g.top = 0, g.left = 2, g.bottom = 8, g.right = 6, g.plane = 1, g.planes = 1, g.row_pitch = 2,
  g.col_pitch = 1;
  g.points_v = 1, g.points_h = 2, g.spacing_v = 1, g.spacing_h = 1, g.map_planes = 1;
  g.gains = {2.0f, 4.0f};
  s.gain_maps = {g};
  EXPECT_FALSE(develop::gain_row(s, 1, 0, 10, 1).has_value());  // above the active area
  EXPECT_FALSE(develop::gain_row(s, 2, 0, 10, 0).has_value());  // a plane no map covers
  EXPECT_FALSE(develop::gain_row(s, 3, 0, 10, 1).has_value());  // row pitch 2: active row 1
  const auto row = develop::gain_row(s, 4, 0, 10, 1);           // active row 2
  ASSERT_TRUE(row.has_value());
  for (std::uint32_t x = 0; x < 10; ++x) {
    const std::int32_t c = std::int32_t(x) - 2;
    const float want = c >= 2 && c < 6 ? 2.0f + 2.0f * float((c + 0.5) / 8) : 1.0f;
    EXPECT_FLOAT_EQ((*row)[x], want) << x;
  }
  // Two maps multiply.
  s.gain_maps.push_back(g);
  EXPECT_FLOAT_EQ((*develop::gain_row(s, 4, 4, 1, 1))[0],
                  std::pow(2.0f + 2.0f * float(2.5 / 8), 2.0f));
}

}  // namespace
