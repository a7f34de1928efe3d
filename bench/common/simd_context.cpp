// Every benchmark names the vector instruction level its kernels run at in its context
// (`simd: avx2`): the level in use, which CORVANTHEL_SIMD lowers, as the kernels read it.
#include <benchmark/benchmark.h>

#include <string>

#include "corvanthel_base/simd_level.hpp"

namespace {

[[maybe_unused]] const bool simd_named = [] {
  benchmark::AddCustomContext(
      "simd", std::string(corvanthel_base::simd::kLevelNames.name(corvanthel_base::simd::level())));
  return true;
}();

}  // namespace
