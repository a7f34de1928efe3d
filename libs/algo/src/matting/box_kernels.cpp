#include "box_kernels.hpp"

#include <algorithm>
#include <atomic>

#include "box_kernels_body.hpp"

namespace corvanthel_algo::matting::detail {

BoxKernels box_kernels_base() { return {row_means_body, quotients_body, color_coefficients_body}; }

int box_kernels_best() {
#if defined(__x86_64__)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx512f")) return 2;
  if (__builtin_cpu_supports("avx2")) return 1;
#endif
  return 0;
}

namespace {

std::atomic<int>& level_in_use() {
  static std::atomic<int> level{box_kernels_best()};
  return level;
}

}  // namespace

void force_box_kernels(int level) {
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
