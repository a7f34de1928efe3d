// The body of `grid3_rows_*`, written once over W float lanes with the compiler's vector types.
#pragma once

#include <immintrin.h>

#include <cstdint>
#include <cstring>

#include "simd/grid3.hpp"

namespace corvanthel_cms::simd::grid3_detail {

// Interpolates three-input grids in place, taking W pixels of the channel rows per pass.
// `grid3_rows` turns each pixel's three inputs into the offset of its cell's lowest corner, the
// offsets of two more corners and three weights, all computed in the vector types of `Lanes`.
// These are spilled to small arrays, because the grid reads that follow are per pixel. Grids with
// four outputs then go through `tetra4` or, in full groups of eight under AVX2, through a pairwise
// version; other output counts use a scalar loop. A group's inputs are fully read before its
// outputs are stored, which is what makes working in place possible.
template <int W>
struct Lanes {
  typedef float F __attribute__((vector_size(4 * W)));
  // Same lane count and width as `F`, so comparing two `F` values gives a mask that fits `I` and
  // can select between lanes.
  typedef std::int32_t I __attribute__((vector_size(4 * W)));
};

// One interpolation per pixel: ((v0 + w1 (v1 - v0)) + w2 (v2 - v1)) + w3 (v3 - v2) with the
// corners at the given offsets, as the one-pixel kernel computes each output.
inline __m128 tetra4(const float* d, std::int32_t c0, std::int32_t c1, std::int32_t c2,
                     std::int32_t c3, float w1, float w2, float w3) {
  // Each load reads four consecutive floats without needing alignment, so this fits only grids
  // with four outputs per point.
  const __m128 v0 = _mm_loadu_ps(d + c0), v1 = _mm_loadu_ps(d + c1);
  const __m128 v2 = _mm_loadu_ps(d + c2), v3 = _mm_loadu_ps(d + c3);
  __m128 r = _mm_add_ps(v0, _mm_mul_ps(_mm_set1_ps(w1), _mm_sub_ps(v1, v0)));
  r = _mm_add_ps(r, _mm_mul_ps(_mm_set1_ps(w2), _mm_sub_ps(v2, v1)));
  return _mm_add_ps(r, _mm_mul_ps(_mm_set1_ps(w3), _mm_sub_ps(v3, v2)));
}

// Needs at least two points per axis, since `points - 2` is taken as the last cell, and max(3,
// outputs) rows, since three are read and `outputs` are written.
template <int W>
void grid3_rows(const Grid3& g, float* const* rows, std::size_t m) {
  using F = typename Lanes<W>::F;
  using I = typename Lanes<W>::I;
  const float* d = g.data;
  const F zero{};
  const F one = zero + 1.0f;
  // Whatever order the axes are stepped in, the walk ends one step along all three, so the last
  // corner is a constant distance from the first and needs no array.
  const std::int32_t corner3 =
      static_cast<std::int32_t>(g.strides[0] + g.strides[1] + g.strides[2]);
  alignas(32) std::int32_t c0[W], c1[W], c2[W];
  alignas(32) float w1[W], w2[W], w3[W];
  for (std::size_t first = 0; first < m; first += W) {
    // The last group may be short: with W = 4 and m = 10 the groups hold 4, 4 and 2 pixels.
    const std::size_t lanes = m - first < static_cast<std::size_t>(W) ? m - first : W;
    // Axis positions as `clut::Clut::position`: the clamped value times (points - 1), its
    // truncation (NaN and negatives give 0) kept below the last point, and the fraction.
    F f[3];
    I base = I{} + 0;
    I step[3];
    for (int j = 0; j < 3; ++j) {
      F x;
      if (lanes == static_cast<std::size_t>(W)) {
        std::memcpy(&x, rows[j] + first, sizeof x);
      } else {
        // Zero padding keeps the load inside the row; the spare lanes then compute valid offsets
        // and are not written back.
        float tail[W] = {};
        std::memcpy(tail, rows[j] + first, lanes * sizeof(float));
        std::memcpy(&x, tail, sizeof x);
      }
      F t = x < zero ? zero : x;  // NaN stays NaN
      t = x > one ? one : t;
      const F q = t * static_cast<float>(g.points[j] - 1);
      // A NaN fails the comparison and becomes 0, so the integer conversion stays defined, while
      // `q` keeps the NaN and carries it into the fraction.
      const F positive = q > zero ? q : zero;
      I index = __builtin_convertvector(positive, I);
      const I last = I{} + static_cast<std::int32_t>(g.points[j] - 2);
      // With 33 points an input of 1 gives q = 32; the index is held at 31 and the fraction
      // becomes 1, so the upper corner still lies in the grid.
      index = index > last ? last : index;
      f[j] = q - __builtin_convertvector(index, F);
      step[j] = I{} + static_cast<std::int32_t>(g.strides[j]);
      base += index * step[j];
    }
    // The tetrahedron of `detail::tetrahedron`, branch by branch in masks.
    const I a = f[0] >= f[1], b = f[1] >= f[2], c = f[0] >= f[2], dd = f[0] < f[2], e = f[1] < f[2];
    // Exactly one case mask is set per lane. Fractions (0.2, 0.7, 0.5) give case 4: step y, then
    // z, then x, with weights 0.7, 0.5, 0.2. If all fractions are NaN every comparison is false
    // and case 5 applies.
    const I case0 = a & b, case1 = a & ~b & c, case2 = a & ~b & ~c;
    const I case3 = ~a & dd & e, case4 = ~a & dd & ~e, case5 = ~a & ~dd;
    // First step: x (cases 0, 1), z (2, 3), y (4, 5); second: y (0, 3), z (1, 4), x (2, 5);
    // third: z (0, 5), y (1, 2), x (3, 4).
    const I first_x = case0 | case1, first_z = case2 | case3;
    const I second_y = case0 | case3, second_z = case1 | case4;
    const I third_z = case0 | case5, third_y = case1 | case2;
    const F v1 = first_x ? f[0] : (first_z ? f[2] : f[1]);
    const I s1 = first_x ? step[0] : (first_z ? step[2] : step[1]);
    const F v2 = second_y ? f[1] : (second_z ? f[2] : f[0]);
    const I s2 = second_y ? step[1] : (second_z ? step[2] : step[0]);
    const F v3 = third_z ? f[2] : (third_y ? f[1] : f[0]);
    const I k1 = base + s1;
    const I k2 = k1 + s2;
    std::memcpy(c0, &base, sizeof base);
    std::memcpy(c1, &k1, sizeof k1);
    std::memcpy(c2, &k2, sizeof k2);
    std::memcpy(w1, &v1, sizeof v1);
    std::memcpy(w2, &v2, sizeof v2);
    std::memcpy(w3, &v3, sizeof v3);
    if (g.outputs == 4) {
      std::size_t i = 0;
#if defined(__AVX2__)
      if constexpr (W == 8) {
        if (lanes == 8) {
          // Two pixels per 256-bit vector, each half holding one pixel's four outputs and its
          // own weights; the results go back to rows by a transpose within the halves and one
          // permutation per row.
          const __m256 f1 = __builtin_bit_cast(__m256, v1), f2 = __builtin_bit_cast(__m256, v2);
          const __m256 f3 = __builtin_bit_cast(__m256, v3);
          __m256 r[4];
          for (int pair = 0; pair < 4; ++pair) {
            const int a = 2 * pair, b = 2 * pair + 1;
            // Repeats each pixel's weight across its own half: pair 1 picks lanes 2,2,2,2,3,3,3,3.
            const __m256i pick = _mm256_setr_epi32(a, a, a, a, b, b, b, b);
            const auto corners = [&](const std::int32_t* c, std::int32_t add) {
              return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(d + c[a] + add)),
                                          _mm_loadu_ps(d + c[b] + add), 1);
            };
            const __m256 u0 = corners(c0, 0), u1 = corners(c1, 0), u2 = corners(c2, 0);
            const __m256 u3 = corners(c0, corner3);
            __m256 t = _mm256_add_ps(
                u0, _mm256_mul_ps(_mm256_permutevar8x32_ps(f1, pick), _mm256_sub_ps(u1, u0)));
            t = _mm256_add_ps(
                t, _mm256_mul_ps(_mm256_permutevar8x32_ps(f2, pick), _mm256_sub_ps(u2, u1)));
            r[pair] = _mm256_add_ps(
                t, _mm256_mul_ps(_mm256_permutevar8x32_ps(f3, pick), _mm256_sub_ps(u3, u2)));
          }
          // Halves: low pixels 0, 2, 4, 6, high 1, 3, 5, 7.
          const __m256 t0 = _mm256_unpacklo_ps(r[0], r[1]), t1 = _mm256_unpackhi_ps(r[0], r[1]);
          const __m256 t2 = _mm256_unpacklo_ps(r[2], r[3]), t3 = _mm256_unpackhi_ps(r[2], r[3]);
          // After this `o[0]` holds output 0 of pixels 0, 2, 4, 6, 1, 3, 5, 7, and `order`
          // interleaves the halves back to 0 through 7.
          const __m256 o[4] = {_mm256_shuffle_ps(t0, t2, 0x44), _mm256_shuffle_ps(t0, t2, 0xee),
                               _mm256_shuffle_ps(t1, t3, 0x44), _mm256_shuffle_ps(t1, t3, 0xee)};
          const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
          for (int k = 0; k < 4; ++k)
            _mm256_storeu_ps(rows[k] + first, _mm256_permutevar8x32_ps(o[k], order));
          continue;
        }
      }
#endif
      // Also takes the short groups of the eight-lane version: six remaining pixels become one
      // block of four and two singles.
      for (; i + 4 <= lanes; i += 4) {
        __m128 r0 = tetra4(d, c0[i], c1[i], c2[i], c0[i] + corner3, w1[i], w2[i], w3[i]);
        __m128 r1 = tetra4(d, c0[i + 1], c1[i + 1], c2[i + 1], c0[i + 1] + corner3, w1[i + 1],
                           w2[i + 1], w3[i + 1]);
        __m128 r2 = tetra4(d, c0[i + 2], c1[i + 2], c2[i + 2], c0[i + 2] + corner3, w1[i + 2],
                           w2[i + 2], w3[i + 2]);
        __m128 r3 = tetra4(d, c0[i + 3], c1[i + 3], c2[i + 3], c0[i + 3] + corner3, w1[i + 3],
                           w2[i + 3], w3[i + 3]);
        // Turns four vectors of one pixel each into four vectors of one output each, matching the
        // row layout.
        _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
        _mm_storeu_ps(rows[0] + first + i, r0);
        _mm_storeu_ps(rows[1] + first + i, r1);
        _mm_storeu_ps(rows[2] + first + i, r2);
        _mm_storeu_ps(rows[3] + first + i, r3);
      }
      for (; i < lanes; ++i) {
        alignas(16) float out[4];
        _mm_store_ps(out, tetra4(d, c0[i], c1[i], c2[i], c0[i] + corner3, w1[i], w2[i], w3[i]));
        for (std::size_t k = 0; k < 4; ++k) rows[k][first + i] = out[k];
      }
      continue;
    }
    // One float at a time, as a four-float load could run past the end of a grid with fewer
    // outputs. Offsets and weights come from the arrays, so overwriting the input rows here does
    // no harm.
    for (std::size_t i = 0; i < lanes; ++i) {
      const std::int32_t k3 = c0[i] + corner3;
      for (std::size_t k = 0; k < g.outputs; ++k) {
        const float u0 = d[c0[i] + k], u1 = d[c1[i] + k], u2 = d[c2[i] + k], u3 = d[k3 + k];
        rows[k][first + i] = ((u0 + w1[i] * (u1 - u0)) + w2[i] * (u2 - u1)) + w3[i] * (u3 - u2);
      }
    }
  }
}

}  // namespace corvanthel_cms::simd::grid3_detail
