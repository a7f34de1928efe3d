// The gang of pool threads that runs a filtered resize's loops: every item of every loop once,
// an item's exception thrown to the caller with later loops unharmed, and gangs started from
// inside pool tasks, whose helpers other gangs' threads may run, all ending.
#include <gtest/gtest.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <stdexcept>
#include <thread>
#include <vector>

#include "kit/resize_gang.hpp"

namespace {

using corvanthel_algo::resample::detail::Gang;

// Runs loops of `sizes` items on `gang`, each item adding one to its own count (a plain int, so
// that a caller that returns before every item is done, or an item run twice, shows).
void expect_each_item_once(Gang& gang, const std::vector<std::size_t>& sizes) {
  for (const std::size_t n : sizes) {
    std::vector<int> runs(n, 0);
    gang.run(n, [&](std::size_t i) { ++runs[i]; });
    for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(runs[i], 1) << "item " << i << " of " << n;
  }
}

TEST(ResizeGang, EveryItemOfEveryLoopRunsOnce) {
  // More loops than the gang keeps, so that the last ones run on the caller alone; loops of no
  // item, of one, and of many more than the threads.
  std::vector<std::size_t> sizes{0, 1, 7, 5000, 3, 64, 2000, 1, 9, 400, 10000};
  ASSERT_GT(sizes.size(), Gang::kLoops);
  for (const int threads : {1, 2, 8}) {
    SCOPED_TRACE(threads);
    tbb::task_arena arena(threads);
    arena.execute([&] {
      for (int round = 0; round < 20; ++round) {
        Gang gang(static_cast<std::size_t>(threads));
        expect_each_item_once(gang, sizes);
      }
    });
  }
}

TEST(ResizeGang, AnItemsExceptionReachesTheCallerAndLaterLoopsRun) {
  for (const int threads : {1, 8}) {
    SCOPED_TRACE(threads);
    tbb::task_arena arena(threads);
    arena.execute([&] {
      Gang gang(static_cast<std::size_t>(threads));
      std::atomic<int> begun{0};
      EXPECT_THROW(gang.run(std::size_t{1000},
                            [&](std::size_t i) {
                              ++begun;
                              if (i == 3) throw std::runtime_error("item 3");
                              // The other items take a millisecond each, so that the threads
                              // cannot finish them all while the one whose item fails is not
                              // scheduled, as on a loaded machine.
                              std::this_thread::sleep_for(std::chrono::milliseconds(1));
                            }),
                   std::runtime_error);
      // The items taken after the failure are skipped, not run.
      EXPECT_LT(begun.load(), 1000);
      expect_each_item_once(gang, {1, 500});
    });
  }
}

TEST(ResizeGang, GangsStartedInsidePoolTasksAllEnd) {
  tbb::task_arena arena(8);
  arena.execute([&] {
    std::vector<long> totals(32, 0);
    tbb::parallel_for(std::size_t{0}, totals.size(), [&](std::size_t t) {
      Gang gang(8);
      for (int loop = 0; loop < 3; ++loop) {
        std::vector<long> parts(300, 0);
        gang.run(parts.size(), [&](std::size_t i) { parts[i] = static_cast<long>(i + t); });
        for (const long p : parts) totals[t] += p;
      }
    });
    for (std::size_t t = 0; t < totals.size(); ++t)
      EXPECT_EQ(totals[t], 3 * (299 * 300 / 2 + 300 * static_cast<long>(t)));
  });
}

}  // namespace
