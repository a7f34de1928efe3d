#include "simd/level.hpp"

#include <atomic>

#include "simd/kernels.hpp"

namespace corvanthel_raster::simd {

namespace {

Level detect() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2")) return Level::Avx2;
  if (__builtin_cpu_supports("sse4.1")) return Level::Sse41;
#endif
  return Level::Base;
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

const Runs* runs() {
#if defined(__x86_64__) || defined(__i386__)
  switch (level()) {
    case Level::Avx2: return &kAvx2Runs;
    case Level::Sse41: return &kSse41Runs;
    case Level::Base: break;
  }
#endif
  return nullptr;
}

}  // namespace corvanthel_raster::simd
