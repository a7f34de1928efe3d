#include "simd/level.hpp"

namespace corvanthel_cms::simd {

namespace {

corvanthel_base::simd::LevelSwitch& levels() {
  // The AVX2 units also use fused multiply-adds (every AVX2 processor but a few rare ones has
  // them); without them the SSE4.1 level runs.
  static corvanthel_base::simd::LevelSwitch s(
      corvanthel_base::simd::level_up_to(corvanthel_base::simd::Level::Avx2, true));
  return s;
}

}  // namespace

Level best_level() { return levels().best(); }
Level level() { return levels().current(); }
void force_level(Level l) { levels().force(l); }

}  // namespace corvanthel_cms::simd
