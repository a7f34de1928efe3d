// Units claimed one at a time on the pool: each unit runs once whatever the threads, also from
// inside pool tasks and with every worker busy, and a unit's exception reaches the caller after
// the other units ended.
#include <gtest/gtest.h>
#include <tbb/info.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>
#include <tbb/task_group.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "transform/units.hpp"

namespace corvanthel_cms::transform {
namespace {

// How often each unit ran.
struct Counts {
  explicit Counts(std::size_t n) : runs(n) {}
  void operator()(std::size_t u) const { runs[u].fetch_add(1, std::memory_order_relaxed); }
  bool each_once() const {
    for (const auto& r : runs) {
      if (r.load() != 1) return false;
    }
    return true;
  }
  mutable std::vector<std::atomic<int>> runs;
};

TEST(RunUnits, EveryUnitRunsOnce) {
  struct Case {
    int threads;
    std::size_t units;
  };
  const Case cases[] = {{1, 0}, {1, 5}, {2, 1}, {4, 2}, {4, 3}, {4, 1000}, {16, 7}, {16, 4096}};
  for (const Case& c : cases) {
    Counts counts(c.units);
    tbb::task_arena(c.threads).execute([&] { run_units(c.units, counts); });
    EXPECT_TRUE(counts.each_once()) << c.threads << " threads, " << c.units << " units";
  }
}

TEST(RunUnits, NestedInPoolTasks) {
  // Calls from inside the pool's own tasks, many at once, each with more units than threads.
  std::vector<std::unique_ptr<Counts>> counts;
  for (int i = 0; i < 24; ++i) counts.push_back(std::make_unique<Counts>(300));
  tbb::task_arena(4).execute([&] {
    tbb::parallel_for(std::size_t{0}, counts.size(), [&](std::size_t i) { run_units(300, *counts[i]); });
  });
  for (const auto& c : counts) EXPECT_TRUE(c->each_once());
}

TEST(RunUnits, CallerDoesTheWorkWhenEveryWorkerIsBusy) {
  // The only worker of the arena is held until the call has returned: the helpers handed to it
  // cannot start, and the call must not wait for them.
  // A process allowed a single processor has no worker at all: nothing to hold, and the call
  // must do every unit itself all the same (holding would wait forever for a task nobody runs).
  const bool has_worker = tbb::info::default_concurrency() > 1;
  tbb::task_arena arena(2, 1);
  std::atomic<bool> release{false}, held{false};
  tbb::task_group hold;
  if (has_worker) {
    arena.execute([&] {
      hold.run([&] {
        held = true;
        while (!release.load()) std::this_thread::yield();
      });
    });
    while (!held.load()) std::this_thread::yield();
  }
  Counts counts(50);
  arena.execute([&] { run_units(50, counts); });
  EXPECT_TRUE(counts.each_once());
  release = true;
  if (has_worker) arena.execute([&] { hold.wait(); });
}

TEST(RunUnits, ExceptionReachesTheCallerAfterTheOtherUnits) {
  Counts counts(200);
  const auto f = [&](std::size_t u) {
    counts(u);
    if (u == 17) throw std::runtime_error("unit 17 failed");
  };
  tbb::task_arena(4).execute([&] {
    try {
      run_units(200, f);
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "unit 17 failed");
      EXPECT_TRUE(counts.each_once());
    }
  });
}

}  // namespace
}  // namespace corvanthel_cms::transform
