// The coarse outline of a selection: the stated cases, and at step 1 the exact pixel boundary of
// random masks, edge for edge.
#include "corvanthel_ui/outline.hpp"

#include <gtest/gtest.h>

#include <random>
#include <set>

#include "corvanthel_raster/surface.hpp"

namespace outline_test {
namespace {

namespace outline = corvanthel_ui::outline;
using corvanthel_geom::Rect;
using corvanthel_raster::Surface;
using Seg = outline::Segment;

Surface mask(corvanthel_color::SampleType depth = corvanthel_color::SampleType::U8) {
  return Surface(corvanthel_color::PixelFormat{corvanthel_color::ColorMode::Grayscale, depth, false});
}

// A float mask, so that 0.5 stays exactly 0.5.
Surface rect_mask(const Rect& r, float value = 1.0f) {
  Surface m = mask(corvanthel_color::SampleType::F32);
  const float v[1] = {value};
  m.fill_rect(r, v);
  return m;
}

TEST(Outline, RectangleAtStepOneAndFour) {
  const Surface m = rect_mask({10, 10, 30, 20});
  EXPECT_EQ(outline::outline_scaled(m, {0, 0, 40, 40}, 1),
            (std::vector<Seg>{{10, 10, 30, 10}, {10, 20, 30, 20}, {10, 10, 10, 20}, {30, 10, 30, 20}}));
  EXPECT_EQ(outline::outline_scaled(m, {0, 0, 40, 40}, 4),
            (std::vector<Seg>{{8, 8, 28, 8}, {8, 20, 28, 20}, {8, 8, 8, 20}, {28, 8, 28, 20}}));
  // Steps below 2 mean 1.
  EXPECT_EQ(outline::outline_scaled(m, {0, 0, 40, 40}, -3), outline::outline_scaled(m, {0, 0, 40, 40}, 1));
}

TEST(Outline, FullBoundsHalfValuesAndEmptyBounds) {
  const Surface full = rect_mask({-100, -100, 100, 100});
  EXPECT_EQ(outline::outline_scaled(full, {0, 0, 16, 8}, 1),
            (std::vector<Seg>{{0, 0, 16, 0}, {0, 8, 16, 8}, {0, 0, 0, 8}, {16, 0, 16, 8}}));
  EXPECT_TRUE(outline::outline_scaled(rect_mask({0, 0, 20, 20}, 0.5f), {0, 0, 40, 40}, 1).empty());
  EXPECT_FALSE(outline::outline_scaled(rect_mask({0, 0, 20, 20}, 0.51f), {0, 0, 40, 40}, 1).empty());
  EXPECT_TRUE(outline::outline_scaled(full, {5, 5, 5, 40}, 1).empty());
}

// At step 1 the segments, cut into unit edges, are exactly the edges between an inside pixel
// and an outside one (pixels beyond the bounds count as outside).
TEST(Outline, StepOneIsTheExactPixelBoundary) {
  std::mt19937 rng(5);
  for (int trial = 0; trial < 30; ++trial) {
    Surface m = mask();
    const Rect b{std::int32_t(rng() % 7) - 3, std::int32_t(rng() % 7) - 3, 20 + std::int32_t(rng() % 20),
                 15 + std::int32_t(rng() % 20)};
    std::set<std::pair<int, int>> inside;
    for (int y = b.y0 - 2; y < b.y1 + 2; ++y)
      for (int x = b.x0 - 2; x < b.x1 + 2; ++x) {
        const float v[1] = {rng() % 3 == 0 ? 1.0f : 0.0f};
        m.write_pixel(x, y, v);
        if (v[0] > 0.5f && x >= b.x0 && x < b.x1 && y >= b.y0 && y < b.y1) inside.insert({x, y});
      }
    // Unit edges: (x, y, horizontal).
    std::multiset<std::tuple<int, int, bool>> want, got;
    for (int y = b.y0; y <= b.y1; ++y)
      for (int x = b.x0; x < b.x1; ++x)
        if (inside.contains({x, y - 1}) != inside.contains({x, y})) want.insert({x, y, true});
    for (int x = b.x0; x <= b.x1; ++x)
      for (int y = b.y0; y < b.y1; ++y)
        if (inside.contains({x - 1, y}) != inside.contains({x, y})) want.insert({x, y, false});
    for (const Seg& s : outline::outline_scaled(m, b, 1)) {
      ASSERT_TRUE(s[0] == s[2] || s[1] == s[3]);
      if (s[1] == s[3]) {
        for (int x = s[0]; x < s[2]; ++x) got.insert({x, s[1], true});
      } else {
        for (int y = s[1]; y < s[3]; ++y) got.insert({s[0], y, false});
      }
    }
    EXPECT_EQ(got, want) << "trial " << trial;
  }
}

TEST(Outline, ScaleRegionAndKey) {
  struct Row {
    float zoom;
    std::int32_t k;
  };
  for (const Row r : {Row{0.5f, 2}, Row{0.49f, 2}, Row{0.24f, 4}, Row{2.0f, 1}, Row{1.0f, 1},
                      Row{0.3f, 2}, Row{0.1f, 8}, Row{0.01f, 64}, Row{0.0f, 64}}) {
    EXPECT_EQ(outline::scale_for(r.zoom), r.k) << r.zoom;
  }
  // 512-pixel blocks at k = 2, one block of margin: x 100..900 spans blocks 0 and 1.
  EXPECT_EQ(outline::region_for(900.0, 50.0, 100.0, 700.0, 2), (Rect{-512, -512, 1536, 1536}));
  EXPECT_EQ(outline::region_for(-10.5, 0.0, 10.0, 0.0, 1), (Rect{-512, -256, 512, 512}));
  Surface m = rect_mask({0, 0, 300, 300});
  const Rect region{0, 0, 512, 512};
  const std::uint64_t key = outline::trace_key(m, region, 1, 7);
  EXPECT_EQ(outline::trace_key(m, region, 1, 7), key);
  EXPECT_NE(outline::trace_key(m, region, 2, 7), key);
  EXPECT_NE(outline::trace_key(m, region, 1, 8), key);
  EXPECT_NE(outline::trace_key(m, {0, 0, 512, 768}, 1, 7), key);
  // An edit of a snapshot's selection writes a new tile.
  const Surface snapshot = m;
  const float v[1] = {0.0f};
  m.write_pixel(5, 5, v);
  EXPECT_NE(outline::trace_key(m, region, 1, 7), key);
  EXPECT_EQ(outline::trace_key(snapshot, region, 1, 7), key);
}

}  // namespace
}  // namespace outline_test
