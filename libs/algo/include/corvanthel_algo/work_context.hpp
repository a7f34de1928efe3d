// The cancel query and the progress callback that the long image algorithms take together, and
// the error they end with when cancelled.
#pragma once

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

}  // namespace corvanthel_algo
