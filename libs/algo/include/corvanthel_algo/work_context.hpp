// The cancel query and the progress callback that the long image algorithms take together, and
// the error they end with when cancelled.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>

#include "corvanthel_base/interrupt.hpp"

namespace corvanthel_algo {

using corvanthel_base::interrupt::Cancelled;

// What a `_with` algorithm asks and tells its caller while it runs. The default never cancels
// and ignores progress. Algorithms that run on the shared pool may call `cancel` from pool
// threads, so it must be safe to call concurrently; `progress` is called from the calling thread
// only.
struct WorkContext {
  std::function<bool()> cancel = corvanthel_base::interrupt::never;
  std::function<void(float)> progress = corvanthel_base::interrupt::ignore;
};

// A run's cancel query as the kernels of its tiles ask it: every few rows inside a tile, so that
// a cancelled run stops within a few rows instead of at the end of tiles that may take minutes.
// Once the query has answered yes it answers yes without asking again. Shared by the workers of
// one run (the query must be safe to call from several threads at once), and it must outlive the
// run. The default never stops. A kernel that stops leaves the rest of its samples unspecified:
// the runner drops them with the run.
class TileStop {
 public:
  TileStop() = default;
  explicit TileStop(const std::function<bool()>& cancel) : cancel_(&cancel) {}
  TileStop(const TileStop&) = delete;
  TileStop& operator=(const TileStop&) = delete;

  [[nodiscard]] bool operator()() const {
    if (!cancel_) return false;
    if (stopped_.load(std::memory_order_relaxed)) return true;
    if (!(*cancel_)()) return false;
    stopped_.store(true, std::memory_order_relaxed);
    return true;
  }
  // The stop of the plain kernel calls, which never stops.
  [[nodiscard]] static const TileStop& never() {
    static const TileStop none;
    return none;
  }

 private:
  const std::function<bool()>* cancel_ = nullptr;
  mutable std::atomic<bool> stopped_ = false;
};

}  // namespace corvanthel_algo
