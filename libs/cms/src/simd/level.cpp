#include "simd/level.hpp"

#include <atomic>

namespace corvanthel_cms::simd {

namespace {

Level detect() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_cpu_init();
  // The AVX2 units may also use fused multiply-adds (every AVX2 processor but a few rare ones has
  // them); without them the SSE4.1 level runs.
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) return Level::Avx2;
  if (__builtin_cpu_supports("sse4.1")) return Level::Sse41;
#endif
  return Level::Scalar;
}

std::atomic<Level>& cell() {
  static std::atomic<Level> current{best_level()};
  return current;
}

}  // namespace

Level best_level() {
  static const Level best = detect();
  return best;
}

Level level() { return cell().load(std::memory_order_relaxed); }

void force_level(Level l) {
  cell().store(static_cast<std::uint8_t>(l) > static_cast<std::uint8_t>(best_level()) ? best_level() : l,
               std::memory_order_relaxed);
}

}  // namespace corvanthel_cms::simd
