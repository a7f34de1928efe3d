/*
 * Keeps one level switch for the raster kernels and picks the kernel table from its current level
 * on each call. A `force_level` therefore shows in the next `runs()` or `streaming_runs()`, but
 * not in a table pointer fetched before it.
 */
#include "simd/level.hpp"

#include "simd/kernels.hpp"

namespace corvanthel_raster::simd {

namespace {

corvanthel_base::simd::LevelSwitch& levels() {
  static corvanthel_base::simd::LevelSwitch s(
      corvanthel_base::simd::level_up_to(corvanthel_base::simd::Level::Avx2, true));
  return s;
}

}  // namespace

Level best_level() { return levels().best(); }
Level level() { return levels().current(); }
void force_level(Level l) { levels().force(l); }

const Runs* runs() {
#if defined(__x86_64__) || defined(__i386__)
  switch (level()) {
    // Avx512 shares the AVX2 table, having none of its own.
    case Level::Avx512:
    case Level::Avx2: return &kAvx2Runs;
    case Level::Sse41: return &kSse41Runs;
    case Level::Base: break;
  }
#endif
  return nullptr;
}

const Runs* streaming_runs() {
#if defined(__x86_64__) || defined(__i386__)
  switch (level()) {
    case Level::Avx512:
    case Level::Avx2: return &kAvx2StreamingRuns;
    case Level::Sse41: return &kSse41StreamingRuns;
    case Level::Base: break;
  }
#endif
  return nullptr;
}

}  // namespace corvanthel_raster::simd
