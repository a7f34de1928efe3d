#include "corvanthel_base/pool_for.hpp"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

namespace corvanthel_base::pool_detail {

// The one instantiation of the pool's loop behind every pool_for and pool_for_runs.
void run_chunks(std::size_t n, std::size_t grain, Chunk chunk, const void* body) {
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, n, grain),
                    [&](const tbb::blocked_range<std::size_t>& range) {
                      chunk(body, range.begin(), range.end());
                    });
}

}  // namespace corvanthel_base::pool_detail
