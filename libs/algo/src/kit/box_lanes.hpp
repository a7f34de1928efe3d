// The filter kit's running boxes over many lines at once, the lines' values interleaved (value i
// of line l at i × lanes + l), so that a vector register holds one value of several lines. Each
// line's sum runs in doubles in the order of the one-line loop, so every level of the kernels
// gives the bits of the base code.
#pragma once

#include <algorithm>
#include <cstddef>
#include <limits>

#include "corvanthel_base/simd_level.hpp"

namespace corvanthel_algo::fxutil::kernels {

// The level the kit's box kernels use (tests lower it to run the base code).
corvanthel_base::simd::LevelSwitch& box_lane_levels();

// Running means of half-width `radius` over `lanes` lines of n (> 0) values from `in` into `out`
// (not overlapping), ends repeating the end values: for each line the sum of its first window in
// window order, then out[i] = float(inv × sum) before sum += double(in[i + r + 1]) −
// double(in[i − r]), indices clamped. `sums` holds `lanes` doubles of scratch.
void box_lanes_base(const float* in, float* out, std::size_t n, std::size_t lanes,
                    std::size_t radius, double inv, double* sums);
void box_lanes_avx2(const float* in, float* out, std::size_t n, std::size_t lanes,
                    std::size_t radius, double inv, double* sums);

// Whether each of the n values is finite.
inline bool all_finite(const float* v, std::size_t n) {
  bool finite = true;
  for (std::size_t i = 0; i < n; ++i) finite &= v[i] - v[i] == 0.0f;
  return finite;
}

// `box_lanes_fixed` of lines holding values that are not finite: each lane's sum takes its
// finite values only, in the same operations, and its window's values that are not a number,
// +∞ and −∞ are counted apart, so that a mean takes them only while they are in its window, as
// a direct sum would (not a number where it holds one or both infinities, else the infinity).
// A lane without such values gives the bits of the plain loop.
inline void box_lanes_counted(const float* in, float* out, std::size_t n, std::size_t m,
                              std::size_t radius, double inv) {
  const auto finite = [](float v) { return v - v == 0.0f ? double(v) : 0.0; };
  for (std::size_t l = 0; l < m; ++l) {
    double s = 0.0;
    std::ptrdiff_t nan = 0, pos = 0, neg = 0;
    const auto count = [&](float v, std::ptrdiff_t d) {
      if (v != v)
        nan += d;
      else if (v - v != 0.0f)
        (v > 0.0f ? pos : neg) += d;
    };
    for (std::size_t j = 0; j < radius; ++j) {
      s += finite(in[l]);
      count(in[l], 1);
    }
    for (std::size_t j = 0; j <= radius; ++j) {
      const float v = in[std::min(j, n - 1) * m + l];
      s += finite(v);
      count(v, 1);
    }
    for (std::size_t i = 0; i < n; ++i) {
      const float add = in[(n - 1 - i > radius ? i + radius + 1 : n - 1) * m + l];
      const float sub = in[(i >= radius ? i - radius : 0) * m + l];
      float& o = out[i * m + l];
      if (nan > 0 || (pos > 0 && neg > 0))
        o = std::numeric_limits<float>::quiet_NaN();
      else if (pos > 0 || neg > 0)
        o = pos > 0 ? std::numeric_limits<float>::infinity()
                    : -std::numeric_limits<float>::infinity();
      else
        o = float(inv * s);
      s += finite(add) - finite(sub);
      count(add, 1);
      count(sub, -1);
    }
  }
}

// The loop both levels compile: `L` lanes fixed at compile time, or `lanes` when L is 0.
template <std::size_t L>
inline void box_lanes_fixed(const float* in, float* out, std::size_t n, std::size_t lanes,
                            std::size_t radius, double inv, double* sums) {
  const std::size_t m = L ? L : lanes;
  if (!all_finite(in, n * m)) return box_lanes_counted(in, out, n, m, radius, inv);
  double local[L ? L : 1];
  double* s = L ? local : sums;
  for (std::size_t l = 0; l < m; ++l) s[l] = 0.0;
  // The first window, j = −r .. r: the first value r times, then the values up to r, clamped.
  for (std::size_t j = 0; j < radius; ++j)
    for (std::size_t l = 0; l < m; ++l) s[l] += double(in[l]);
  for (std::size_t j = 0; j <= radius; ++j) {
    const float* v = in + std::min(j, n - 1) * m;
    for (std::size_t l = 0; l < m; ++l) s[l] += double(v[l]);
  }
  for (std::size_t i = 0; i < n; ++i) {
    const float* add = in + (n - 1 - i > radius ? i + radius + 1 : n - 1) * m;
    const float* sub = in + (i >= radius ? i - radius : 0) * m;
    float* o = out + i * m;
    for (std::size_t l = 0; l < m; ++l) {
      o[l] = float(inv * s[l]);
      s[l] += double(add[l]) - double(sub[l]);
    }
  }
}

// The kernel for `lanes`: the fixed forms for 8 and 16, the general one otherwise.
inline void box_lanes_any(const float* in, float* out, std::size_t n, std::size_t lanes,
                          std::size_t radius, double inv, double* sums) {
  if (lanes == 16) return box_lanes_fixed<16>(in, out, n, lanes, radius, inv, sums);
  if (lanes == 8) return box_lanes_fixed<8>(in, out, n, lanes, radius, inv, sums);
  box_lanes_fixed<0>(in, out, n, lanes, radius, inv, sums);
}

}  // namespace corvanthel_algo::fxutil::kernels
