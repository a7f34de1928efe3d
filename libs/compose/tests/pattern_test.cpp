#include "corvanthel_compose/pattern.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "corvanthel_compose/compose.hpp"
#include "fixtures.hpp"

namespace corvanthel_compose {
namespace {

using namespace corvanthel_compose::testing;
using corvanthel_doc::Fill;
using corvanthel_doc::Pattern;

// A 3 × 2 pattern whose pixel (i, j) is (i / 4, j / 2, 0.5, alpha(i, j)).
Pattern pattern3x2(std::string name, float right_alpha = 1.0f) {
  Surface s(kRgbaF32);
  for (std::int32_t j = 0; j < 2; ++j)
    for (std::int32_t i = 0; i < 3; ++i) {
      const float v[4] = {float(i) / 4.0f, float(j) / 2.0f, 0.5f, i == 2 ? right_alpha : 1.0f};
      s.write_pixel(i, j, v);
    }
  return Pattern(std::move(name), std::move(s), 3, 2);
}

Rgba expected(std::int64_t i, std::int64_t j) {
  i = ((i % 3) + 3) % 3;
  j = ((j % 2) + 2) % 2;
  return {float(i) / 4.0f, float(j) / 2.0f, 0.5f, 1.0f};
}

TEST(PatternTest, PhaseRepeatsAcrossTileBorders) {
  Document doc = document(20, 15);
  doc.patterns.push_back(pattern3x2("dots"));
  doc.layers.push_back(
      Layer("p", LayerContent{Fill{Fill::Pattern{"dots", 1.0f, "", 0.0f, false, {1.0f, 2.0f}}}}));
  const Buffer whole = render_tiled(doc, {0, 0, 20, 15}, 256);
  for (std::int32_t y = 0; y < 15; ++y)
    for (std::int32_t x = 0; x < 20; ++x)
      ASSERT_EQ(at(whole, x, y), expected(x - 1, y - 2)) << x << "," << y;
  for (std::int32_t tile : {4, 7})
    EXPECT_EQ(render_tiled(doc, {0, 0, 20, 15}, tile), whole) << tile;
  // A part rendered alone continues the same phase.
  const Buffer part = render_tiled(doc, {5, 4, 11, 9}, 3);
  for (std::int32_t y = 4; y < 9; ++y)
    for (std::int32_t x = 5; x < 11; ++x) EXPECT_EQ(at(part, x, y), at(whole, x, y));
  // A pattern the document does not hold renders nothing.
  doc.layers.mut(0) =
      Layer("p", LayerContent{Fill{Fill::Pattern{"missing", 1.0f, "", 0.0f, false, {0, 0}}}});
  for (const Rgba& p : flatten(doc).pixels) EXPECT_EQ(p[3], 0.0f);
}

TEST(PatternTest, SamplingWrapsAndKeepsColourAtTransparentEdges) {
  const auto tile = pattern::Tile::make(pattern3x2("edge", 0.0f));
  ASSERT_TRUE(tile);
  // u = −1 reads the last column; v = −1 the last row.
  EXPECT_EQ(tile->sample(-1.0, 0.0), (Rgba{0, 0, 0, 0}));
  EXPECT_EQ(tile->sample(1.0, -1.0), (Rgba{0.25f, 0.5f, 0.5f, 1}));
  // Half way from an opaque pixel to a clear one: the opaque colour at half alpha.
  EXPECT_EQ(tile->sample(1.5, 0.0), (Rgba{0.25f, 0.0f, 0.5f, 0.5f}));
  // Linked placement starts at the frame's corner; unusable scales count as 1.
  const auto linked = pattern::Placement::make({5, 6, 30, 40}, true, 1.0f, 2.0f, NAN, 0.0f);
  EXPECT_EQ(linked.origin_x, 6.0);
  EXPECT_EQ(linked.origin_y, 8.0);
  EXPECT_EQ(linked.inv_scale, 1.0);
  EXPECT_EQ(pattern::Placement::make({5, 6, 30, 40}, false, 1.0f, 2.0f, 0.0f, 0.0f).origin_x, 1.0);
  EXPECT_EQ(pattern::Placement::make({5, 6, 30, 40}, false, 0.0f, 0.0f, 2.0f, 0.0f).inv_scale, 0.5);
  const auto px = pattern::render(*tile, linked, {6, 8, 8, 9});
  EXPECT_EQ(px[0], (Rgba{0, 0, 0.5f, 1}));
  EXPECT_EQ(px[1], (Rgba{0.25f, 0, 0.5f, 1}));
  EXPECT_FALSE(pattern::Tile::make(Pattern("empty", Surface(kRgbaF32), 0, 4)));
}

// A position too far out to hold a fraction still falls on the pixel its residue names, and a
// position that is not a number (from an infinite angle or phase) draws nothing: neither may reach
// an integer conversion it does not fit.
TEST(PatternTest, FarAndNonFinitePositionsSampleSoundly) {
  const auto tile = pattern::Tile::make(pattern3x2("far"));
  ASSERT_TRUE(tile);
  const double p60 = std::ldexp(1.0, 60), p70 = std::ldexp(1.0, 70);
  const struct {
    double u, v;
    Rgba want;
  } cases[] = {
      {3.0 * p60, 4.0 * p60, expected(0, 0)},  // multiples of the width and the height
      {-p70, 1e300, expected(2, 0)},           // 2^70 ≡ 1 (mod 3); every double past 2^53 is even
      {p70 + 0.0, -3.0 * p60, expected(1, 0)}, {NAN, 0.0, Rgba{0, 0, 0, 0}},
      {0.0, INFINITY, Rgba{0, 0, 0, 0}},       {-INFINITY, NAN, Rgba{0, 0, 0, 0}},
  };
  for (const auto& c : cases) EXPECT_EQ(tile->sample(c.u, c.v), c.want) << c.u << "," << c.v;
  for (const float angle : {INFINITY, NAN})
    for (const Rgba& px :
         pattern::render(*tile, pattern::Placement::make({}, false, 0, 0, 1, angle), {0, 0, 4, 3}))
      EXPECT_EQ(px, (Rgba{0, 0, 0, 0}));
  const auto far = pattern::Placement::make({}, false, 1e30f, -1e30f, 1, 0);
  for (const Rgba& px : pattern::render(*tile, far, {0, 0, 4, 3})) EXPECT_EQ(px[3], 1.0f);
}

TEST(PatternTest, CacheKeepsToItsByteBudget) {
  // Each 3 × 2 tile costs 96 bytes.
  std::vector<Pattern> list;
  for (int i = 0; i < 70; ++i) list.push_back(pattern3x2("p" + std::to_string(i)));
  {
    const pattern::PreparedPatterns cache(list, 100);
    const auto a = cache.get("", "p0");
    ASSERT_TRUE(a);
    EXPECT_EQ(cache.get("", "p0"), a);  // cached: the same tile
    EXPECT_EQ(cache.charged(), 96u);
    // The second tile no longer fits: decoded for every request, still correct.
    const auto b = cache.get("", "p1");
    ASSERT_TRUE(b);
    EXPECT_NE(cache.get("", "p1"), b);
    EXPECT_EQ(b->sample(2.0, 1.0), (Rgba{0.5f, 0.5f, 0.5f, 1}));
    EXPECT_EQ(cache.charged(), 96u);
    EXPECT_EQ(cache.cached(), 1u);
    EXPECT_FALSE(cache.get("", "nothing"));
  }
  {
    const pattern::PreparedPatterns cache(list, 0);
    EXPECT_TRUE(cache.get("", "p3"));
    EXPECT_EQ(cache.cached(), 0u);
  }
  {
    // At most 64 entries, however large the budget.
    const pattern::PreparedPatterns cache(list, pattern::PreparedPatterns::kRenderBudget);
    for (int i = 0; i < 70; ++i) ASSERT_TRUE(cache.get("", "p" + std::to_string(i)));
    EXPECT_EQ(cache.cached(), 64u);
    EXPECT_EQ(cache.charged(), 64u * 96u);
  }
}

}  // namespace
}  // namespace corvanthel_compose
