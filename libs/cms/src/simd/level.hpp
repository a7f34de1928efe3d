// The vector instruction level of the colour kernels: chosen once from the CPU's features, and
// lowered by tests to run every level the machine can. The level never changes a result: every
// vector kernel does each pixel's arithmetic exactly as the scalar code does. Sse41 runs 4 lanes,
// Avx2 8 lanes and needs fused multiply-add too.
#pragma once

#include "corvanthel_base/simd_level.hpp"

namespace corvanthel_cms::simd {

using Level = corvanthel_base::simd::Level;

// The highest level this machine runs.
[[nodiscard]] Level best_level();
// The level the kernels use now: the best level unless lowered by `force_level`.
[[nodiscard]] Level level();
// Makes the kernels use `l` (at most the best level: higher requests are lowered to it).
void force_level(Level l);

}  // namespace corvanthel_cms::simd
