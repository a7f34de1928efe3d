// Internal: the body of the small-radius blur's tap sums, included by the unit of each
// instruction set with the vector width it runs. It has internal linkage and uses no standard
// library template, so that no code built for a wider instruction set reaches another unit.
#pragma once

#include <cstddef>
#include <cstring>

namespace corvanthel_algo::blur::detail {
namespace {

// The outputs out[i .. i + N × lanes) of `taps_body`, N vectors of them kept in registers across
// the taps.
template <typename V, std::size_t N>
[[gnu::always_inline]] inline void taps_block(float* out, const float* src, std::size_t step,
                                              const float* w, std::size_t taps, bool from_zero) {
  constexpr std::size_t L = sizeof(V) / sizeof(float);
  V a[N] = {};
  if (!from_zero) {
#pragma GCC unroll 8
    for (std::size_t j = 0; j < N; ++j) std::memcpy(&a[j], out + j * L, sizeof(V));
  }
  for (std::size_t k = 0; k < taps; ++k, src += step) {
#pragma GCC unroll 8
    for (std::size_t j = 0; j < N; ++j) {
      V v;
      std::memcpy(&v, src + j * L, sizeof v);
      a[j] += w[k] * v;
    }
  }
#pragma GCC unroll 8
  for (std::size_t j = 0; j < N; ++j) std::memcpy(out + j * L, &a[j], sizeof(V));
}

// out[i] += w[k] × src[k × step + i] for every tap k in order, i below n; with `from_zero`,
// out[i] starts from 0 without being read. Each output is kept in a register across the taps
// (the same additions in the same order as tap by tap over the whole run, so the same bits), in
// vectors of V, then of the narrower H, then one value at a time.
template <typename V, typename H>
[[gnu::always_inline]] inline void taps_body(float* out, std::size_t n, const float* src,
                                             std::size_t step, const float* w, std::size_t taps,
                                             bool from_zero) {
  constexpr std::size_t L = sizeof(V) / sizeof(float);
  constexpr std::size_t HL = sizeof(H) / sizeof(float);
  std::size_t i = 0;
  // Eight sums at once: enough independent additions to cover an addition's latency.
  for (; i + 8 * L <= n; i += 8 * L) taps_block<V, 8>(out + i, src + i, step, w, taps, from_zero);
  for (; i + 4 * L <= n; i += 4 * L) taps_block<V, 4>(out + i, src + i, step, w, taps, from_zero);
  for (; i + L <= n; i += L) taps_block<V, 1>(out + i, src + i, step, w, taps, from_zero);
  for (; i + HL <= n; i += HL) taps_block<H, 1>(out + i, src + i, step, w, taps, from_zero);
  for (; i < n; ++i) {
    float a = from_zero ? 0.0f : out[i];
    const float* p = src + i;
    for (std::size_t k = 0; k < taps; ++k, p += step) a += w[k] * *p;
    out[i] = a;
  }
}

}  // namespace
}  // namespace corvanthel_algo::blur::detail
