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
                                                 const float* w, std::size_t taps, std::size_t n) {
  // Thirty-two outputs at a time stay in four registers while every tap is added to them.
  using V = float __attribute__((vector_size(32)));
  constexpr std::size_t kLanes = sizeof(V) / sizeof(float);
  std::size_t x = 0;
  for (; x + 4 * kLanes <= n; x += 4 * kLanes) {
    V a0, a1, a2, a3;
    std::memcpy(&a0, out + x, sizeof a0);
    std::memcpy(&a1, out + x + kLanes, sizeof a1);
    std::memcpy(&a2, out + x + 2 * kLanes, sizeof a2);
    std::memcpy(&a3, out + x + 3 * kLanes, sizeof a3);
    const float* p = in + x;
    for (std::size_t t = 0; t < taps; ++t, p += stride) {
      const float k = w[t];
      const V kk = {k, k, k, k, k, k, k, k};
      V u0, u1, u2, u3;
      std::memcpy(&u0, p, sizeof u0);
      std::memcpy(&u1, p + kLanes, sizeof u1);
      std::memcpy(&u2, p + 2 * kLanes, sizeof u2);
      std::memcpy(&u3, p + 3 * kLanes, sizeof u3);
      a0 += kk * u0;
      a1 += kk * u1;
      a2 += kk * u2;
      a3 += kk * u3;
    }
    std::memcpy(out + x, &a0, sizeof a0);
    std::memcpy(out + x + kLanes, &a1, sizeof a1);
    std::memcpy(out + x + 2 * kLanes, &a2, sizeof a2);
    std::memcpy(out + x + 3 * kLanes, &a3, sizeof a3);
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
