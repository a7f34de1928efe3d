// The vector instruction level of the sample coding kernels: chosen once from the CPU's features,
// and lowered by tests to run every level the machine can (AVX2 only with FMA). The level never
// changes a result: every kernel gives each sample the bits the base code gives it.
#pragma once

#include "corvanthel_base/simd_level.hpp"

namespace corvanthel_raster::simd {

using Level = corvanthel_base::simd::Level;

// The highest level this machine runs.
[[nodiscard]] Level best_level();
// The level the kernels use now: the best level unless lowered by `force_level`.
[[nodiscard]] Level level();
// Makes the kernels use `l` (at most the best level: higher requests are lowered to it).
void force_level(Level l);

}  // namespace corvanthel_raster::simd
