// Layer textures kept resident across composites: uploads by tile identity, re-creation when the
// format changes, the working-set estimate, eviction under the budgets and forgetting documents.
#include <gtest/gtest.h>

#include "compositor_fixture.hpp"
#include "corvanthel_raster/surface.hpp"
#include "fixtures.hpp"

namespace {

using namespace gpu_test;
using namespace corvanthel_compose::testing;
using corvanthel_gpu::Resident;
using corvanthel_gpu::ResidentKey;
using corvanthel_gpu::Tex;

// A 600 × 300 8-bit document with one layer of 3 × 2 stored tiles.
Document tiled_document() {
  Document d("gpu", 600, 300, ColorMode::Rgb, SampleType::U8);
  Surface s(kRgba8);
  // Writing every fifth column of every third row still stores the full grid: x reaches 595 and y
  // reaches 297, so 256-pixel tile columns 0 to 2 and rows 0 to 1 are all touched. Pixels skipped
  // in between keep the surface's default.
  for (std::int32_t y = 0; y < 300; y += 3)
    for (std::int32_t x = 0; x < 600; x += 5) {
      const float px[4] = {noise(x, y, 1), noise(x, y, 2), noise(x, y, 3), 1.0f};
      s.write_pixel(x, y, px);
    }
  d.layers.push_back(raster("Tiles", std::move(s)));
  return d;
}

// Gives a reference into the caller's document, so an edit through it is what the next composite
// of that document sees. Layer 0 must hold raster content, as the result of as_raster is
// dereferenced directly.
Surface& pixels(Document& d) { return *d.layers.mut(0).content.as_raster(); }

TEST_F(CompositorTest, TilesAreUploadedOnceAndThenOnlyWhereTheyChanged) {
  Document d = tiled_document();
  auto first = composite(d);
  ASSERT_TRUE(first.stats.has_value()) << first.stats.error();
  EXPECT_EQ(first.stats->tiles_uploaded, 6u);
  // Uploads are counted in whole tiles of 256 × 256 × 4 = 262144 bytes. The right column overlaps
  // just 88 document columns (512 to 599) and still costs a full tile.
  EXPECT_EQ(first.stats->bytes_uploaded, 6u * 262144u);
  const auto again = composite(d);
  EXPECT_EQ(again.stats->tiles_uploaded, 0u);
  EXPECT_EQ(again.stats->bytes_uploaded, 0u);

  const float red[4] = {1, 0, 0, 1};
  // x = 300 and y = 10 fall in tile (1, 0), so the other five tiles stay as uploaded.
  pixels(d).write_pixel(300, 10, red);
  const auto edited = composite(d);
  EXPECT_EQ(edited.stats->tiles_uploaded, 1u);
  EXPECT_EQ(edited.stats->bytes_uploaded, 262144u);
  EXPECT_EQ(differing(d, 1.0f / 255.0f, "one tile edited"), 0u);

  // A deleted tile is rewritten with the default pixel (transparent) without counting as an
  // upload of a tile.
  pixels(d).remove_tile({1, 1});
  const auto removed = composite(d);
  EXPECT_EQ(removed.stats->tiles_uploaded, 0u);
  EXPECT_EQ(removed.pixels[std::size_t(260) * 600 + 300][3], 0.0f);
  EXPECT_EQ(differing(d, 1.0f / 255.0f, "one tile deleted"), 0u);
}

TEST_F(CompositorTest, AFormatChangeRebuildsTheTexture) {
  Document d = tiled_document();
  ASSERT_TRUE(composite(d).stats.has_value());
  // The same key is looked up before and after the conversion. It holds layer, role and cell but
  // no format, so the rebuilt texture has to replace the old entry under it.
  const ResidentKey key{d.layers[0].id, corvanthel_gpu::plan::Role::Content, {0, 0}};
  ASSERT_TRUE(compositor.resident.contains(key));
  EXPECT_EQ(compositor.resident.at(key).texel_kind, corvanthel_gpu::TexelKind::Rgba8Raw);
  d.depth = SampleType::U16;
  pixels(d) = pixels(d).convert({ColorMode::Rgb, SampleType::U16, true});
  const auto wide = composite(d);
  // The new texture starts without any of the earlier uploads, so all six tiles count again.
  EXPECT_EQ(wide.stats->tiles_uploaded, 6u);
  EXPECT_EQ(compositor.resident.at(key).texel_kind, corvanthel_gpu::TexelKind::Rgba32F);
  EXPECT_EQ(compositor.resident.at(key).texture.descriptor.format, gfx::TextureFormat::Rgba32Float);
  EXPECT_EQ(differing(d, 1.0f / 255.0f, "16-bit"), 0u);
}

TEST_F(CompositorTest, SurfacesWithoutTilesDrawTheirDefaultPixel) {
  Document d("gpu", 700, 40, ColorMode::Rgb, SampleType::U8);
  const float grey[4] = {0.2f, 0.4f, 0.6f, 0.8f};
  d.layers.push_back(raster("Default", Surface::with_default(kRgba8, grey)));
  auto plain = raster("Opaque without alpha", Surface(PixelFormat{ColorMode::Rgb, SampleType::U8, false}));
  // At half opacity here and 0.8 alpha in the other layer, neither hides the other completely, so
  // a wrong default in either one shows in the result.
  plain.opacity = 0.5f;
  {
    // Two stored tiles with an absent one between them, whose pixels read as opaque black.
    Surface& s = *plain.content.as_raster();
    const float px[3] = {1, 1, 1};
    // x = 3 lies in tile column 0 and x = 600 in column 2, which leaves column 1 (x 256 to 511)
    // absent.
    s.write_pixel(3, 3, px);
    s.write_pixel(600, 3, px);
  }
  d.layers.push_back(plain);
  const auto r = composite(d);
  ASSERT_TRUE(r.stats.has_value());
  // Stored tiles are what is counted: the layer made of its default pixel adds none, and neither
  // does the absent middle tile.
  EXPECT_EQ(r.stats->tiles_uploaded, 2u);
  EXPECT_EQ(differing(d, 1.0f / 255.0f, "default pixels"), 0u);
}

TEST_F(CompositorTest, WorkingSetCountsEachTextureOnceWithinTheViewsCells) {
  Document d = tiled_document();
  d.layers.mut(0).mask = mask_of(Rect{0, 0, 600, 300}, [](auto x, auto) { return x % 2 ? 1.0f : 0.5f; });
  // One 2048 chunk covers the document: 3 × 2 tiles of RGBA8 and of the 8-bit mask.
  EXPECT_EQ(compositor.working_set(d, Rect{0, 0, 10, 10}), 768u * 512u * (4u + 1u));
  // With the limit at 256 the cells shrink to one tile, so the same small view now needs 256 × 256
  // × 5 = 327680 bytes in place of the whole 768 × 512 area.
  compositor.set_texture_limit(256);
  EXPECT_EQ(compositor.working_set(d, Rect{0, 0, 10, 10}), 256u * 256u * 5u);
  // The view crosses the cell border at x = 256 and so needs two cells of layer and mask.
  EXPECT_EQ(compositor.working_set(d, Rect{250, 0, 260, 10}), 2u * 256u * 256u * 5u);
  // A view wholly outside the document touches no cell.
  EXPECT_EQ(compositor.working_set(d, Rect{-50, -50, -1, -1}), 0u);
  d.layers.mut(0).knockout = corvanthel_doc::Knockout::Shallow;
  EXPECT_EQ(compositor.working_set(d, Rect{0, 0, 10, 10}), 0u);  // declined
}

TEST_F(CompositorTest, EvictionRemovesTheOldestButNeverTheCurrentChunk) {
  auto entry = [&](std::uint64_t stamp) {
    Resident r;
    r.rect = Rect{0, 0, 256, 256};
    r.texture = Tex::create(device, "zv_compose_layer", 256, 256, gfx::TextureFormat::Rgba8Unorm,
                            gfx::texture_usage::TextureBinding);
    r.chunk_stamp = stamp;
    // Parity picks the document: stamps 2, 4 and 10 belong to document 0 and stamp 7 to document
    // 1. The forget_doc checks at the end rely on this.
    r.doc = stamp % 2;
    return r;
  };
  // Stamp 10 thereby marks the current chunk, whose textures must survive any budget.
  compositor.chunk_count = 10;
  for (std::uint64_t s : {4u, 2u, 10u, 7u})
    compositor.resident[{corvanthel_doc::LayerId{s}, corvanthel_gpu::plan::Role::Content, {}}] = entry(s);
  const std::uint64_t one = 256 * 256 * 4;
  // Four textures of 262144 bytes are held and two fit, so stamps 2 and 4 have to go. evict
  // returns the number of entries removed and the bytes freed.
  compositor.resident_budget = 2 * one;
  EXPECT_EQ(compositor.evict(), std::pair(std::uint64_t{2}, 2 * one));
  std::vector<std::uint64_t> left;
  for (const auto& [key, r] : compositor.resident) left.push_back(r.chunk_stamp);
  EXPECT_EQ(left, (std::vector<std::uint64_t>{7, 10}));  // in key order
  // Even a budget of zero takes just stamp 7; stamp 10 stays although it exceeds the budget.
  compositor.resident_budget = 0;
  EXPECT_EQ(compositor.evict(), std::pair(std::uint64_t{1}, one));
  ASSERT_EQ(compositor.resident.size(), 1u);
  EXPECT_EQ(compositor.resident.begin()->second.chunk_stamp, 10u);

  // Effect maps: whole-layer entries of the current composite stay; cells of it that the current
  // chunk did not use go first after the earlier composites, oldest first.
  compositor.composite_count = 5;
  auto fx = [](std::uint64_t composite, std::uint64_t chunk, std::uint64_t doc) {
    corvanthel_gpu::FxEntry e;
    // 100 floats make 400 bytes per entry, the unit behind the 1600 and 800 below.
    e.shape_plane.assign(100, 0.0f);
    e.composite_stamp = composite;
    e.chunk_stamp = chunk;
    e.doc_id = doc;
    return e;
  };
  using corvanthel_doc::LayerId;
  compositor.fx_cache[{LayerId{1}, std::nullopt}] = fx(5, 9, 1);               // kept
  // A key with a cell is protected by its chunk stamp, not by its composite stamp: 9 is not the
  // current chunk 10, so this entry may go although its composite 5 is current.
  compositor.fx_cache[{LayerId{2}, std::pair(0, 0)}] = fx(5, 9, 1);            // candidate
  compositor.fx_cache[{LayerId{3}, std::pair(0, 1)}] = fx(5, 10, 1);           // current chunk
  compositor.fx_cache[{LayerId{4}, std::nullopt}] = fx(3, 4, 2);               // oldest
  EXPECT_EQ(compositor.fx_cache_bytes(), 1600u);
  // Removing layer 4 leaves 1200 bytes, still over 1000; removing layer 2's cell leaves 800 and
  // stops the eviction. The texture budget is still zero, but its one remaining entry is protected
  // and adds nothing to the returned pair.
  compositor.fx_budget = 1000;
  EXPECT_EQ(compositor.evict(), std::pair(std::uint64_t{2}, std::uint64_t{800}));
  EXPECT_TRUE(compositor.fx_cache.contains({LayerId{1}, std::nullopt}));
  EXPECT_TRUE(compositor.fx_cache.contains({LayerId{3}, std::pair(0, 1)}));
  // Both remaining maps are protected, so nothing is removed even at zero.
  compositor.fx_budget = 0;
  EXPECT_EQ(compositor.evict().first, 0u);

  // Forgetting ignores the protection that eviction respects: both remaining maps belong to
  // document 1 and are dropped although the current composite uses them.
  compositor.forget_doc(1);
  EXPECT_TRUE(compositor.fx_cache.empty());
  EXPECT_EQ(compositor.resident.size(), 1u);  // the document 0 entry
  compositor.forget_doc(0);
  EXPECT_TRUE(compositor.resident.empty());
}

}  // namespace
