#include "corvanthel_base/simd_level.hpp"

namespace corvanthel_base::simd {

Level detect_level(bool avx2_needs_fma) {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2") && (!avx2_needs_fma || __builtin_cpu_supports("fma"))) return Level::Avx2;
  if (__builtin_cpu_supports("sse4.1")) return Level::Sse41;
#else
  (void)avx2_needs_fma;
#endif
  return Level::Base;
}

}  // namespace corvanthel_base::simd
