/*
 * One process-wide level, detected from the processor on first use, decides which instruction
 * set's loop table box_kernels() returns; force_box_kernels() changes it for later calls, while
 * tables already fetched stay as they were.
 */
#include "box_kernels.hpp"

#include <algorithm>
#include <atomic>

#include "box_kernels_body.hpp"
#include "corvanthel_base/simd_level.hpp"

namespace corvanthel_algo::matting::detail {

BoxKernels box_kernels_base() { return {row_means_body, quotients_body, color_coefficients_body}; }

int box_kernels_best() {
  switch (corvanthel_base::simd::level()) {
    case corvanthel_base::simd::Level::Avx512: return 2;
    case corvanthel_base::simd::Level::Avx2: return 1;
    default: return 0;
  }
}

namespace {

std::atomic<int>& level_in_use() {
  static std::atomic<int> level{box_kernels_best()};
  return level;
}

}  // namespace

void force_box_kernels(int level) {
  // With a best level of 1, a request for 2 stores 1 and −3 stores 0. Relaxed order suffices,
  // since the level publishes no other data.
  level_in_use().store(std::clamp(level, 0, box_kernels_best()), std::memory_order_relaxed);
}

BoxKernels box_kernels() {
  switch (level_in_use().load(std::memory_order_relaxed)) {
    case 2: return box_kernels_avx512();
    case 1: return box_kernels_avx2();
    default: return box_kernels_base();
  }
}

}  // namespace corvanthel_algo::matting::detail
