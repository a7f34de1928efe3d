// Units of work shared out on the pool by claiming: the calling thread and helpers handed to
// the pool each take the next unclaimed unit until none is left, and the call returns when every
// unit is done. A helper that has not started when the units run out is run by the caller itself,
// where it finds nothing left and ends at once; so no helper outlives the call (a helper still
// queued when the process ends would hold the call's shared state past it).
#pragma once

#include <tbb/task_arena.h>
#include <tbb/task_group.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <mutex>

namespace corvanthel_cms::transform {

// Runs f(u) once for every u in [0, units), on the calling thread and the pool; the first
// exception a unit throws is thrown here once every claimed unit has ended.
template <class F>
void run_units(std::size_t units, const F& f) {
  if (units == 0) return;
  const std::size_t helpers =
      std::min<std::size_t>(units, static_cast<std::size_t>(std::max(1, tbb::this_task_arena::max_concurrency()))) - 1;
  if (helpers == 0) {
    for (std::size_t u = 0; u < units; ++u) f(u);
    return;
  }
  struct Shared {
    std::atomic<std::size_t> next{0};
    std::size_t units = 0;
    const F* f = nullptr;
    std::mutex error_mutex;
    std::exception_ptr error;
  };
  Shared shared;
  shared.units = units;
  shared.f = &f;
  const auto claim = [](Shared& s) {
    for (std::size_t u = s.next.fetch_add(1, std::memory_order_relaxed); u < s.units;
         u = s.next.fetch_add(1, std::memory_order_relaxed)) {
      try {
        (*s.f)(u);
      } catch (...) {
        const std::lock_guard lock(s.error_mutex);
        if (!s.error) s.error = std::current_exception();
      }
    }
  };
  tbb::task_group group;
  for (std::size_t h = 0; h < helpers; ++h) group.run([&shared, claim] { claim(shared); });
  claim(shared);
  group.wait();
  if (shared.error) std::rethrow_exception(shared.error);
}

}  // namespace corvanthel_cms::transform
