// The vector instruction level of the sample coding kernels: chosen once from the CPU's features,
// and lowered by tests to run every level the machine can. The level never changes a result:
// every kernel does each sample's arithmetic exactly as the base code does.
#pragma once

#include <cstdint>

namespace corvanthel_raster::simd {

enum class Level : std::uint8_t {
  Base = 0,   // the code compiled for the build's own instruction set
  Sse41 = 1,  // 128-bit kernels
  Avx2 = 2,   // 256-bit kernels
};

// The highest level this machine runs.
[[nodiscard]] Level best_level();
// The level the kernels use now: the best level unless lowered by `force_level`.
[[nodiscard]] Level level();
// Makes the kernels use `l` (at most the best level: higher requests are lowered to it).
void force_level(Level l);

}  // namespace corvanthel_raster::simd
