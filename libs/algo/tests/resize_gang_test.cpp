// The gang of pool threads that runs a filtered resize's loops: every item of every loop once,
// an item's exception thrown to the caller with later loops unharmed, gangs started from inside
// pool tasks, whose helpers other gangs' threads may run, all ending, and threads with nothing to
// take asleep rather than spinning, as their own processor clocks show.
#include <gtest/gtest.h>
#include <pthread.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <ctime>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "kit/resize_gang.hpp"

namespace resize_gang_test {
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

// The processor time a thread's clock has counted, in seconds.
double cpu_seconds(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double cpu_seconds(const std::vector<clockid_t>& clocks) {
  double total = 0.0;
  for (const clockid_t c : clocks) total += cpu_seconds(c);
  return total;
}

// One loop of `threads` items on `gang`, each waiting for all of them to begin, so that every
// thread of the gang takes part: the processor clocks of the helpers that ran one, or nothing when
// they did not all come within five seconds (a machine too busy for the test).
std::optional<std::vector<clockid_t>> helper_clocks(Gang& gang, std::size_t threads) {
  const pthread_t caller = pthread_self();
  std::atomic<std::size_t> begun{0};
  std::atomic<bool> gave_up{false};
  std::vector<clockid_t> clocks(threads);
  std::vector<char> helper(threads, 0);  // not bits: each item writes its own
  gang.run(threads, [&](std::size_t i) {
    ++begun;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (begun.load() < threads && !gave_up.load())
      if (std::chrono::steady_clock::now() > until) gave_up = true;
    pthread_getcpuclockid(pthread_self(), &clocks[i]);
    helper[i] = !pthread_equal(pthread_self(), caller);
  });
  if (gave_up.load()) return std::nullopt;
  std::vector<clockid_t> helpers;
  for (std::size_t i = 0; i < threads; ++i)
    if (helper[i]) helpers.push_back(clocks[i]);
  return helpers;
}

TEST(ResizeGang, HelpersSleepWhileTheCallerWorksBetweenLoops) {
  tbb::task_arena arena(8);
  arena.execute([&] {
    Gang gang(8);
    const std::optional<std::vector<clockid_t>> helpers = helper_clocks(gang, 8);
    if (!helpers) GTEST_SKIP() << "the pool's threads did not all come";
    ASSERT_EQ(helpers->size(), 7u);
    // The caller's own work between two loops, 200 ms of it: seven helpers spinning through it
    // would count up to 1.4 s.
    const double before = cpu_seconds(*helpers);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_LT(cpu_seconds(*helpers) - before, 0.05);
    // They wake for the next loop.
    expect_each_item_once(gang, {1, 500});
  });
}

TEST(ResizeGang, TheCallerSleepsWhileAHelperHoldsTheLastItem) {
  tbb::task_arena arena(2);
  arena.execute([&] {
    Gang gang(2);
    if (!helper_clocks(gang, 2)) GTEST_SKIP() << "the pool's threads did not all come";
    // Each thread takes one of the two items; the helper's takes 200 ms, which the caller,
    // done with its own, waits for.
    clockid_t caller{};
    pthread_getcpuclockid(pthread_self(), &caller);
    const pthread_t self = pthread_self();
    std::atomic<int> begun{0};
    std::atomic<bool> gave_up{false};
    double waited_from = 0.0;
    gang.run(std::size_t{2}, [&](std::size_t) {
      ++begun;
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
      while (begun.load() < 2 && !gave_up.load())
        if (std::chrono::steady_clock::now() > until) gave_up = true;
      if (pthread_equal(pthread_self(), self)) {
        waited_from = cpu_seconds(caller);
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
      }
    });
    if (gave_up.load()) GTEST_SKIP() << "the helper did not come";
    EXPECT_LT(cpu_seconds(caller) - waited_from, 0.05);
  });
}

}  // namespace
}  // namespace resize_gang_test
