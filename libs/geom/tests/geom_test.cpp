/*
 * Tests rectangles, tile coordinates, affine maps and debug strings, mostly through tables of
 * cases that reach both ends of the 32-bit range. Rectangles are half-open: x0 and y0 are inside,
 * x1 and y1 are not. Tiles are 256 pixels wide and high, and a pixel's tile is its coordinate
 * shifted right by 8, which rounds down for negative values too. The tile walks go row by row,
 * from left to right.
 */
#include "corvanthel_geom/geom.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <unordered_set>
#include <vector>

namespace corvanthel_geom {
namespace {

constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();

// Keeps the order of the walk, so comparing the result with a list checks order as well as
// content. Use it on small rectangles only, since it stores every tile.
std::vector<TileCoord> collect(const Rect& r) {
  std::vector<TileCoord> out;
  for (TileCoord t : r.tiles()) out.push_back(t);
  return out;
}

TEST(Rect, Emptiness) {
  struct Case {
    Rect r;
    bool empty;
    std::uint64_t area;
  };
  // Reversed edges count as empty with area 0, not as a negative size. The widest case has sides
  // of 2^32 - 1, whose product still fits in 64 bits. In the last case a wrapping 32-bit `kMin -
  // kMax` would give 1 and make the rectangle look one pixel wide.
  const Case cases[] = {
      {{0, 0, 0, 10}, true, 0},
      {{5, 5, 4, 9}, true, 0},
      {{0, 0, 1, 1}, false, 1},
      {{-3, -3, 3, 3}, false, 36},
      {{kMin, kMin, kMax, kMax}, false, std::uint64_t(0xFFFFFFFF) * 0xFFFFFFFF},
      {{kMax, 0, kMin, 1}, true, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.r.is_empty(), c.empty) << debug_string(c.r);
    EXPECT_EQ(c.r.area(), c.area) << debug_string(c.r);
  }
}

TEST(Rect, Union) {
  struct Case {
    Rect a, b, expected;
  };
  // The result is the bounding box: in the third case rows 10 to 19 lie in neither input but are
  // covered.
  const Case cases[] = {
      // An empty left side gives the right side unchanged, even when that is empty too.
      {{3, 3, 3, 3}, {7, 7, 2, 2}, {7, 7, 2, 2}},
      {{0, 0, 10, 10}, {7, 7, 2, 2}, {0, 0, 10, 10}},
      {{0, 0, 10, 10}, {-5, 20, 1, 30}, {-5, 0, 10, 30}},
      {{7, 7, 2, 2}, {1, 2, 3, 4}, {1, 2, 3, 4}},
      {{0, 0, 1, 1}, {0, 0, 1, 1}, {0, 0, 1, 1}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.a.union_(c.b), c.expected) << debug_string(c.a) << " ∪ " << debug_string(c.b);
  }
}

TEST(Rect, IntersectAndContain) {
  const Rect a{0, 0, 10, 10};
  EXPECT_EQ(a.intersect({5, 5, 20, 20}), (Rect{5, 5, 10, 10}));
  EXPECT_TRUE(a.intersect({10, 0, 20, 10}).is_empty());  // touching edges share no pixel
  EXPECT_FALSE(a.intersects({10, 0, 20, 10}));
  EXPECT_TRUE(a.contains(0, 0));
  EXPECT_FALSE(a.contains(10, 5));
  EXPECT_TRUE(a.contains(Rect{2, 2, 10, 10}));
  EXPECT_FALSE(a.contains(Rect{2, 2, 11, 10}));
  EXPECT_TRUE(a.contains(Rect{50, 50, 40, 40}));  // empty
  // Translation saturates: both x edges stop at `kMax`, so the moved rectangle becomes empty.
  EXPECT_EQ((Rect{kMax - 1, 0, kMax, 1}).translate(5, 0), (Rect{kMax, 0, kMax, 1}));
  EXPECT_EQ(Rect::from_size(-4, 2, 8, 3), (Rect{-4, 2, 4, 5}));
}

TEST(Rect, TileWalks) {
  struct Case {
    Rect r;
    std::vector<TileCoord> tiles;
  };
  // The last tile comes from the last pixel inside, x1 - 1: a right edge of 256 ends at pixel 255
  // in tile 0, while 257 reaches tile 1. For {255, 255, 513, 257} the columns run from 0 to 512 >>
  // 8 = 2 and the rows from 0 to 256 >> 8 = 1, giving six tiles.
  const Case cases[] = {
      {{0, 0, 256, 256}, {{0, 0}}},
      {{0, 0, 257, 1}, {{0, 0}, {1, 0}}},
      {{-1, -1, 1, 1}, {{-1, -1}, {0, -1}, {-1, 0}, {0, 0}}},
      {{10, 10, 10, 500}, {}},
      {{-257, -256, -256, -255}, {{-2, -1}}},
      {{255, 255, 513, 257}, {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}}},
      {{kMax - 1, kMax - 1, kMax, kMax}, {{kMax >> 8, kMax >> 8}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(collect(c.r), c.tiles) << debug_string(c.r);
    // `size()` has to agree with the number of tiles the walk yields, also for an empty rectangle.
    EXPECT_EQ(c.r.tiles().size(), c.tiles.size()) << debug_string(c.r);
  }
}

TEST(Rect, TileWalkOverTheWholeRange) {
  // The widest rectangle: 2^24 tiles a row. Only count the first row and check the corners.
  const Rect all{kMin, kMin, kMax, kMax};
  auto range = all.tiles();
  // 2^24 tiles across times 2^24 down, a count that needs 64 bits.
  EXPECT_EQ(range.size(), std::uint64_t(1) << 48);
  auto it = range.begin();
  EXPECT_EQ(*it, (TileCoord{kMin >> 8, kMin >> 8}));
  for (int i = 0; i < (1 << 24); ++i) ++it;
  EXPECT_EQ(*it, (TileCoord{kMin >> 8, (kMin >> 8) + 1}));  // wrapped to the next row
}

TEST(TileCoord, OfPixelAndRect) {
  struct Case {
    std::int32_t x;
    std::int32_t tile;
  };
  // Pixel -1 belongs to tile -1; a division that truncates toward zero would put it in tile 0
  // together with pixel 255.
  const Case cases[] = {{0, 0}, {255, 0}, {256, 1}, {-1, -1}, {-256, -1}, {-257, -2}, {kMin, kMin >> 8}};
  for (const auto& c : cases) EXPECT_EQ(TileCoord::of_pixel(c.x, c.x), (TileCoord{c.tile, c.tile})) << c.x;

  EXPECT_EQ(tile_rect({0, 0}), (Rect{0, 0, 256, 256}));
  EXPECT_EQ(tile_rect({-1, 2}), (Rect{-256, 512, 0, 768}));
  // The far edges saturate at the largest 32-bit value.
  EXPECT_EQ(tile_rect({kMax >> 8, 0}).x1, kMax);
}

TEST(TileCoord, OrderAndHash) {
  // Ordering compares `tx` first and `ty` second, so sorted tiles run down the columns, unlike the
  // row-by-row walk.
  EXPECT_LT((TileCoord{0, 5}), (TileCoord{1, -5}));
  EXPECT_LT((TileCoord{1, -5}), (TileCoord{1, 0}));
  std::unordered_set<TileCoord> seen;
  for (int y = -20; y < 20; ++y)
    for (int x = -20; x < 20; ++x) seen.insert({x, y});
  // 40 × 40 different coordinates, negative ones included, stay distinct.
  EXPECT_EQ(seen.size(), 1600u);
}

TEST(Affine, Composition) {
  const Affine translate = Affine::translate(5, 0);
  const Affine scale = Affine::scale(2, 2);
  // Translate first, then scale: (1, 1) -> (6, 1) -> (12, 2).
  const Affine t_then_s = translate.then(scale);
  EXPECT_EQ(t_then_s.apply({1, 1}), (Point{12, 2}));
  // `mul` applies its second argument first, the reverse of how `then` reads.
  EXPECT_EQ(Affine::mul(scale, translate), t_then_s);
  // The other order: scale first then translate.
  EXPECT_EQ(scale.then(translate).apply({1, 1}), (Point{7, 2}));
  EXPECT_EQ(Affine::identity().then(t_then_s), t_then_s);

  // A general map composed with its inverse is the identity (within rounding).
  const Affine g{{1.5, 0.25, -0.5, 2.0, 10.0, -3.0}};
  const auto inv = g.inverse();
  // Stops the test here on failure, because `*inv` is used next. The determinant is 1.5 · 2 - 0.25
  // · (-0.5) = 3.125, so an inverse exists.
  ASSERT_TRUE(inv.has_value());
  const Affine id = g.then(*inv);
  const Affine exact = Affine::identity();
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(id.m[i], exact.m[i], 1e-12) << i;
  // A zero scale flattens the plane and has no inverse; a NaN entry gives none either.
  EXPECT_FALSE(Affine::scale(0, 1).inverse().has_value());
  EXPECT_FALSE((Affine{{std::nan(""), 0, 0, 1, 0, 0}}).inverse().has_value());
}

TEST(Geometry, DebugForms) {
  // Integer fields print bare, while doubles always show a decimal part, as in `1.0` below.
  EXPECT_EQ(debug_string(Rect{0, -1, 2, 3}), "Rect { x0: 0, y0: -1, x1: 2, y1: 3 }");
  EXPECT_EQ(debug_string(Point{1, 2.5}), "Point { x: 1.0, y: 2.5 }");
  EXPECT_EQ(debug_string(TileCoord{0, -1}), "TileCoord { tx: 0, ty: -1 }");
  EXPECT_EQ(debug_string(Size{3, 4}), "Size { width: 3, height: 4 }");
  EXPECT_EQ(debug_string(Affine::identity()), "Affine { m: [1.0, 0.0, 0.0, 1.0, 0.0, 0.0] }");
}

}  // namespace
}  // namespace corvanthel_geom
