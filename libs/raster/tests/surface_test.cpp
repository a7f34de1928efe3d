#include "corvanthel_raster/surface.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <span>

#include "corvanthel_base/panic.hpp"
#include "test_support.hpp"

namespace corvanthel_raster {
namespace {

using corvanthel_base::Panic;
using corvanthel_geom::tile_rect;
using testing::all_formats;
using testing::bytes_of;

constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();

const PixelFormat kSurfaceRgba8{ColorMode::Rgb, SampleType::U8, true};
const PixelFormat kSurfaceGray8{ColorMode::Grayscale, SampleType::U8, false};
const PixelFormat kGrayF{ColorMode::Grayscale, SampleType::F32, false};

std::vector<float> surface_pixel_at(const Surface& s, std::int32_t x, std::int32_t y) {
  std::vector<float> v(s.format().samples_per_pixel());
  s.read_pixel(x, y, v);
  return v;
}

TEST(Surface, NewSurfaceReadsItsDefaultEverywhere) {
  const Surface s = Surface::with_default(kSurfaceRgba8, std::vector<float>{1, 0.5f, 0, 1});
  const std::vector<float> def{1, 128.0f / 255.0f, 0, 1};
  EXPECT_EQ(s.default_pixel(), def);
  for (auto [x, y] : {std::pair{0, 0}, {-1, -1}, {kMax, kMax}, {kMin, kMin}, {kMin, kMax}})
    EXPECT_EQ(surface_pixel_at(s, x, y), def) << x << "," << y;
  EXPECT_EQ(s.tile_bounds(), (Rect{0, 0, 0, 0}));
  EXPECT_EQ(s.content_bounds(), (Rect{0, 0, 0, 0}));
  EXPECT_TRUE(s.tiles().empty());
  EXPECT_EQ(bytes_of(Surface(kSurfaceRgba8).default_bytes()),
            (std::vector<std::uint8_t>{0, 0, 0, 0}));
}

TEST(Surface, WithDefaultTakesMissingAndExtraValues) {
  EXPECT_EQ(bytes_of(Surface::with_default(kSurfaceRgba8, std::vector<float>{1}).default_bytes()),
            (std::vector<std::uint8_t>{255, 0, 0, 0}));
  EXPECT_EQ(
      bytes_of(
          Surface::with_default(kSurfaceGray8, std::vector<float>{0.5f, 1, 1}).default_bytes()),
      (std::vector<std::uint8_t>{128}));
}

TEST(Surface, NegativeCoordinatesAndTileEdges) {
  for (const PixelFormat& f : all_formats()) {
    Surface s(f);
    std::vector<float> v(f.samples_per_pixel(), 1.0f);
    s.write_pixel(-1, -1, v);
    ASSERT_EQ(s.tiles().size(), 1u);
    ASSERT_TRUE(s.tiles().count(TileCoord{-1, -1}));
    const TileData& data = s.tiles().at(TileCoord{-1, -1})->data;
    const std::size_t bpp = f.bytes_per_pixel();
    const std::size_t at = (255 * 256 + 255) * bpp;
    for (std::size_t i = 0; i < data.size(); ++i) {
      if (i < at && data[i] != 0) FAIL() << debug_string(f) << " byte " << i;
    }
    bool written = false;
    for (std::size_t i = at; i < at + bpp; ++i) written |= data[i] != 0;
    EXPECT_TRUE(written) << debug_string(f);
    EXPECT_EQ(surface_pixel_at(s, -1, -1), v);
    EXPECT_EQ(surface_pixel_at(s, 0, 0), std::vector<float>(f.samples_per_pixel(), 0.0f));
    EXPECT_EQ(surface_pixel_at(s, -257, -1), std::vector<float>(f.samples_per_pixel(), 0.0f));
  }
}

TEST(Surface, RegionsMatchSinglePixels) {
  for (const PixelFormat& f : all_formats()) {
    const Surface s = testing::scattered_surface(f, 7);
    const Rect r{-260, -30, 300, 10};  // crosses tile edges and absent tiles
    const std::vector<float> region = s.read_region(r);
    const std::size_t spp = f.samples_per_pixel();
    ASSERT_EQ(region.size(), std::size_t(r.area()) * spp);
    std::size_t i = 0;
    for (std::int32_t y = r.y0; y < r.y1; ++y)
      for (std::int32_t x = r.x0; x < r.x1; ++x, i += spp) {
        const auto px = surface_pixel_at(s, x, y);
        for (std::size_t c = 0; c < spp; ++c)
          if (std::bit_cast<std::uint32_t>(region[i + c]) != std::bit_cast<std::uint32_t>(px[c]))
            FAIL() << debug_string(f) << " at " << x << "," << y;
      }
    // Writing the region back into a fresh surface reproduces every pixel.
    Surface copy = Surface::with_default(f, s.default_pixel());
    copy.write_region(r, region);
    std::vector<float> again;
    copy.read_region_into(r, again);
    EXPECT_EQ(std::vector<std::uint8_t>(reinterpret_cast<const std::uint8_t*>(again.data()),
                                        reinterpret_cast<const std::uint8_t*>(again.data() + again.size())),
              std::vector<std::uint8_t>(reinterpret_cast<const std::uint8_t*>(region.data()),
                                        reinterpret_cast<const std::uint8_t*>(region.data() + region.size())))
        << debug_string(f);
  }
}

TEST(Surface, ARegionReadIntoASpanSetsExactlyItsValues) {
  for (const PixelFormat& f : all_formats()) {
    const Surface s = testing::scattered_surface(f, 7);
    const Rect r{-260, -30, 300, 10};  // crosses tile edges and absent tiles
    const std::vector<float> region = s.read_region(r);
    // The values land between two guards that keep their sentinel.
    constexpr float kGuard = -1234.5f;
    std::vector<float> buffer(region.size() + 6, kGuard);
    s.read_region_to(r, std::span<float>(buffer).subspan(3, region.size()));
    EXPECT_EQ(std::memcmp(buffer.data() + 3, region.data(), region.size() * sizeof(float)), 0)
        << debug_string(f);
    for (std::size_t i : {0, 1, 2}) {
      EXPECT_EQ(buffer[i], kGuard) << debug_string(f);
      EXPECT_EQ(buffer[buffer.size() - 1 - i], kGuard) << debug_string(f);
    }
    // A span one value short or long is refused before anything is written.
    for (const std::size_t n : {region.size() - 1, region.size() + 1}) {
      std::vector<float> wrong(n, kGuard);
      try {
        s.read_region_to(r, wrong);
        FAIL() << debug_string(f);
      } catch (const Panic& p) {
        EXPECT_STREQ(p.what(), "region data length mismatch");
      }
      EXPECT_EQ(std::count(wrong.begin(), wrong.end(), kGuard), std::ptrdiff_t(n))
          << debug_string(f);
    }
  }
}

TEST(Surface, WriteRegionChecksItsLength) {
  Surface s(kSurfaceRgba8);
  const Rect r{0, 0, 2, 2};
  const std::vector<float> one_too_many(17, 1.0f);
  try {
    s.write_region(r, one_too_many);
    FAIL();
  } catch (const Panic& p) {
    EXPECT_STREQ(p.what(), "region data length mismatch");
  }
  EXPECT_TRUE(s.tiles().empty());
  try {
    s.write_region(Rect{kMin, kMin, kMax, kMax}, one_too_many);
    FAIL();
  } catch (const Panic& p) {
    EXPECT_STREQ(p.what(), "region data length mismatch");
  }
  EXPECT_THROW((void)s.read_region(Rect{kMin, kMin, kMax, kMax}), Panic);
  EXPECT_TRUE(s.tiles().empty());
  s.write_region(Rect{5, 5, 5, 9}, {});
  EXPECT_TRUE(s.tiles().empty());
  EXPECT_TRUE(s.read_region(Rect{3, 3, 1, 1}).empty());
}

TEST(Surface, FillRect) {
  Surface s(kSurfaceRgba8);
  s.fill_rect(Rect{250, -3, 260, 2}, std::vector<float>{1, 0, 0, 1, 0.5f, 0.5f});  // extras ignored
  EXPECT_EQ(s.tiles().size(), 4u);
  EXPECT_EQ(surface_pixel_at(s, 259, -3), (std::vector<float>{1, 0, 0, 1}));
  EXPECT_EQ(surface_pixel_at(s, 260, -3), (std::vector<float>{0, 0, 0, 0}));
  EXPECT_EQ(s.content_bounds(), (Rect{250, -3, 260, 2}));
  EXPECT_THROW(s.fill_rect(Rect{0, 0, 1, 1}, std::vector<float>{1, 1, 1}), Panic);
}

// Every pixel within 8 of `r`, as far as the plane goes (the largest coordinate included,
// which no rectangle reaches), read one at a time.
std::vector<float> pixels_around(const Surface& s, const Rect& r) {
  std::vector<float> out, px(s.format().samples_per_pixel());
  const auto lo = [](std::int64_t v) { return std::max<std::int64_t>(v - 8, kMin); };
  const auto hi = [](std::int64_t v) { return std::min<std::int64_t>(v + 8, kMax); };
  for (std::int64_t y = lo(r.y0); y <= hi(r.y1); ++y)
    for (std::int64_t x = lo(r.x0); x <= hi(r.x1); ++x) {
      s.read_pixel(std::int32_t(x), std::int32_t(y), px);
      out.insert(out.end(), px.begin(), px.end());
    }
  return out;
}

// At the plane's edges a fill changes the pixels of its rectangle alone, as writing the same
// values over the rectangle does: the last tile of each axis holds a pixel (at the largest
// coordinate) that no rectangle reaches, so a fill up to the edge covers that tile only in part.
TEST(Surface, FillRectAtThePlanesEdgesChangesOnlyItsRectangle) {
  struct Case {
    const char* name;
    Rect rect;
    std::vector<std::pair<std::int32_t, std::int32_t>> marks;  // written before, outside rect
  };
  const Case cases[] = {
      {"last column of tiles", {kMax - 255, 0, kMax, 256}, {{kMax, 5}}},
      {"last row of tiles", {0, kMax - 255, 256, kMax}, {{5, kMax}}},
      {"last tile",
       {kMax - 255, kMax - 255, kMax, kMax},
       {{kMax, kMax - 100}, {kMax - 100, kMax}, {kMax, kMax}}},
      {"last tiles, several",
       {kMax - 600, kMax - 300, kMax, kMax},
       {{kMax, kMax - 290}, {kMax - 7, kMax}}},
      {"last tiles, untouched", {kMax - 600, kMax - 300, kMax, kMax}, {}},
      {"first tile",
       {kMin, kMin, kMin + 256, kMin + 256},
       {{kMin + 256, kMin}, {kMin, kMin + 256}}},
      {"first tiles, several", {kMin, kMin, kMin + 700, kMin + 300}, {{kMin + 700, kMin + 3}}},
      {"first column, last row", {kMin, kMax - 255, kMin + 256, kMax}, {{kMin + 3, kMax}}},
  };
  const std::vector<float> red{1, 0, 0, 1};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Surface filled(kSurfaceRgba8);
    for (const auto& [x, y] : c.marks) filled.write_pixel(x, y, std::vector<float>{0, 0, 1, 1});
    Surface written = filled;
    filled.fill_rect(c.rect, red);
    std::vector<float> values;
    for (std::uint64_t i = 0; i < c.rect.area(); ++i)
      values.insert(values.end(), red.begin(), red.end());
    written.write_region(c.rect, values);
    EXPECT_EQ(pixels_around(filled, c.rect), pixels_around(written, c.rect));
    for (const auto& [x, y] : c.marks)
      EXPECT_EQ(filled.rgba(x, y), (Rgba{0, 0, 1, 1})) << x << ", " << y;
  }
}

// A caller's loop for the scans of a surface's outer tiles, last first.
void backwards(std::size_t n, const void* body, void (*run)(const void*, std::size_t)) {
  for (std::size_t i = n; i-- > 0;) run(body, i);
}

TEST(Surface, ContentBounds) {
  Surface s(kSurfaceGray8);
  s.write_pixel(300, 5, std::vector<float>{1});
  EXPECT_EQ(s.content_bounds(), (Rect{300, 5, 301, 6}));
  s.write_pixel(-10, 700, std::vector<float>{1});
  EXPECT_EQ(s.content_bounds(), (Rect{-10, 5, 301, 701}));
  // Interior tiles are skipped only when they cannot grow the result.
  Surface grid(kSurfaceGray8);
  for (std::int32_t ty = 0; ty < 5; ++ty)
    for (std::int32_t tx = 0; tx < 5; ++tx) grid.tile_mut({tx, ty});
  grid.write_pixel(600, 640, std::vector<float>{0.5f});
  EXPECT_EQ(grid.content_bounds(), (Rect{600, 640, 601, 641}));
  EXPECT_EQ(grid.content_bounds(backwards), (Rect{600, 640, 601, 641}));
  grid.write_pixel(0, 1279, std::vector<float>{0.5f});
  EXPECT_EQ(grid.content_bounds(), (Rect{0, 640, 601, 1280}));
  EXPECT_EQ(grid.content_bounds(backwards), (Rect{0, 640, 601, 1280}));
  // Content near the far corners of the coordinate range (a half-open rectangle ends at kMax).
  Surface far(kSurfaceGray8);
  far.write_pixel(kMax - 1, kMax - 1, std::vector<float>{1});
  far.write_pixel(kMin, kMin, std::vector<float>{1});
  EXPECT_EQ(far.content_bounds(), (Rect{kMin, kMin, kMax, kMax}));
}

// The content rectangle against every pixel's bytes compared with the default: runs and single
// pixels in tiles of a 3 × 2 block (full rows, full columns, a tile's corners, rows that widen
// after a narrow first row, tiles written back to the default), two formats, two defaults; the
// same with the outer tiles scanned by a caller's loop.
TEST(Surface, ContentBoundsEqualsThePixelsThatDifferFromTheDefault) {
  struct Case {
    const char* name;
    std::vector<Rect> runs;  // rectangles given the other value, in order
    std::vector<Rect> back;  // then given the default again
  };
  const Case cases[] = {
      {"one pixel", {{300, 5, 301, 6}}, {}},
      {"a tile's four corners",
       {{0, 0, 1, 1}, {255, 0, 256, 1}, {0, 255, 1, 256}, {255, 255, 256, 256}},
       {}},
      {"a narrow first row, a wider one below", {{100, 10, 101, 11}, {20, 200, 240, 201}}, {}},
      {"a first row from the left edge, a longer one below",
       {{0, 10, 50, 11}, {20, 100, 240, 101}},
       {}},
      {"a first row to the right edge, one further left below",
       {{200, 10, 256, 11}, {5, 100, 6, 101}},
       {}},
      {"full rows", {{-256, 30, 0, 31}, {-256, 220, 0, 221}}, {}},
      {"a full column", {{513, 0, 514, 256}}, {}},
      {"a pixel just past either end of the row above",
       {{10, 10, 20, 11}, {20, 50, 21, 51}, {9, 60, 10, 61}},
       {}},
      {"whole tiles", {{-256, 0, 512, 512}}, {}},
      {"whole tiles with a hole left at the default", {{-256, 0, 512, 512}}, {{-256, 0, 512, 300}}},
      {"a full tile cleared but for its last row", {{0, 256, 256, 512}}, {{0, 256, 256, 511}}},
      {"the last column of a tile and the first of the next",
       {{255, 300, 256, 301}, {256, 40, 257, 41}},
       {}},
  };
  const std::pair<PixelFormat, std::vector<float>> surfaces[] = {
      {kSurfaceGray8, {0}}, {kSurfaceRgba8, {0.2f, 0.4f, 0.6f, 1}}, {kGrayF, {0.5f}}};
  const Rect block{-256, 0, 768, 512};
  for (const auto& [format, def] : surfaces)
    for (const Case& c : cases) {
      Surface s = Surface::with_default(format, def);
      for (std::int32_t ty = 0; ty < 2; ++ty)
        for (std::int32_t tx = -1; tx < 3; ++tx) s.tile_mut({tx, ty});
      std::vector<float> other(def);
      other[0] = def[0] > 0.5f ? 0.1f : 0.9f;
      for (const Rect& r : c.runs) s.fill_rect(r, other);
      for (const Rect& r : c.back) s.fill_rect(r, def);
      const std::vector<std::uint8_t> bytes = s.to_interleaved(block);
      const std::size_t bpp = format.bytes_per_pixel();
      Rect expected{0, 0, 0, 0};
      for (std::int32_t y = block.y0; y < block.y1; ++y)
        for (std::int32_t x = block.x0; x < block.x1; ++x) {
          const std::size_t at =
              (std::size_t(y - block.y0) * std::size_t(block.width()) + std::size_t(x - block.x0)) *
              bpp;
          if (std::memcmp(bytes.data() + at, s.default_bytes().data(), bpp) != 0)
            expected = expected.union_(Rect{x, y, x + 1, y + 1});
        }
      EXPECT_EQ(s.content_bounds(), expected) << debug_string(format) << " " << c.name;
      EXPECT_EQ(s.content_bounds(backwards), expected)
          << debug_string(format) << " " << c.name << ", by a loop";
    }
}

TEST(Surface, DefaultValuedTileAndPrune) {
  Surface s = Surface::with_default(kSurfaceGray8, std::vector<float>{0.5f});
  s.write_pixel(10, 10, std::vector<float>{1});
  s.write_pixel(10, 10, std::vector<float>{0.5f});
  EXPECT_TRUE(s.has_tiles_in(Rect{0, 0, 1, 1}));
  EXPECT_FALSE(s.has_tiles_in(Rect{256, 0, 300, 1}));
  EXPECT_FALSE(s.has_tiles_in(Rect{0, 0, 0, 1}));
  EXPECT_TRUE(s.has_tiles_in(Rect{kMin, kMin, kMax, kMax}));
  EXPECT_EQ(s.tile_bounds(), (Rect{0, 0, 256, 256}));
  EXPECT_EQ(s.content_bounds(), (Rect{0, 0, 0, 0}));
  s.write_pixel(-600, 0, std::vector<float>{0.2f});
  s.prune();
  EXPECT_EQ(s.tiles().size(), 1u);
  EXPECT_TRUE(s.tiles().count(TileCoord{-3, 0}));
  EXPECT_EQ(s.tile_bounds(), (Rect{-768, 0, -512, 256}));
}

TEST(Surface, PruneComparesBytesNotValues) {
  Surface s(kGrayF);
  s.write_pixel(3, 3, std::vector<float>{-0.0f});
  s.write_pixel(300, 3, std::vector<float>{0.0f});
  s.prune();
  ASSERT_EQ(s.tiles().size(), 1u);
  EXPECT_TRUE(s.tiles().count(TileCoord{0, 0}));
  EXPECT_EQ(s.content_bounds(), (Rect{3, 3, 4, 4}));
}

TEST(Surface, EqualityIsStructural) {
  Surface a = Surface::with_default(kSurfaceGray8, std::vector<float>{0.5f});
  Surface b = a;
  EXPECT_EQ(a, b);
  b.write_pixel(0, 0, std::vector<float>{0.5f});  // explicit tile equal to the default
  EXPECT_FALSE(a == b);
  a.prune();
  b.prune();
  EXPECT_EQ(a, b);
  a.write_pixel(1, 1, std::vector<float>{1});
  b.write_pixel(1, 1, std::vector<float>{1});  // different tiles, equal bytes
  EXPECT_EQ(a, b);
  EXPECT_FALSE(a == Surface::with_default(kSurfaceGray8, std::vector<float>{0.6f}));
  EXPECT_FALSE(Surface(kSurfaceGray8) == Surface(kGrayF));
}

TEST(Surface, CopyOnWriteIsolation) {
  Surface a(kSurfaceRgba8);
  for (std::int32_t i = 0; i < 4; ++i) a.write_pixel(i * 256, 0, std::vector<float>{1, 0, 0, 1});
  const Surface snapshot = a;
  Surface b = a;
  b.write_pixel(5, 5, std::vector<float>{0, 1, 0, 1});
  EXPECT_EQ(a, snapshot);
  EXPECT_EQ(surface_pixel_at(a, 5, 5), (std::vector<float>{0, 0, 0, 0}));
  EXPECT_EQ(surface_pixel_at(b, 5, 5), (std::vector<float>{0, 1, 0, 1}));
  EXPECT_NE(a.tiles().at({0, 0}), b.tiles().at({0, 0}));
  for (std::int32_t i = 1; i < 4; ++i) EXPECT_EQ(a.tiles().at({i, 0}), b.tiles().at({i, 0}));
  // The writer now holds its tile alone and writes it in place.
  const Tile* before = b.tiles().at({0, 0}).get();
  b.write_pixel(6, 6, std::vector<float>{0, 1, 0, 1});
  EXPECT_EQ(b.tiles().at({0, 0}).get(), before);
  // Writes to the original leave the copies alone.
  a.fill_rect(Rect{0, 0, 1024, 1}, std::vector<float>{1, 1, 1, 1});
  EXPECT_EQ(surface_pixel_at(b, 256, 0), (std::vector<float>{1, 0, 0, 1}));
  EXPECT_EQ(surface_pixel_at(snapshot, 300, 0), (std::vector<float>{0, 0, 0, 0}));
}

TEST(Surface, WholeTileWritesLeaveSharedTilesAlone) {
  Surface a = Surface::with_default(kSurfaceRgba8, std::vector<float>{0, 0, 1, 1});
  a.write_pixel(10, 10, std::vector<float>{1, 0, 0, 1});
  const Surface snapshot = a;
  const Rect tile{0, 0, 256, 256};
  a.fill_rect(tile, std::vector<float>{0, 1, 0, 1});
  EXPECT_NE(a.tiles().at({0, 0}), snapshot.tiles().at({0, 0}));
  EXPECT_EQ(surface_pixel_at(snapshot, 10, 10), (std::vector<float>{1, 0, 0, 1}));
  EXPECT_EQ(surface_pixel_at(snapshot, 11, 10), (std::vector<float>{0, 0, 1, 1}));
  const Surface second = a;
  a.write_region(Rect{-256, 0, 512, 256}, std::vector<float>(std::size_t(768) * 256 * 4, 1.0f));
  EXPECT_EQ(surface_pixel_at(second, 100, 100), (std::vector<float>{0, 1, 0, 1}));
  EXPECT_EQ(surface_pixel_at(a, 100, 100), (std::vector<float>{1, 1, 1, 1}));
  EXPECT_EQ(surface_pixel_at(a, -1, 255), (std::vector<float>{1, 1, 1, 1}));
  EXPECT_EQ(surface_pixel_at(a, 0, 256), (std::vector<float>{0, 0, 1, 1}));
  EXPECT_EQ(a.tiles().size(), 3u);
}

// Owning tiles ahead of a writer: enough tiles that their memory comes as one batch, shared ones
// copied (the other holder keeps its own), held ones kept in place, absent ones made of the
// default pixel (zero and not zero), every pixel as before.
TEST(Surface, OwnTilesCopiesSharedAndMakesAbsentTilesWithTheirPixels) {
  for (const float blue : {0.0f, 1.0f}) {
    Surface a = Surface::with_default(kSurfaceRgba8, std::vector<float>{0, 0, blue, blue});
    std::vector<TileCoord> coords;
    for (std::int32_t ty = 0; ty < 4; ++ty)
      for (std::int32_t tx = 0; tx < 8; ++tx) {
        coords.push_back({tx, ty});
        if ((tx + ty) % 3 != 0)
          a.write_pixel(tx * 256 + tx, ty * 256 + ty,
                        std::vector<float>{float(tx) / 8, float(ty) / 4, 0.5f, 1});
      }
    const Surface snapshot = a;
    Surface b = a;
    b.write_pixel(1, 0, std::vector<float>{1, 1, 1, 1});  // tile (0, 0) now held by b alone
    const Tile* held = b.tiles().at({0, 0}).get();
    const Rect all{0, 0, 8 * 256, 4 * 256};
    const std::vector<float> pixels = b.read_region(all);
    b.own_tiles(coords);
    EXPECT_EQ(b.tiles().size(), coords.size());
    EXPECT_EQ(b.tiles().at({0, 0}).get(), held);
    for (const auto& [c, t] : b.tiles()) {
      EXPECT_EQ(t.use_count(), 1) << c.tx << "," << c.ty;
      const auto theirs = a.tiles().find(c);
      if (theirs != a.tiles().end()) {
        EXPECT_NE(t, theirs->second);
      }
    }
    EXPECT_EQ(a, snapshot);
    EXPECT_EQ(b.read_region(all), pixels);
  }
}

// Memory: sparse storage and sharing, counted in tiles.
TEST(Surface, HugeSurfaceWithOnePixelHoldsOneTile) {
  Surface s(kSurfaceRgba8);
  s.write_pixel(99'999, 99'999, std::vector<float>{1, 1, 1, 1});
  EXPECT_EQ(s.tiles().size(), 1u);
  EXPECT_EQ(s.content_bounds(), (Rect{99'999, 99'999, 100'000, 100'000}));
  // Readers allocate no tiles.
  std::vector<std::array<std::uint8_t, 4>> row(100'000);
  s.read_rgba8_into(Rect{0, 99'999, 100'000, 100'000}, row);
  EXPECT_EQ(s.tiles().size(), 1u);
  EXPECT_EQ(row[99'999], (std::array<std::uint8_t, 4>{255, 255, 255, 255}));
}

TEST(Surface, CopyOfThousandTilesSharesThemUntilOneIsWritten) {
  Surface a(kSurfaceGray8);
  for (std::int32_t ty = 0; ty < 25; ++ty)
    for (std::int32_t tx = 0; tx < 40; ++tx)
      a.write_pixel(tx * 256, ty * 256, std::vector<float>{0.2f});
  ASSERT_EQ(a.tiles().size(), 1000u);
  Surface b = a;
  std::set<const Tile*> distinct;
  for (const auto& [c, t] : a.tiles()) {
    EXPECT_EQ(t.use_count(), 2);
    EXPECT_EQ(t, b.tiles().at(c));
    distinct.insert(t.get());
  }
  for (const auto& [c, t] : b.tiles()) distinct.insert(t.get());
  EXPECT_EQ(distinct.size(), 1000u);  // no new pixel memory
  b.write_pixel(1000, 1000, std::vector<float>{1});
  for (const auto& [c, t] : b.tiles()) distinct.insert(t.get());
  EXPECT_EQ(distinct.size(), 1001u);  // exactly one tile copied
  std::size_t shared = 0;
  for (const auto& [c, t] : b.tiles()) shared += t == a.tiles().at(c);
  EXPECT_EQ(shared, 999u);
}

// Tiles stored at `s`'s coordinates, and the distinct tiles among them.
std::pair<std::size_t, std::size_t> stored_and_distinct(const Surface& s) {
  std::set<const Tile*> distinct;
  for (const auto& [c, t] : s.tiles()) distinct.insert(t.get());
  return {s.tiles().size(), distinct.size()};
}

TEST(Surface, UniformFillSharesOneTileAmongTheTilesItCoversAlike) {
  // 11 × 9 tile coordinates; the inner 9 × 7 are covered whole, the 36 around them in part: each
  // side's tiles are covered over the same part, and the four corners each over their own.
  const Rect r{-5, -5, 9 * 256 + 7, 7 * 256 + 3};
  Surface s(kSurfaceRgba8);
  s.fill_rect(r, std::vector<float>{1, 1, 1, 1});
  EXPECT_EQ(stored_and_distinct(s), (std::pair<std::size_t, std::size_t>{99, 1 + 4 + 4}));
  for (auto [x, y] :
       {std::pair{-5, -5}, {0, 0}, {1000, 1000}, {9 * 256 + 6, 7 * 256 + 2}, {-5, 1000}})
    EXPECT_EQ(surface_pixel_at(s, x, y), (std::vector<float>{1, 1, 1, 1})) << x << "," << y;
  for (auto [x, y] : {std::pair{-6, 0}, {0, -6}, {9 * 256 + 7, 0}, {0, 7 * 256 + 3}, {-6, 1000}})
    EXPECT_EQ(surface_pixel_at(s, x, y), (std::vector<float>{0, 0, 0, 0})) << x << "," << y;
  EXPECT_EQ(s.content_bounds(), r);

  // A write into one of the shared tiles copies that one alone.
  const Surface before = s;
  s.write_pixel(300, 300, std::vector<float>{1, 0, 0, 1});
  EXPECT_EQ(stored_and_distinct(s).second, 1u + 4u + 4u + 1u);
  EXPECT_EQ(surface_pixel_at(s, 300, 300), (std::vector<float>{1, 0, 0, 1}));
  EXPECT_EQ(surface_pixel_at(s, 301, 300), (std::vector<float>{1, 1, 1, 1}));
  EXPECT_EQ(surface_pixel_at(s, 600, 600), (std::vector<float>{1, 1, 1, 1}));
  EXPECT_EQ(surface_pixel_at(before, 300, 300), (std::vector<float>{1, 1, 1, 1}));

  // A conversion keeps the sharing: one converted tile for each shared one.
  const Surface wide = s.convert({ColorMode::Rgb, SampleType::U16, true});
  EXPECT_EQ(stored_and_distinct(wide), stored_and_distinct(s));
  EXPECT_EQ(surface_pixel_at(wide, 600, 600), (std::vector<float>{1, 1, 1, 1}));
  EXPECT_EQ(surface_pixel_at(wide, 300, 300), (std::vector<float>{1, 0, 0, 1}));
  EXPECT_EQ(wide.content_bounds(), r);
}

TEST(Surface, FillOfALargeCanvasStoresFourTiles) {
  // 30,000 × 30,000 pixels: 118 × 118 tile coordinates, those of the last row and column in part.
  Surface s(kSurfaceRgba8);
  s.fill_rect(Rect{0, 0, 30000, 30000}, std::vector<float>{1, 1, 1, 1});
  EXPECT_EQ(stored_and_distinct(s), (std::pair<std::size_t, std::size_t>{118 * 118, 4}));
  EXPECT_EQ(s.content_bounds(), (Rect{0, 0, 30000, 30000}));
  // Filling it back with the default leaves tiles that all read as the default; prune drops them.
  s.fill_rect(Rect{0, 0, 30000, 30000}, std::vector<float>{0, 0, 0, 0});
  EXPECT_EQ(s.content_bounds(), (Rect{0, 0, 0, 0}));
  s.prune();
  EXPECT_EQ(s.tiles().size(), 0u);
}

TEST(Surface, FillOverStoredTilesMatchesPixelWrites) {
  // Tiles held alone, tiles shared with a copy and one tile stored at two places, filled in part
  // and whole; the oracle writes the same pixels one at a time.
  Surface s(kSurfaceRgba8);
  for (std::int32_t i = 0; i < 6; ++i)
    s.write_pixel(i * 256 + i, 3 * i, std::vector<float>{0, 0, 1, 1});
  s.set_tile({0, 1}, s.tiles().at({1, 0}));
  s.set_tile({2, 1}, s.tiles().at({1, 0}));
  const Surface copy = s;
  s.write_pixel(5 * 256 + 9, 9, std::vector<float>{0, 1, 0, 1});  // tile (5, 0) now held alone
  Surface oracle = s;
  const Rect r{100, 20, 5 * 256 + 30, 2 * 256 + 7};
  const std::vector<float> red{1, 0, 0, 1};
  s.fill_rect(r, red);
  for (std::int32_t y = r.y0; y < r.y1; ++y)
    for (std::int32_t x = r.x0; x < r.x1; ++x) oracle.write_pixel(x, y, red);
  const Rect all{-256, -256, 7 * 256, 4 * 256};
  EXPECT_EQ(s.to_interleaved(all), oracle.to_interleaved(all));
  EXPECT_EQ(copy.rgba(5 * 256 + 9, 9), (Rgba{0, 0, 0, 0}));
  EXPECT_EQ(copy.rgba(256 + 1, 3), (Rgba{0, 0, 1, 1}));
  EXPECT_EQ(copy.rgba(2 * 256 + 1, 256 + 3), (Rgba{0, 0, 1, 1}));
}

TEST(Surface, TakeTiles) {
  Surface s = Surface::with_default(kSurfaceGray8, std::vector<float>{0.5f});
  s.write_pixel(300, 10, std::vector<float>{1});  // tile (1, 0)
  s.write_pixel(2000, 2000, std::vector<float>{1});
  const std::shared_ptr<Tile> existing = s.tiles().at({1, 0});
  const auto taken = s.take_tiles(Rect{0, 0, 600, 300});  // 3 × 2 tile coordinates
  ASSERT_EQ(taken.size(), 6u);
  const TileCoord expected[] = {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}};
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(taken[i].first, expected[i]);
  EXPECT_EQ(taken[1].second, existing);
  const std::shared_ptr<Tile> def = taken[0].second;
  for (std::size_t i : {2, 3, 4, 5}) EXPECT_EQ(taken[i].second, def);
  for (std::uint8_t b : def->data) ASSERT_EQ(b, 128);
  EXPECT_FALSE(s.has_tiles_in(Rect{0, 0, 600, 300}));
  EXPECT_EQ(s.tiles().size(), 1u);
  EXPECT_TRUE(s.take_tiles(Rect{1, 1, 1, 1}).empty());
}

// Taking a rectangle's tiles column by column, and setting many tiles at once, against the same
// done one coordinate at a time: tiles above, below and beside the rectangle in its columns, at
// negative coordinates, and a list out of order with a coordinate twice and gaps holding tiles.
TEST(Surface, TakeAndSetManyTilesAsOneAtATime) {
  Surface s(kSurfaceGray8);
  for (int tx = -3; tx <= 4; ++tx)
    for (int ty = -3; ty <= 4; ++ty)
      if ((tx * 7 + ty * 3) % 4 != 0)
        s.write_pixel(tx * 256 + 5, ty * 256 + 7, std::vector<float>{float(tx + 4) / 16.0f});
  for (const Rect r : {Rect{-300, -260, 600, 300}, Rect{-1, -1, 1, 1}, Rect{0, 0, 2000, 256},
                       Rect{-2000, -2000, 2000, 2000}, Rect{9000, 0, 9100, 10}}) {
    Surface want = s, got = s;
    std::vector<std::pair<TileCoord, std::shared_ptr<Tile>>> one_by_one;
    std::vector<std::uint8_t> want_absent;
    for (TileCoord t : r.tiles()) {
      const auto it = want.tiles().find(t);
      want_absent.push_back(it == want.tiles().end() ? 1 : 0);
      one_by_one.emplace_back(t, it == want.tiles().end() ? nullptr : it->second);
      want.remove_tile(t);
    }
    std::vector<std::uint8_t> absent{7, 7};
    const auto taken = got.take_tiles(r, absent);
    ASSERT_EQ(taken.size(), one_by_one.size());
    EXPECT_EQ(absent, want_absent);
    for (std::size_t i = 0; i < taken.size(); ++i) {
      EXPECT_EQ(taken[i].first, one_by_one[i].first);
      if (absent[i] == 0) {
        EXPECT_EQ(taken[i].second, one_by_one[i].second);
      }
    }
    EXPECT_EQ(got.tiles(), want.tiles());
  }
  // Set out of order, one coordinate twice (the last counts), between tiles already there.
  const auto a = s.solid_tile(std::vector<float>{0.25f});
  const auto b = s.solid_tile(std::vector<float>{0.75f});
  const std::vector<std::pair<TileCoord, std::shared_ptr<Tile>>> list = {
      {{2, 2}, a}, {{-3, 0}, b},  {{2, 2}, b}, {{9, -9}, a},
      {{0, 0}, a}, {{-3, -1}, a}, {{1, 4}, b}};
  Surface want = s, got = s;
  for (const auto& [c, t] : list) want.set_tile(c, t);
  got.set_tiles(list);
  EXPECT_EQ(got.tiles(), want.tiles());
  // A tile of another size anywhere in the list changes nothing.
  auto bad = list;
  bad.emplace_back(TileCoord{5, 5}, std::make_shared<Tile>(kTilePixels * 4));
  Surface before = s;
  EXPECT_THROW(s.set_tiles(bad), Panic);
  EXPECT_EQ(s.tiles(), before.tiles());
}

TEST(Surface, SetTileRefusesTilesOfAnotherSize) {
  // An RGBA 8-bit surface holds 262,144-byte tiles; a gray 8-bit tile is a quarter of that.
  struct Case {
    const char* name;
    std::shared_ptr<Tile> tile;
  };
  const Case cases[] = {
      {"null", nullptr},
      {"empty", std::make_shared<Tile>()},
      {"other format", std::make_shared<Tile>(kTilePixels)},
      {"one byte short", std::make_shared<Tile>(kTilePixels * 4 - 1)},
      {"one byte long", std::make_shared<Tile>(kTilePixels * 4 + 1)},
  };
  for (const Case& c : cases) {
    Surface s(kSurfaceRgba8);
    s.write_pixel(0, 0, std::vector<float>{1, 0, 0, 1});
    const Surface before = s;
    const std::shared_ptr<Tile> kept = s.tiles().at({0, 0});
    for (TileCoord at : {TileCoord{0, 0}, TileCoord{5, -5}}) {
      try {
        s.set_tile(at, c.tile);
        ADD_FAILURE() << c.name;
      } catch (const Panic& p) {
        EXPECT_STREQ(p.what(), "tile does not match the surface format") << c.name;
      }
    }
    EXPECT_EQ(s, before) << c.name;
    EXPECT_EQ(s.tiles().at({0, 0}), kept) << c.name;
  }
  // A tile of the right size is taken as is, shared, and replaces what stood there.
  Surface s(kSurfaceRgba8);
  s.write_pixel(0, 0, std::vector<float>{1, 0, 0, 1});
  const auto solid = s.solid_tile(std::vector<float>{0, 0, 1, 1});
  s.set_tile({0, 0}, solid);
  s.set_tile({-1, 0}, solid);
  EXPECT_EQ(s.tiles().at({0, 0}), solid);
  EXPECT_EQ(s.tiles().at({-1, 0}), solid);
  EXPECT_EQ(s.rgba(0, 0), (Rgba{0, 0, 1, 1}));
  s.remove_tile({0, 0});
  EXPECT_EQ(s.rgba(0, 0), (Rgba{0, 0, 0, 0}));
  EXPECT_EQ(s.tiles().size(), 1u);
  s.clear_tiles();
  EXPECT_TRUE(s.tiles().empty());
}

TEST(Surface, WithDefaultBytes) {
  const PixelFormat rgba16{ColorMode::Rgb, SampleType::U16, true};
  const std::vector<std::uint8_t> bytes = {0xFF, 0xFF, 0, 0, 0xFF, 0xFF, 0x80, 0x80};
  const Surface s = Surface::with_default_bytes(rgba16, bytes);
  EXPECT_EQ(s.format(), rgba16);
  EXPECT_EQ(bytes_of(s.default_bytes()), bytes);
  EXPECT_EQ(s.rgba(-7, 1 << 30), (Rgba{1, 0, 1, 32896.0f / 65535.0f}));
  for (std::size_t n : {0, 4, 9}) {
    try {
      (void)Surface::with_default_bytes(rgba16, std::vector<std::uint8_t>(n, 0));
      ADD_FAILURE() << n;
    } catch (const Panic& p) {
      EXPECT_STREQ(p.what(), "default pixel length mismatch") << n;
    }
  }
}

TEST(Surface, SolidTile) {
  const Surface s(kSurfaceRgba8);
  const auto tile = s.solid_tile(std::vector<float>{1, 0, 0.5f, 1});
  ASSERT_EQ(tile->data.size(), kTilePixels * 4);
  for (std::size_t i = 0; i < kTilePixels; i += 4097)
    EXPECT_EQ((std::array<std::uint8_t, 4>{tile->data[4 * i], tile->data[4 * i + 1],
                                            tile->data[4 * i + 2], tile->data[4 * i + 3]}),
              (std::array<std::uint8_t, 4>{255, 0, 128, 255}));
  EXPECT_TRUE(s.tiles().empty());
  EXPECT_EQ(tile.use_count(), 1);
}

TEST(Surface, RgbaOfOnePixel) {
  Surface s(PixelFormat{ColorMode::Grayscale, SampleType::U16, false});
  s.write_pixel(-5, 7, std::vector<float>{0.5f});
  const float g = 32768.0f / 65535.0f;
  EXPECT_EQ(s.rgba(-5, 7), (Rgba{g, g, g, 1}));
  EXPECT_EQ(s.rgba(-6, 7), (Rgba{0, 0, 0, 1}));
}

}  // namespace
}  // namespace corvanthel_raster
