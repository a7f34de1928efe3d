// Tiles that writers create many at a time share one memory region; each must stay valid for as
// long as any holder keeps it, wherever the others go, and be released from any thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <span>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

#include "corvanthel_raster/free_memory.hpp"
#include "corvanthel_raster/fresh_tiles.hpp"
#include "corvanthel_raster/surface.hpp"
#include "corvanthel_test/mappings.hpp"
#include "test_support.hpp"
#include "tile_memory.hpp"

namespace corvanthel_raster {
namespace {

const PixelFormat kTileRgba16{ColorMode::Rgb, SampleType::U16, true};

std::vector<std::uint8_t> noise_bytes(std::size_t n, std::uint64_t seed) {
  testing::Noise noise(seed);
  std::vector<std::uint8_t> b(n);
  for (auto& x : b) x = std::uint8_t(noise.next());
  return b;
}

TEST(TileMemory, BatchedTilesOutliveTheirSurfaceAndTheirNeighbours) {
  const Rect r{-512, 0, 1024, 1024};  // 6 x 4 whole tiles
  const std::vector<std::uint8_t> bytes = noise_bytes(std::size_t(r.area()) * 8, 5);
  Surface keep(kTileRgba16);
  std::vector<std::uint8_t> want;
  {
    Surface s = Surface::from_interleaved(kTileRgba16, r, bytes);
    // Keep two tiles, one of them shared with a second keeper, and drop the rest.
    keep.set_tile({-2, 0}, s.tiles().at({-2, 0}));
    keep.set_tile({3, 3}, s.tiles().at({3, 3}));
    want = s.to_interleaved(Rect{-512, 0, -256, 256});
  }
  Surface other = keep;
  EXPECT_EQ(keep.to_interleaved(Rect{-512, 0, -256, 256}), want);
  // Writing into a shared batched tile copies it; the copy and the original both stay right.
  other.write_pixel(-512, 0, std::vector<float>{1, 1, 1, 1});
  EXPECT_EQ(keep.to_interleaved(Rect{-512, 0, -256, 256}), want);
  EXPECT_NE(other.to_interleaved(Rect{-512, 0, -256, 256}), want);
  // Overwriting a tile held only here writes the batched block in place.
  keep.remove_tile({-2, 0});
  other.clear_tiles();
  keep.fill_rect(Rect{768, 768, 1024, 1024}, std::vector<float>{0.5f, 0.5f, 0.5f, 0.5f});
  EXPECT_EQ(keep.rgba(800, 800), (Rgba{32768 / 65535.0f, 32768 / 65535.0f, 32768 / 65535.0f, 32768 / 65535.0f}));
}

TEST(TileMemory, TilesOfOneBatchAreReleasedFromManyThreads) {
  const Rect r{0, 0, 2048, 1024};
  Surface s(kTileRgba16);
  s.fill_rect(r, std::vector<float>{0.25f, 0.5f, 0.75f, 1.0f});
  const Surface converted = s.convert({ColorMode::Rgb, SampleType::F32, true});
  std::vector<std::shared_ptr<Tile>> tiles;
  for (const auto& [c, t] : converted.tiles()) tiles.push_back(t);
  s.clear_tiles();
  std::vector<std::thread> workers;
  for (std::size_t w = 0; w < 4; ++w) {
    std::vector<std::shared_ptr<Tile>> mine;
    for (std::size_t i = w; i < tiles.size(); i += 4) mine.push_back(tiles[i]);
    workers.emplace_back([mine = std::move(mine)]() mutable {
      for (auto& t : mine) {
        float v;
        std::memcpy(&v, t->data.data() + t->data.size() - 4, 4);
        EXPECT_EQ(v, 1.0f);
        t.reset();
      }
    });
  }
  tiles.clear();
  for (auto& w : workers) w.join();
  EXPECT_EQ(converted.rgba(2047, 1023), (Rgba{16384 / 65535.0f, 32768 / 65535.0f, 49151 / 65535.0f, 1.0f}));
}

TEST(TileMemory, BatchesLendOnlyBlocksOfTheirSizeAndDoNotNest) {
  const std::size_t size = kTilePixels * 8;
  detail::release_kept_blocks();  // no block of an earlier tile is lent first
  detail::TileBatch outer(16, size);
  std::uint8_t* a = detail::take_batched_block(size);
  EXPECT_EQ(detail::take_batched_block(size / 2), nullptr);
  {
    detail::TileBatch inner(16, size);
    std::uint8_t* b = detail::take_batched_block(size);
    if (a) {
      EXPECT_EQ(b, a + size);  // still the outer batch's next block
    }
    if (b) {
      EXPECT_TRUE(detail::release_batched_block(b));
    }
  }
  if (a) {
    EXPECT_TRUE(detail::release_batched_block(a));
  }
  std::vector<std::uint8_t> plain(16);
  EXPECT_FALSE(detail::release_batched_block(plain.data()));
}

// A surface of 24 tiles from one batch of the tile memory.
Surface batched_surface() {
  Surface s(kTileRgba16);
  std::vector<std::shared_ptr<Tile>> tiles = fresh_tiles(24, kTilePixels * 8);
  for (std::int32_t i = 0; i < 24; ++i) s.set_tile({i, 0}, std::move(tiles[std::size_t(i)]));
  return s;
}

// Holds a surface to the end of the process and gives its tiles back in one batch then, as a
// static document's layers do.
struct HeldToTheEnd {
  Surface surface = batched_surface();
  ~HeldToTheEnd() { surface.clear_tiles(); }
};

[[noreturn]] void exit_holding_batched_tiles() {
  batched_surface().clear_tiles();  // this thread's list of dead blocks now exists
  static HeldToTheEnd held;
  std::exit(0);
}

// The thread's objects are destroyed before the static ones when the process ends: the tiles
// released after that go back one by one, never into the thread's list of dead blocks, whose
// storage is gone (the address sanitizer ends the process on such a write; without it the heap
// is corrupted).
TEST(TileMemoryDeathTest, TilesReleasedAfterTheThreadsObjectsAtExitGoBackAlone) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(exit_holding_batched_tiles(), ::testing::ExitedWithCode(0), "");
}

// Tiles made many at once are separate blocks of the size asked: written on several threads and
// released in any order, each keeps what was written into it.
TEST(TileMemory, FreshTilesAreSeparateBlocksWrittenOnAnyThread) {
  const std::size_t size = kTilePixels * 8, count = 24;
  std::vector<std::shared_ptr<Tile>> tiles = fresh_tiles(count, size);
  ASSERT_EQ(tiles.size(), count);
  std::vector<std::thread> workers;
  for (std::size_t w = 0; w < 4; ++w)
    workers.emplace_back([&, w] {
      for (std::size_t i = w; i < count; i += 4)
        std::memset(tiles[i]->data.data(), int(i + 1), tiles[i]->data.size());
    });
  for (auto& w : workers) w.join();
  for (std::size_t i = 0; i < count; i += 2) tiles[i].reset();
  for (std::size_t i = 1; i < count; i += 2) {
    ASSERT_EQ(tiles[i]->data.size(), size);
    const std::vector<std::uint8_t> want(size, std::uint8_t(i + 1));
    EXPECT_EQ(std::memcmp(tiles[i]->data.data(), want.data(), size), 0) << "tile " << i;
  }
  EXPECT_TRUE(fresh_tiles(0, size).empty());
}

// The block of a tile that dies is kept for the next tile of its size, taken before any new
// memory, with its bytes as they were; a batch of another size gives the kept blocks back.
TEST(TileMemory, BlocksOfDeadTilesServeTheNextTilesOfTheirSize) {
  const std::size_t size = kTilePixels * 8, count = 24;
  detail::release_kept_blocks();
  std::vector<std::shared_ptr<Tile>> tiles = fresh_tiles(count, size);
  std::vector<const std::uint8_t*> blocks;
  for (std::size_t i = 0; i < count; ++i) {
    std::memset(tiles[i]->data.data(), int(i + 1), size);
    blocks.push_back(tiles[i]->data.data());
  }
  // Blocks of one region follow each other; where the system has no regions every tile is plain
  // memory and nothing is kept.
  const bool batched =
      std::adjacent_find(blocks.begin(), blocks.end(),
                         [&](auto a, auto b) { return b != a + size; }) == blocks.end();
  tiles.clear();
  // Fewer tiles than were kept, then more: the first ones all come from the kept blocks.
  std::vector<std::shared_ptr<Tile>> again = fresh_tiles(count / 2, size);
  std::vector<std::shared_ptr<Tile>> more = fresh_tiles(count, size);
  std::size_t reused = 0;
  for (const auto* t : {&again, &more})
    for (const auto& tile : *t) {
      ASSERT_EQ(tile->data.size(), size);
      const auto at = std::find(blocks.begin(), blocks.end(), tile->data.data());
      if (at == blocks.end()) continue;
      ++reused;
      // A kept block holds what its last tile left in it.
      const auto i = std::size_t(at - blocks.begin());
      EXPECT_EQ(tile->data[0], std::uint8_t(i + 1));
      EXPECT_EQ(tile->data[size - 1], std::uint8_t(i + 1));
    }
  if (batched) {
    EXPECT_EQ(reused, count);
    for (const auto& tile : again)
      EXPECT_NE(std::find(blocks.begin(), blocks.end(), tile->data.data()), blocks.end());
  }
  // Every tile is a block of its own, writable whole.
  std::vector<const std::uint8_t*> all;
  for (const auto* t : {&again, &more})
    for (const auto& tile : *t) {
      std::memset(tile->data.data(), 7, size);
      all.push_back(tile->data.data());
    }
  std::sort(all.begin(), all.end());
  EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
  again.clear();
  more.clear();
  // Tiles of another size give the kept blocks back: the next tiles of the first size are fresh
  // memory, all zeros, not the kept sevens.
  std::vector<std::shared_ptr<Tile>> other = fresh_tiles(count, size / 2);
  for (const auto& tile : other) std::memset(tile->data.data(), 9, size / 2);
  std::vector<std::shared_ptr<Tile>> fresh = fresh_tiles(count, size);
  if (batched)
    for (const auto& tile : fresh) {
      EXPECT_EQ(tile->data[0], 0);
      EXPECT_EQ(tile->data[size - 1], 0);
    }
  other.clear();
  fresh.clear();
  detail::release_kept_blocks();
}

// A tile is reported all zeros only when its block is memory no tile has written: the blocks of a
// new region are, and say so; a kept block that held another tile's bytes never does.
TEST(TileMemory, FreshTilesSayWhichAreKnownZero) {
  const std::size_t size = kTilePixels * 8, count = 24;
  detail::release_kept_blocks();
  std::vector<bool> zeroed;
  std::vector<std::shared_ptr<Tile>> tiles = fresh_tiles(count, size, zeroed);
  ASSERT_EQ(zeroed.size(), count);
  // Where the system has regions, the first tiles are one region's blocks in a row, all new.
  bool batched = true;
  for (std::size_t i = 1; i < count; ++i)
    batched = batched && tiles[i]->data.data() == tiles[i - 1]->data.data() + size;
  for (std::size_t i = 0; i < count; ++i) {
    EXPECT_EQ(zeroed[i], batched) << "tile " << i;
    if (zeroed[i]) {
      const auto* d = tiles[i]->data.data();
      EXPECT_TRUE(std::all_of(d, d + size, [](std::uint8_t b) { return b == 0; })) << "tile " << i;
    }
    std::memset(tiles[i]->data.data(), 5, size);
  }
  tiles.clear();
  // Half the tiles again, then as many more: the kept blocks come back not known zero, whatever
  // new memory serves the rest.
  std::vector<bool> again_zeroed, more_zeroed;
  std::vector<std::shared_ptr<Tile>> again = fresh_tiles(count / 2, size, again_zeroed);
  std::vector<std::shared_ptr<Tile>> more = fresh_tiles(count, size, more_zeroed);
  for (const auto& [t, z] : {std::pair{&again, &again_zeroed}, std::pair{&more, &more_zeroed}})
    for (std::size_t i = 0; i < t->size(); ++i) {
      const auto* d = (*t)[i]->data.data();
      if ((*z)[i]) {
        EXPECT_TRUE(std::all_of(d, d + size, [](std::uint8_t b) { return b == 0; }));
      }
      if (d[0] == 5) {
        EXPECT_FALSE((*z)[i]);
      }
    }
  std::vector<bool> none;
  EXPECT_TRUE(fresh_tiles(0, size, none).empty());
  EXPECT_TRUE(none.empty());
  again.clear();
  more.clear();
  detail::release_kept_blocks();
}

// Only the blocks of a live region count as batched: not the memory past its last block, not
// plain memory, and nothing of a region once its last block has gone back to the system.
TEST(TileMemory, OnlyBlocksOfLiveRegionsCountAsBatched) {
  const std::size_t size = kTilePixels * 8, count = 9;  // 4.5 MiB of blocks in a 6 MiB region
  detail::release_kept_blocks();
  std::vector<std::uint8_t*> blocks;
  {
    detail::TileBatch batch(count, size);
    for (std::size_t i = 0; i < count; ++i) blocks.push_back(detail::take_batched_block(size));
  }
  if (!blocks.front()) GTEST_SKIP() << "the system has no regions";
  std::vector<std::uint8_t> plain(16);
  struct Case {
    const char* what;
    std::uint8_t* p;
  };
  for (const Case& c : {Case{"past the last block", blocks.back() + size},
                        Case{"plain memory", plain.data()}})
    EXPECT_FALSE(detail::release_batched_block(c.p)) << c.what;
  for (std::uint8_t* b : blocks) EXPECT_TRUE(detail::release_batched_block(b));
  detail::release_kept_blocks();  // the region's last blocks go, and the region with them
  EXPECT_FALSE(detail::release_batched_block(blocks.front()));
}

// The tiles that die together in a release batch, however it is opened, go back to the pool as
// if they had died one by one: the next tiles of their size get exactly their blocks, as they
// were left, while a tile still held elsewhere keeps its block and its bytes.
TEST(TileMemory, TilesDyingInAReleaseBatchServeTheNextTiles) {
  const std::size_t size = kTilePixels * 8, count = 12;
  enum class Release { ClearTiles, Batch, NestedBatches };
  for (const Release how : {Release::ClearTiles, Release::Batch, Release::NestedBatches}) {
    SCOPED_TRACE(int(how));
    detail::release_kept_blocks();
    std::vector<std::shared_ptr<Tile>> tiles = fresh_tiles(count, size);
    Surface s(kTileRgba16);
    std::vector<const std::uint8_t*> dying;
    for (std::size_t i = 0; i < count; ++i) {
      std::memset(tiles[i]->data.data(), int(i + 1), size);
      s.set_tile({std::int32_t(i), 0}, tiles[i]);
      if (i != 0) dying.push_back(tiles[i]->data.data());
    }
    const bool batched = tiles[1]->data.data() == tiles[0]->data.data() + size;
    const std::shared_ptr<Tile> held = tiles[0];
    tiles.clear();
    switch (how) {
      case Release::ClearTiles:
        s.clear_tiles();
        break;
      case Release::Batch: {
        const TileReleaseBatch batch;
        for (std::int32_t i = 0; i < std::int32_t(count); ++i) s.remove_tile({i, 0});
        break;
      }
      case Release::NestedBatches: {
        const TileReleaseBatch outer;
        {
          const TileReleaseBatch inner;
          s.remove_tile({1, 0});
        }
        s.clear_tiles();
        break;
      }
    }
    EXPECT_TRUE(s.tiles().empty());
    std::vector<std::shared_ptr<Tile>> again = fresh_tiles(count - 1, size);
    if (batched) {
      std::vector<const std::uint8_t*> got;
      for (const auto& tile : again) {
        const auto at = std::find(dying.begin(), dying.end(), tile->data.data());
        ASSERT_NE(at, dying.end());
        const auto i = std::size_t(at - dying.begin()) + 1;
        EXPECT_EQ(tile->data[0], std::uint8_t(i + 1));
        EXPECT_EQ(tile->data[size - 1], std::uint8_t(i + 1));
        got.push_back(tile->data.data());
      }
      std::sort(got.begin(), got.end());
      EXPECT_EQ(std::adjacent_find(got.begin(), got.end()), got.end());
    }
    const std::vector<std::uint8_t> want(size, 1);
    EXPECT_EQ(std::memcmp(held->data.data(), want.data(), size), 0);
    again.clear();
  }
  detail::release_kept_blocks();
}

}  // namespace
}  // namespace corvanthel_raster

namespace corvanthel_raster {
namespace {

// The blocks of dead tiles are kept for the next tiles only up to a small bound, whatever the
// machine's memory: what dies beyond it goes back to the system at once, and giving free memory
// back on request empties the pool.
TEST(TileMemory, KeptBlocksStayWithinTheirBound) {
  const std::size_t size = kTilePixels * 4;
  const std::size_t count = detail::kKeptBytesBound / size + 64;
  detail::release_kept_blocks();
  std::vector<std::shared_ptr<Tile>> tiles = fresh_tiles(count, size);
  const bool batched = tiles[1]->data.data() == tiles[0]->data.data() + size;
  for (const auto& tile : tiles) std::memset(tile->data.data(), 3, size);
  {
    const TileReleaseBatch together;
    tiles.clear();
  }
  EXPECT_LE(detail::kept_bytes(), detail::kKeptBytesBound);
  if (batched) {
    EXPECT_GT(detail::kept_bytes(), 0u);
  }
  // One at a time as well.
  tiles = fresh_tiles(count, size);
  while (!tiles.empty()) tiles.pop_back();
  EXPECT_LE(detail::kept_bytes(), detail::kKeptBytesBound);
  release_free_memory();
  EXPECT_EQ(detail::kept_bytes(), 0u);
}

}  // namespace
}  // namespace corvanthel_raster

#if defined(__linux__)
namespace corvanthel_raster {
namespace {

// Whether each page of [p, p + n) is resident (1) or not (0).
std::vector<unsigned char> resident_pages(const std::uint8_t* p, std::size_t n) {
  const std::size_t page = std::size_t(::sysconf(_SC_PAGESIZE));
  std::vector<unsigned char> in(n / page);
  if (::mincore(const_cast<std::uint8_t*>(p), n, in.data()) != 0) return {};
  for (auto& x : in) x &= 1;
  return in;
}

// A region of many fresh tiles asks for huge pages: the first write takes one fault per 2 MiB and
// the region goes back at a fraction of the cost of its small pages, which is what a large file
// opened after another was closed pays for the memory the pool does not keep.
TEST(TileMemory, FreshRegionsAskForHugePages) {
  if (!std::filesystem::exists("/sys/kernel/mm/transparent_hugepage/enabled"))
    GTEST_SKIP() << "no transparent huge pages here";
  detail::release_kept_blocks();
  const std::size_t size = kTilePixels * 4;
  const std::vector<std::shared_ptr<Tile>> tiles = fresh_tiles(64, size);
  ASSERT_EQ(tiles[1]->data.data(), tiles[0]->data.data() + size) << "not one region";
  const std::string flags = corvanthel_test::vm_flags_of(tiles[0]->data.data());
  ASSERT_FALSE(flags.empty());
  EXPECT_NE(flags.find(" hg"), std::string::npos) << flags;
}

// Dead blocks past the bound go back to the system in runs while their region lives on through
// other tiles: their pages leave, the kept blocks and the live tiles keep theirs and their bytes.
TEST(TileMemory, BlocksPastTheBoundGoBackWhileTheirRegionLives) {
  const std::size_t size = kTilePixels * 4;
  const std::size_t count = detail::kKeptBytesBound / size * 5 / 4 + 64;
  detail::release_kept_blocks();
  std::vector<std::shared_ptr<Tile>> tiles = fresh_tiles(count, size);
  if (tiles[1]->data.data() != tiles[0]->data.data() + size) GTEST_SKIP() << "not one region";
  for (const auto& tile : tiles) std::memset(tile->data.data(), 7, size);
  // Every eighth tile stays; the others die together, more of them than the pool keeps.
  std::vector<std::shared_ptr<Tile>> live;
  for (std::size_t i = 0; i < count; i += 8) live.push_back(tiles[i]);
  const std::uint8_t* first = tiles[0]->data.data();
  {
    const TileReleaseBatch together;
    tiles.clear();
  }
  const std::size_t kept = detail::kept_bytes() / size;
  EXPECT_LE(kept * size, detail::kKeptBytesBound);
  const std::vector<unsigned char> in = resident_pages(first, count * size);
  ASSERT_EQ(in.size() % count, 0u);
  const std::size_t per_block = in.size() / count;
  std::size_t gone = 0;
  for (std::size_t b = 0; b < count; ++b) {
    const auto pages = std::ranges::count(std::span(in).subspan(b * per_block, per_block), 1);
    if (b % 8 == 0) {
      EXPECT_EQ(pages, std::ptrdiff_t(per_block)) << "live block " << b;
    } else {
      EXPECT_TRUE(pages == 0 || pages == std::ptrdiff_t(per_block)) << "dead block " << b;
      gone += pages == 0;
    }
  }
  EXPECT_EQ(gone, count - live.size() - kept);
  const std::vector<std::uint8_t> want(size, 7);
  for (const auto& tile : live) ASSERT_EQ(std::memcmp(tile->data.data(), want.data(), size), 0);
  live.clear();
  release_free_memory();
}

}  // namespace
}  // namespace corvanthel_raster
#endif
