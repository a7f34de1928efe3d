// Memory: uniform documents cost a few shared tiles whatever their size, allocations whose size
// is known beforehand are refused when the machine cannot hold them, and an allocation that fails
// anyway fails the command with the documents as they were.
#include "core/memory_budget.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <unistd.h>

#include <cstdio>
#include <set>

#include <fmt/format.h>

#include "corvanthel_base/out_of_memory.hpp"
#include "corvanthel_doc/document.hpp"
#include "fixture.hpp"

namespace corvanthel_engine {
namespace memory_budget_test {
namespace {

using namespace testing;

std::size_t distinct_tiles(const Surface& s) {
  std::set<const corvanthel_raster::Tile*> distinct;
  for (const auto& [c, t] : s.tiles()) distinct.insert(t.get());
  return distinct.size();
}

const Surface& background_of(const Session& s) {
  return *s.active_doc()->doc->layers.at(0).content.as_raster();
}

TEST(MemoryBudgetTest, OpaqueNewDocumentStoresFourDistinctTiles) {
  // 30,000 × 20,000: 118 × 79 tile coordinates. The inside shares one tile; the last column, the
  // last row and the corner are covered in part, each alike, so they share one tile each.
  for (const char* background : {"white", "black", "#336699", "backgroundColor"}) {
    Session s;
    run(s, "file.new",
        fmt::format(R"({{"width":30000,"height":20000,"depth":16,"background":"{}"}})",
                    background));
    const Surface& bg = background_of(s);
    EXPECT_EQ(bg.tiles().size(), 118u * 79u) << background;
    EXPECT_EQ(distinct_tiles(bg), 4u) << background;
    EXPECT_EQ(bg.content_bounds(), (Rect{0, 0, 30000, 20000})) << background;
  }
  Session s;
  run(s, "file.new", R"({"width":30000,"height":20000,"background":"transparent"})");
  EXPECT_EQ(background_of(s).tiles().size(), 0u);
}

TEST(MemoryBudgetTest, ClearingAWholeLargeLayerStoresNoTile) {
  Session s;
  run(s, "file.new", R"({"width":20000,"height":20000})");
  // Adding a mask turns the Background into an ordinary layer, which clearing makes transparent.
  run(s, "layer.layerMask.revealAll");
  run(s, "edit.clear");
  EXPECT_EQ(background_of(s).tiles().size(), 0u);
  // With a selection of the whole canvas the same; painting the Background layer instead keeps
  // its pixels opaque in a few shared tiles.
  Session t;
  run(t, "file.new", R"({"width":20000,"height":20000})");
  run(t, "select.all");
  EXPECT_EQ(distinct_tiles(*t.active_doc()->doc->selection), 4u);
  run(t, "tools.setColors", R"({"background":"#ff0000"})");
  run(t, "edit.clear");
  const Surface& bg = background_of(t);
  EXPECT_LE(distinct_tiles(bg), 4u);
  float px[4];
  bg.read_pixel(12345, 6789, px);
  EXPECT_EQ(px[0], 1.0f);
  EXPECT_EQ(px[1], 0.0f);
  EXPECT_EQ(px[3], 1.0f);
}

TEST(MemoryBudgetTest, ReadableSizes) {
  EXPECT_EQ(memory::readable_size(0), "0 bytes");
  EXPECT_EQ(memory::readable_size(999), "999 bytes");
  EXPECT_EQ(memory::readable_size(1500), "1.50 KB");
  EXPECT_EQ(memory::readable_size(2.5e9), "2.50 GB");
  EXPECT_EQ(memory::readable_size(1.44e12), "1.44 TB");
  EXPECT_EQ(memory::readable_size(3e16), "30000.00 TB");
}

// The state a refused or failed command must leave as it was.
struct Snapshot {
  std::size_t documents;
  std::shared_ptr<const Document> doc;
  std::uint64_t revision;
  std::size_t history;
  explicit Snapshot(const Session& s)
      : documents(s.documents.size()),
        doc(s.active_doc()->doc),
        revision(s.active_doc()->revision),
        history(s.active_doc()->history.past().size()) {}
  void expect_same(const Session& s) const {
    EXPECT_EQ(s.documents.size(), documents);
    EXPECT_EQ(s.active_doc()->doc, doc);
    EXPECT_EQ(s.active_doc()->revision, revision);
    EXPECT_EQ(s.active_doc()->history.past().size(), history);
  }
};

TEST(MemoryBudgetTest, KnownSizesBeyondTheMachineAreRefusedBeforeAllocating) {
  const memory::ScopedLimit limit(1e9);  // a machine with 1 GB of memory and swap
  Session s;
  run(s, "file.new", R"({"width":300000,"height":300000,"background":"transparent"})");
  run(s, "select.rect", R"({"x":0,"y":0,"width":100,"height":100})");
  const Snapshot before(s);

  // A feather over the whole canvas: four float masks of 300,000² pixels.
  EXPECT_EQ(
      run_error(s, "select.rect", R"({"x":-5,"y":-5,"width":300010,"height":300010,"feather":2})"),
      "not enough memory: feathering a 300000 × 300000 pixel selection needs 1.44 TB and this "
      "computer has 1.00 GB");
  before.expect_same(s);
  // The same marquee near one corner is cheap.
  run(s, "select.rect", R"({"x":-5,"y":-5,"width":10,"height":10,"feather":2})");

  // A new white document: 1172² tile map entries of 64 bytes and nine tiles of 1 MiB.
  const memory::ScopedLimit small(50e6);
  EXPECT_EQ(run_error(s, "file.new", R"({"width":300000,"height":300000,"depth":32})"),
            "not enough memory: a new 300000 × 300000 document needs 97.35 MB and this computer "
            "has 50.00 MB");
  EXPECT_EQ(s.documents.size(), 1u);
}

TEST(MemoryBudgetTest, FailedAllocationTexts) {
  EXPECT_EQ(
      to_string(memory::out_of_memory("select.rect", 262144)),
      "not enough memory: `select.rect` could not get 262.14 KB more; the document is unchanged");
  EXPECT_EQ(to_string(memory::out_of_memory("select.rect", std::nullopt)),
            "not enough memory: `select.rect` ran out of memory; the document is unchanged");
  EXPECT_EQ(memory::bytes_of(corvanthel_base::OutOfMemory(1234)), 1234u);
  EXPECT_EQ(memory::bytes_of(std::bad_alloc()), std::nullopt);
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// Bytes of address space the process holds now.
std::uint64_t address_space() {
  std::FILE* f = std::fopen("/proc/self/statm", "r");
  unsigned long long pages = 0;
  if (f) {
    if (std::fscanf(f, "%llu", &pages) != 1) pages = 0;
    std::fclose(f);
  }
  return pages * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
}

TEST(MemoryBudgetDeathTest, AFailedAllocationFailsTheCommandAndKeepsTheDocument) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // In a child process whose address space is capped 512 MB above what it holds, a feathered
  // marquee over a 20,000² canvas (1.6 GB for one float mask) passes the estimate, which is told
  // the machine is big enough, and then fails to allocate.
  const auto child = [] {
    Session s;
    run(s, "file.new", R"({"width":20000,"height":20000,"background":"transparent"})");
    run(s, "select.rect", R"({"x":0,"y":0,"width":100,"height":100})");
    const auto doc = s.active_doc()->doc;
    const auto revision = s.active_doc()->revision;
    const memory::ScopedLimit big(1e15);
    const rlimit cap{address_space() + (512u << 20), RLIM_INFINITY};
    if (setrlimit(RLIMIT_AS, &cap) != 0) std::_Exit(3);
    auto r = s.execute("select.rect",
                       parse(R"({"x":-5,"y":-5,"width":20010,"height":20010,"feather":2})"));
    const bool failed =
        !r && to_string(r.error()) ==
                  "not enough memory: `select.rect` ran out of memory; the document is unchanged";
    const bool kept = s.active_doc()->doc == doc && s.active_doc()->revision == revision;
    std::_Exit(failed ? (kept ? 0 : 2) : 1);
  };
  EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
}
#endif

}  // namespace
}  // namespace memory_budget_test
}  // namespace corvanthel_engine
