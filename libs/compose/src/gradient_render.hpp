// Gradient evaluation into caller-owned pixels, so the compositor fills its own tile buffer
// without an intermediate allocation and copy.
#pragma once

#include <cstddef>
#include <cstdint>

#include "corvanthel_base/simd_level.hpp"
#include "corvanthel_compose/buffer.hpp"
#include "corvanthel_doc/fill.hpp"

namespace corvanthel_compose::gradient_fill {

// Writes the pixels `render` returns into `out` (one per pixel of `rect`, row-major); leaves
// `out` untouched when the fill is not a gradient. Returns whether it wrote.
bool render_into(const corvanthel_doc::Fill& fill, const Rect& rect, const Rect& frame, Rgba* out);

namespace detail {

// The constants of one group of samples that share their stop intervals: the colour is c0, or
// c0 + dc · g with g from f = (t − p0) / len (0 without a length) through the midpoint m; the
// alpha is then multiplied by o0, or by o0 + dop · (t − op0) / oplen.
struct Interval {
  bool colour_const = true, has_len = false, midpoint = false;
  float p0 = 0, len = 0, m = 0.5f, one_minus_m = 0.5f;
  float c0[4] = {0, 0, 0, 0}, dc[4] = {0, 0, 0, 0};
  int opacity = 0;  // 0: none, 1: constant o0, 2: interpolated
  bool op_has_len = false;
  float op0 = 0, oplen = 0, o0 = 1, dop = 0;
};

// Eight samples of one interval, with the four-wide kernel's operations (compiled for AVX2
// without fused multiply-add; called only where `sample_levels()` is at AVX2).
void eight_avx2(const Interval& iv, const float* t, Rgba* out);

// The constants of one row of a Linear or Reflected gradient.
struct LinearRow {
  float px, ca, sa_dy, corner, len;  // len: dl · s for Linear, 0.5 · dl · s for Reflected
  bool reflected, reverse;
};

// Positions of the first multiple of eight of `w` pixels from column x0, eight at a time with
// the four-wide kernel's operations; returns how many it wrote (AVX2 only, as above).
std::size_t linear_positions_avx2(const LinearRow& r, std::int32_t x0, std::size_t w, float* t);

// The level the gradient kernels use; tests lower it to run each level's code.
corvanthel_base::simd::LevelSwitch& sample_levels();

}  // namespace detail

}  // namespace corvanthel_compose::gradient_fill
