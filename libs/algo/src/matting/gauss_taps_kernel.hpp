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

[[gnu::always_inline]] inline void sum_taps_body(float* out, const float* in, std::size_t stride,
                                                 const float* w, std::size_t taps,
                                                 std::size_t n) {
  // Thirty-two outputs at a time stay in registers while every tap is added to them.
  using V = float __attribute__((vector_size(64)));
  constexpr std::size_t kLanes = sizeof(V) / sizeof(float);
  std::size_t x = 0;
  for (; x + 2 * kLanes <= n; x += 2 * kLanes) {
    V a, b;
    std::memcpy(&a, out + x, sizeof a);
    std::memcpy(&b, out + x + kLanes, sizeof b);
    const float* p = in + x;
    for (std::size_t t = 0; t < taps; ++t, p += stride) {
      V u, v;
      std::memcpy(&u, p, sizeof u);
      std::memcpy(&v, p + kLanes, sizeof v);
      a += w[t] * u;
      b += w[t] * v;
    }
    std::memcpy(out + x, &a, sizeof a);
    std::memcpy(out + x + kLanes, &b, sizeof b);
  }
  for (; x < n; ++x) {
    float o = out[x];
    const float* p = in + x;
    for (std::size_t t = 0; t < taps; ++t, p += stride) o += w[t] * *p;
    out[x] = o;
  }
}

}  // namespace
}  // namespace corvanthel_algo::matting::detail
