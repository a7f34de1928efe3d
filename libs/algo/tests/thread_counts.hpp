// Runs a computation on one thread and on eight, for tests that results never depend on the
// thread count.
#pragma once

#include <tbb/task_arena.h>

#include <utility>

namespace corvanthel_algo::test_support {

// f() computed in an arena of one thread and in one of eight.
template <typename F>
auto on_one_and_eight(F&& f) {
  auto one = tbb::task_arena(1).execute([&] { return f(); });
  auto eight = tbb::task_arena(8).execute([&] { return f(); });
  return std::pair(std::move(one), std::move(eight));
}

}  // namespace corvanthel_algo::test_support
