// Units of work shared out on the pool by claiming: the calling thread and helpers handed to
// the pool each take the next unclaimed unit until none is left, and the call returns when every
// unit is done. A helper that starts late (its thread asleep or preempted on a busy machine)
// finds nothing left and ends; the call never waits for it, only for units already running.
#pragma once

#include <tbb/task_arena.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <memory>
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
  // Outlives the call for helpers that start after it returned; they touch `f` only through a
  // claimed unit, and every claimed unit ends before the call does.
  struct Shared {
    std::atomic<std::size_t> next{0}, done{0};
    std::size_t units = 0;
    const F* f = nullptr;
    std::mutex error_mutex;
    std::exception_ptr error;
  };
  const auto shared = std::make_shared<Shared>();
  shared->units = units;
  shared->f = &f;
  const auto claim = [](Shared& s) {
    for (std::size_t u = s.next.fetch_add(1, std::memory_order_relaxed); u < s.units;
         u = s.next.fetch_add(1, std::memory_order_relaxed)) {
      try {
        (*s.f)(u);
      } catch (...) {
        const std::lock_guard lock(s.error_mutex);
        if (!s.error) s.error = std::current_exception();
      }
      if (s.done.fetch_add(1, std::memory_order_acq_rel) + 1 == s.units) s.done.notify_all();
    }
  };
  for (std::size_t h = 0; h < helpers; ++h) {
    tbb::this_task_arena::enqueue([shared, claim] { claim(*shared); });
  }
  claim(*shared);
  for (std::size_t d = shared->done.load(std::memory_order_acquire); d < units;
       d = shared->done.load(std::memory_order_acquire)) {
    shared->done.wait(d, std::memory_order_acquire);
  }
  if (shared->error) std::rethrow_exception(shared->error);
}

}  // namespace corvanthel_cms::transform
