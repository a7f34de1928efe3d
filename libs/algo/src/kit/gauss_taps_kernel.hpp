// Internal: the bodies of the Gaussian tap loops, included by the unit of each instruction set.
// They have internal linkage and use no standard library template, so that no code built for a
// wider instruction set reaches another unit.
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

// out[x] = w[0] × rows[0][x] + … + w[taps − 1] × rows[taps − 1][x], each product added in that
// order to a sum that starts at +0: `add_scaled` tap after tap on a zeroed output. `Acc` runs of
// `Bytes / 4` outputs stay in registers while every tap is added to them; each tap costs one
// multiply and one add per value, with no load or store of the sums between taps.
template <std::size_t Bytes, std::size_t Acc>
[[gnu::always_inline]] inline void sum_rows_body(float* out, const float* const* rows,
                                                 const float* w, std::size_t taps, std::size_t n) {
  // A typedef, not an alias: g++ drops a vector size that depends on a template parameter from
  // an alias declaration.
  typedef float V __attribute__((vector_size(Bytes)));
  constexpr std::size_t kLanes = Bytes / sizeof(float);
  static_assert(sizeof(V) == Bytes);
  std::size_t x = 0;
  for (; x + Acc * kLanes <= n; x += Acc * kLanes) {
    V a[Acc];
#pragma GCC unroll 16
    for (std::size_t j = 0; j < Acc; ++j) a[j] = V{};
    for (std::size_t t = 0; t < taps; ++t) {
      const float* p = rows[t] + x;
      const float k = w[t];
#pragma GCC unroll 16
      for (std::size_t j = 0; j < Acc; ++j) {
        V u;
        std::memcpy(&u, p + j * kLanes, sizeof u);
        a[j] += k * u;
      }
    }
#pragma GCC unroll 16
    for (std::size_t j = 0; j < Acc; ++j) std::memcpy(out + x + j * kLanes, &a[j], sizeof a[j]);
  }
  for (; x + kLanes <= n; x += kLanes) {
    V a = V{};
    for (std::size_t t = 0; t < taps; ++t) {
      V u;
      std::memcpy(&u, rows[t] + x, sizeof u);
      a += w[t] * u;
    }
    std::memcpy(out + x, &a, sizeof a);
  }
  for (; x < n; ++x) {
    float a = 0.0f;
    for (std::size_t t = 0; t < taps; ++t) a += w[t] * rows[t][x];
    out[x] = a;
  }
}

// Kernels of at most this many taps take their weights from a table of whole vectors in
// `sum_rows_down_body` where it asks for one.
inline constexpr std::size_t kTableTaps = 32;

// Columns x..x + Acc × Bytes / 4 − 1 of `Rows` output rows, output row m at out + m × pitch:
// out_m = w[0] × rows[m] + … + w[taps − 1] × rows[m + taps − 1], each in tap order from +0 as in
// `sum_rows_body`. Each source row is loaded once for all the outputs it feeds. With a `table`
// (of `taps` vectors), tap t's weight is the vector at table + t × Bytes / 4, each lane w[t]: a
// product then takes it straight from memory instead of spreading a weight across a register
// first.
template <std::size_t Bytes, std::size_t Acc, std::size_t Rows>
[[gnu::always_inline]] inline void sum_rows_down_block(float* out, std::size_t pitch,
                                                       const float* const* rows, const float* w,
                                                       std::size_t taps, std::size_t x,
                                                       const float* table = nullptr) {
  typedef float V __attribute__((vector_size(Bytes)));
  constexpr std::size_t kLanes = Bytes / sizeof(float);
  static_assert(sizeof(V) == Bytes);
  V a[Rows][Acc];
#pragma GCC unroll 16
  for (std::size_t m = 0; m < Rows; ++m)
#pragma GCC unroll 16
    for (std::size_t j = 0; j < Acc; ++j) a[m][j] = V{};
  // Source row s feeds output m with tap s − m where that is a tap: all the outputs in the middle
  // of the window, only some in its first and last Rows − 1 rows. Every output meets its taps in
  // increasing order as s increases.
  const auto feed = [&]<bool kAll>(std::size_t s) {
    V u[Acc];
#pragma GCC unroll 16
    for (std::size_t j = 0; j < Acc; ++j) std::memcpy(&u[j], rows[s] + x + j * kLanes, sizeof u[j]);
#pragma GCC unroll 16
    for (std::size_t m = 0; m < Rows; ++m) {
      if constexpr (!kAll) {
        if (m > s || s - m >= taps) continue;
      }
      if (table) {
        V k;
        std::memcpy(&k, table + (s - m) * kLanes, sizeof k);
#pragma GCC unroll 16
        for (std::size_t j = 0; j < Acc; ++j) a[m][j] += k * u[j];
      } else {
        const float k = w[s - m];
#pragma GCC unroll 16
        for (std::size_t j = 0; j < Acc; ++j) a[m][j] += k * u[j];
      }
    }
  };
  std::size_t s = 0;
  for (; s < Rows - 1; ++s) feed.template operator()<false>(s);
  for (; s < taps; ++s) feed.template operator()<true>(s);
  for (; s < taps + Rows - 1; ++s) feed.template operator()<false>(s);
#pragma GCC unroll 16
  for (std::size_t m = 0; m < Rows; ++m)
#pragma GCC unroll 16
    for (std::size_t j = 0; j < Acc; ++j)
      std::memcpy(out + m * pitch + x + j * kLanes, &a[m][j], sizeof a[m][j]);
}

// `sum_rows_down_block` over columns 0..n − 1: blocks of `Acc` vectors, then single vectors, then
// single values. With `Table`, kernels of at most `kTableTaps` taps take their weights from a
// table of vectors (the same products, so the same bits).
template <std::size_t Bytes, std::size_t Acc, std::size_t Rows, bool Table = false>
[[gnu::always_inline]] inline void sum_rows_down_body(float* out, std::size_t pitch,
                                                      const float* const* rows, const float* w,
                                                      std::size_t taps, std::size_t n) {
  constexpr std::size_t kLanes = Bytes / sizeof(float);
  std::size_t x = 0;
  if constexpr (Table) {
    if (taps <= kTableTaps) {
      alignas(Bytes) float table[kTableTaps * kLanes];
      for (std::size_t t = 0; t < taps; ++t)
        for (std::size_t l = 0; l < kLanes; ++l) table[t * kLanes + l] = w[t];
      for (; x + Acc * kLanes <= n; x += Acc * kLanes)
        sum_rows_down_block<Bytes, Acc, Rows>(out, pitch, rows, w, taps, x, table);
      for (; x + kLanes <= n; x += kLanes)
        sum_rows_down_block<Bytes, 1, Rows>(out, pitch, rows, w, taps, x, table);
    }
  }
  for (; x + Acc * kLanes <= n; x += Acc * kLanes)
    sum_rows_down_block<Bytes, Acc, Rows>(out, pitch, rows, w, taps, x);
  for (; x + kLanes <= n; x += kLanes)
    sum_rows_down_block<Bytes, 1, Rows>(out, pitch, rows, w, taps, x);
  for (; x < n; ++x)
    for (std::size_t m = 0; m < Rows; ++m) {
      float a = 0.0f;
      for (std::size_t t = 0; t < taps; ++t) a += w[t] * rows[m + t][x];
      out[m * pitch + x] = a;
    }
}

}  // namespace
}  // namespace corvanthel_algo::matting::detail
