// Internal: the tent blur's kernels written once over a vector of L doubles, included by the
// unit of each instruction set. Names have internal linkage and no standard library template
// is used (its instances are shared between units, and the linker could keep one built for a
// wider instruction set), so no vector code of one set reaches another unit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fx_blur_kernels.hpp"

namespace corvanthel_compose::effects::blur_kernels {
namespace {

// L doubles, and L floats (a vector size must not depend on a template parameter).
template <int L>
struct Vec;
template <>
struct Vec<4> {
  using D = double __attribute__((vector_size(32)));
  using F = float __attribute__((vector_size(16)));
  // Four rows of four floats become four columns.
  static void transpose(F v[4]) {
    const F a0 = __builtin_shufflevector(v[0], v[1], 0, 4, 1, 5);
    const F a1 = __builtin_shufflevector(v[0], v[1], 2, 6, 3, 7);
    const F a2 = __builtin_shufflevector(v[2], v[3], 0, 4, 1, 5);
    const F a3 = __builtin_shufflevector(v[2], v[3], 2, 6, 3, 7);
    v[0] = __builtin_shufflevector(a0, a2, 0, 1, 4, 5);
    v[1] = __builtin_shufflevector(a0, a2, 2, 3, 6, 7);
    v[2] = __builtin_shufflevector(a1, a3, 0, 1, 4, 5);
    v[3] = __builtin_shufflevector(a1, a3, 2, 3, 6, 7);
  }
};
// Strips of columns read whole cache lines of each row, and several of them for each page they
// touch (rows lie a page or more apart, so each row read of a strip costs a TLB entry): 16 or 32
// lanes in one generic vector, which the compiler splits into the widest it has.
template <>
struct Vec<16> {
  using D = double __attribute__((vector_size(128)));
  using F = float __attribute__((vector_size(64)));
};
template <>
struct Vec<32> {
  using D = double __attribute__((vector_size(256)));
  using F = float __attribute__((vector_size(128)));
};
template <>
struct Vec<8> {
  using D = double __attribute__((vector_size(64)));
  using F = float __attribute__((vector_size(32)));
  // Eight rows of eight floats become eight columns.
  static void transpose(F v[8]) {
    F a[8], b[8];
    for (int i = 0; i < 8; i += 2) {
      a[i] = __builtin_shufflevector(v[i], v[i + 1], 0, 8, 1, 9, 4, 12, 5, 13);
      a[i + 1] = __builtin_shufflevector(v[i], v[i + 1], 2, 10, 3, 11, 6, 14, 7, 15);
    }
    for (int i = 0; i < 8; i += 4) {
      for (int j = 0; j < 2; ++j) {
        b[i + 2 * j] = __builtin_shufflevector(a[i + j], a[i + j + 2], 0, 1, 8, 9, 4, 5, 12, 13);
        b[i + 2 * j + 1] =
            __builtin_shufflevector(a[i + j], a[i + j + 2], 2, 3, 10, 11, 6, 7, 14, 15);
      }
    }
    for (int j = 0; j < 4; ++j) {
      v[j] = __builtin_shufflevector(b[j], b[j + 4], 0, 1, 2, 3, 8, 9, 10, 11);
      v[j + 4] = __builtin_shufflevector(b[j], b[j + 4], 4, 5, 6, 7, 12, 13, 14, 15);
    }
  }
};

// Lanes of `v` whose magnitude is below `r` become 0; a NaN stays, as |NaN| < r is false.
// Written as a select rather than as a mask of the comparison anded with the bits: AVX-512F
// compares into mask registers, and a comparison's result taken as a vector of integers there
// is built lane by lane.
template <typename F>
[[gnu::always_inline]] inline F cleared(F v, F r) {
  using I = decltype(v < v);
  I bits;
  std::memcpy(&bits, &v, sizeof v);
  const I mag_bits = bits & 0x7FFFFFFF;
  F mag;
  std::memcpy(&mag, &mag_bits, sizeof mag);
  return mag < r ? F{} : v;
}

// Each lane of `peak` raised to the magnitude of the same lane of `v` where that is larger (a NaN
// leaves the lane as it was).
template <typename F>
[[gnu::always_inline]] inline F raised(F peak, F v) {
  using I = decltype(v < v);
  I bits;
  std::memcpy(&bits, &v, sizeof v);
  bits &= 0x7FFFFFFF;
  F mag;
  std::memcpy(&mag, &bits, sizeof mag);
  return peak < mag ? mag : peak;
}

inline std::int64_t clamp_index(std::int64_t v, std::int64_t lo, std::int64_t hi) {
  return v < lo ? lo : v > hi ? hi : v;
}

// One box along a line of n vectors read through `in` (zeros outside [0, n)): out(k, v)
// receives the box centred on index a + k for k = 0 .. count − 1. The steps and their order are
// those of `box_line`, lane by lane.
template <typename D, typename In, typename Out>
[[gnu::always_inline]] inline void box(const In& in, std::int64_t n, std::int64_t a,
                                       std::int64_t count, const Box& b, const Out& out) {
  const auto at = [&](std::int64_t i) { return (i < 0 || i >= n) ? D{} : in(i); };
  if (b.m == 0) {
    for (std::int64_t k = 0; k < count; ++k) out(k, at(a + k));
    return;
  }
  const std::int64_t m = b.m;
  const double f = b.f, s = b.s;
  D sum = {};
  for (std::int64_t j = -(m - 1); j <= m - 1; ++j) sum += at(a + j);
  const std::int64_t lo = clamp_index(m - a, 0, count);
  const std::int64_t hi = clamp_index(n - m - a - 1, lo, count);
  const auto step = [&](std::int64_t k) {
    const std::int64_t c = a + k;
    out(k, (sum + f * (at(c - m) + at(c + m))) / s);
    sum += at(c + m) - at(c - m + 1);
  };
  std::int64_t k = 0;
  for (; k < lo; ++k) step(k);
  for (; k < hi; ++k) {
    const std::int64_t c = a + k;
    const D left = in(c - m), right = in(c + m);
    out(k, (sum + f * (left + right)) / s);
    sum += right - in(c - m + 1);
  }
  for (; k < count; ++k) step(k);
}

// The tent along a line of n vectors read through `in` (zeros outside [0, n)): the first box
// centred on −m .. n + m − 1, the second on the first's outputs, out(k, v) receiving output k.
// The second box reads the first one's outputs k .. k + 2m for its output k, so the first box's
// outputs go into `ring`, column_ring(m) vectors that stay in the L1 cache, rather than into a
// line of n + 2m; the second box takes each of its steps as soon as the first has made the
// output it needs. Each box does the steps of `box_line` in its order. out(k, ·) comes once the
// first box has read index k + 2m, and no index below k + 1 is read again: the line may be
// written in place. read(j) is called as the first box reads index j, for j in [0, n).
template <typename D, typename In, typename Read, typename Out>
[[gnu::always_inline]] inline void tent_line(const In& in, std::int64_t n, const Box& b, D* ring,
                                             const Read& read, const Out& out) {
  const std::int64_t m = b.m;
  const std::int64_t mask = static_cast<std::int64_t>(column_ring(m)) - 1;
  const double f = b.f, s = b.s;
  D sum = {};
  box<D>(in, n, -m, n + 2 * m, b, [&](std::int64_t j, D v) {
    if (j < n) read(j);
    ring[j & mask] = v;
    if (j == 2 * m - 1) {
      for (std::int64_t i = 1; i <= 2 * m - 1; ++i) sum += ring[i & mask];
    } else if (j >= 2 * m) {
      const std::int64_t k = j - 2 * m;
      const D right = ring[j & mask];
      out(k, (sum + f * (ring[k & mask] + right)) / s);
      sum += right - ring[(k + 1) & mask];
    }
  });
}

template <int L>
float tent_rows(const float* src, float* dst, std::size_t width, std::size_t r0, std::size_t r1,
                const Box& b, double* scratch) {
  using D = typename Vec<L>::D;
  using F = typename Vec<L>::F;
  const auto n = static_cast<std::int64_t>(width);
  D* const row = reinterpret_cast<D*>(scratch);
  D* const ring = row + width;
  // Blocks of L × L samples are moved between rows and lanes by transposition; the columns
  // past the last whole block one sample at a time.
  const std::size_t blocks = width / L * L;
  F peak = {};
  for (std::size_t r = r0; r < r1; r += L) {
    const float* s = src + r * width;
    float* d = dst + r * width;
    for (std::size_t i = 0; i < blocks; i += L) {
      F v[L];
      for (int l = 0; l < L; ++l) {
        std::memcpy(&v[l], s + std::size_t(l) * width + i, sizeof(F));
        peak = raised(peak, v[l]);
      }
      Vec<L>::transpose(v);
      for (int j = 0; j < L; ++j) row[i + std::size_t(j)] = __builtin_convertvector(v[j], D);
    }
    for (std::size_t i = blocks; i < width; ++i) {
      F v;
      for (int l = 0; l < L; ++l) v[l] = s[std::size_t(l) * width + i];
      peak = raised(peak, v);
      row[i] = __builtin_convertvector(v, D);
    }
    // The result goes back into `row` as the first box leaves it behind.
    tent_line<D>([row](std::int64_t i) { return row[i]; }, n, b, ring, [](std::int64_t) {},
                 [row](std::int64_t k, D v) { row[k] = v; });
    for (std::size_t i = 0; i < blocks; i += L) {
      F v[L];
      for (int j = 0; j < L; ++j) v[j] = __builtin_convertvector(row[i + std::size_t(j)], F);
      Vec<L>::transpose(v);
      for (int l = 0; l < L; ++l) std::memcpy(d + std::size_t(l) * width + i, &v[l], sizeof(F));
    }
    for (std::size_t i = blocks; i < width; ++i) {
      const F o = __builtin_convertvector(row[i], F);
      for (int l = 0; l < L; ++l) d[std::size_t(l) * width + i] = o[l];
    }
  }
  float most = 0.0f;
  for (int l = 0; l < L; ++l) most = most < peak[l] ? peak[l] : most;
  return most;
}

template <int L>
void tent_columns(const float* src, float* dst, std::size_t width, std::size_t height,
                  std::size_t x0, std::size_t x1, const Box& b, double* scratch, float residue) {
  using D = typename Vec<L>::D;
  using F = typename Vec<L>::F;
  const auto n = static_cast<std::int64_t>(height);
  D* const ring = reinterpret_cast<D*>(scratch);
  // The strip's rows as read, kept for the first box's trailing taps: rows a page apart share a
  // few cache sets, so reading them from the plane a second time goes past the caches.
  const std::size_t rows_kept = column_ring(b.m);
  float* const kept = reinterpret_cast<float*>(scratch + rows_kept * L);
  const auto mask = static_cast<std::int64_t>(rows_kept) - 1;
  const F r = F{} + residue;
  for (std::size_t x = x0; x < x1; x += L) {
    const float* sp = src + x;
    float* d = dst + x;
    std::int64_t next = 0;  // the first row not yet read from the plane
    tent_line<D>(
        [sp, width, kept, mask, &next](std::int64_t y) {
          for (; next <= y; ++next)
            std::memcpy(kept + std::size_t(next & mask) * L, sp + std::size_t(next) * width,
                        sizeof(F));
          F v;
          std::memcpy(&v, kept + std::size_t(y & mask) * L, sizeof v);
          return __builtin_convertvector(v, D);
        },
        n, b, ring,
        [sp, width, n](std::int64_t y) {
          // Rows lie a page or more apart, beyond what the hardware prefetcher follows.
          if (y + 8 < n) __builtin_prefetch(sp + std::size_t(y + 8) * width);
        },
        [d, width, r](std::int64_t k, D v) {
          const F o = cleared(__builtin_convertvector(v, F), r);
          std::memcpy(d + std::size_t(k) * width, &o, sizeof o);
        });
  }
}

}  // namespace
}  // namespace corvanthel_compose::effects::blur_kernels
