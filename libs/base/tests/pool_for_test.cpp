#include "corvanthel_base/pool_for.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

namespace corvanthel_base {
namespace {

// Every index of the range is visited exactly once, whatever its first index and type, and an
// empty or reversed range visits none.
TEST(PoolFor, VisitsEachIndexOfTheRangeOnce) {
  struct Case {
    std::int64_t first, last;
  };
  for (const Case c :
       {Case{0, 1}, Case{0, 1000}, Case{-300, 700}, Case{5, 5}, Case{9, 3}, Case{-7, -2}}) {
    const std::size_t span = c.last > c.first ? static_cast<std::size_t>(c.last - c.first) : 0;
    const auto seen = std::make_unique<std::atomic<int>[]>(span + 1);
    std::atomic<int> outside{0};
    pool_for(c.first, c.last, [&](std::int64_t i) {
      if (i < c.first || i >= c.last)
        outside.fetch_add(1);
      else
        seen[static_cast<std::size_t>(i - c.first)].fetch_add(1);
    });
    EXPECT_EQ(outside.load(), 0) << c.first << ".." << c.last;
    for (std::size_t k = 0; k < span; ++k)
      EXPECT_EQ(seen[k].load(), 1) << c.first << ".." << c.last << " at " << k;
  }
  // A narrow unsigned index type keeps its values.
  std::vector<std::atomic<int>> hits(256);
  pool_for(std::uint8_t{40}, std::uint8_t{240}, [&](std::uint8_t i) { hits[i].fetch_add(1); });
  for (int i = 0; i < 256; ++i) EXPECT_EQ(hits[i].load(), i >= 40 && i < 240 ? 1 : 0) << i;
}

// The runs tile the range from its first index without gaps or overlaps, each at least half the
// grain long, or the whole range when it is shorter.
TEST(PoolFor, RunsTileTheRangeAtLeastAGrainLong) {
  struct Case {
    std::size_t first, last, grain;
  };
  for (const Case c : {Case{0, 100000, 1}, Case{17, 100017, 4096}, Case{3, 10, 64}, Case{8, 8, 16},
                       Case{0, 65537, 65536}}) {
    const std::size_t n = c.last - c.first;
    const auto seen = std::make_unique<std::atomic<int>[]>(n + 1);
    std::atomic<int> short_runs{0}, bad{0};
    pool_for_runs(c.first, c.last, c.grain, [&](std::size_t begin, std::size_t end) {
      if (begin < c.first || end > c.last || begin >= end) {
        bad.fetch_add(1);
        return;
      }
      if (end - begin < std::min(n, (c.grain + 1) / 2)) short_runs.fetch_add(1);
      for (std::size_t i = begin; i != end; ++i) seen[i - c.first].fetch_add(1);
    });
    EXPECT_EQ(bad.load(), 0) << c.first << ".." << c.last;
    EXPECT_EQ(short_runs.load(), 0) << c.first << ".." << c.last << " grain " << c.grain;
    for (std::size_t k = 0; k < n; ++k)
      ASSERT_EQ(seen[k].load(), 1) << c.first << ".." << c.last << " at " << k;
  }
}

// An exception thrown by a body reaches the caller.
TEST(PoolFor, ABodysExceptionReachesTheCaller) {
  EXPECT_THROW(pool_for(0, 10000,
                        [](int i) {
                          if (i == 6789) throw std::runtime_error("stop");
                        }),
               std::runtime_error);
  EXPECT_THROW(pool_for_runs(0, 10000, 16,
                             [](std::size_t begin, std::size_t end) {
                               if (begin <= 321 && 321 < end) throw std::invalid_argument("stop");
                             }),
               std::invalid_argument);
}

}  // namespace
}  // namespace corvanthel_base
