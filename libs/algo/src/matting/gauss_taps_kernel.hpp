// Internal: the body of out[x] += t × in[x], included by the unit of each instruction set. It has
// internal linkage and uses no standard library template, so that no code built for a wider
// instruction set reaches another unit.
#pragma once

#include <cstddef>
#include <cstring>

namespace corvanthel_algo::matting::detail {
namespace {

[[gnu::always_inline]] inline void add_scaled_body(float* out, const float* in, float t,
                                                   std::size_t n) {
  // Sixteen values at once in one generic vector, which the compiler splits into the widest
  // registers the unit's instruction set has.
  using V = float __attribute__((vector_size(64)));
  constexpr std::size_t kLanes = sizeof(V) / sizeof(float);
  std::size_t x = 0;
  for (; x + kLanes <= n; x += kLanes) {
    V o, v;
    std::memcpy(&o, out + x, sizeof o);
    std::memcpy(&v, in + x, sizeof v);
    o += t * v;
    std::memcpy(out + x, &o, sizeof o);
  }
  for (; x < n; ++x) out[x] += t * in[x];
}

}  // namespace
}  // namespace corvanthel_algo::matting::detail
