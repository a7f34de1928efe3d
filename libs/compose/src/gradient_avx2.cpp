// Eight gradient samples of one stop interval at a time with AVX2 (this unit is compiled with
// -mavx2 and without fused multiply-add, and called only on machines that have AVX2). The
// operations and their order are the four-wide kernel's, so the bits are the same.
#if defined(__x86_64__)
#include <immintrin.h>

#include "gradient_render.hpp"

namespace corvanthel_compose::gradient_fill::detail {

// The caller must already know that all eight positions share one pair of stop counts, because a
// single Interval supplies the constants for every lane. Colours are built as four channel planes
// and regrouped into pixels at the end; t and out need no alignment.
void eight_avx2(const Interval& iv, const float* t, Rgba* out) {
  const __m256 tv = _mm256_loadu_ps(t);
  __m256 ch[4];
  if (iv.colour_const) {
    for (int c = 0; c < 4; ++c) ch[c] = _mm256_set1_ps(iv.c0[c]);
  } else {
    const __m256 f = iv.has_len ? _mm256_div_ps(_mm256_sub_ps(tv, _mm256_set1_ps(iv.p0)),
                                                _mm256_set1_ps(iv.len))
                                : _mm256_setzero_ps();
    __m256 g = f;
    // Both sides of the midpoint curve are computed for all lanes and one is picked per lane. With
    // m = 0.25, f = 0.125 takes lo = 0.25, while f = 0.625 takes hi = 0.5 + 0.5 · 0.375 / 0.75 =
    // 0.75.
    if (iv.midpoint) {
      const __m256 half = _mm256_set1_ps(0.5f), mv = _mm256_set1_ps(iv.m);
      const __m256 lo = _mm256_div_ps(_mm256_mul_ps(half, f), mv);
      const __m256 hi = _mm256_add_ps(
          half, _mm256_div_ps(_mm256_mul_ps(half, _mm256_sub_ps(f, mv)),
                              _mm256_set1_ps(iv.one_minus_m)));
      // The blend takes lo where the mask is set. A NaN f compares false and takes hi, which is
      // NaN too.
      g = _mm256_blendv_ps(hi, lo, _mm256_cmp_ps(f, mv, _CMP_LE_OQ));
    }
    for (int c = 0; c < 4; ++c)
      ch[c] = _mm256_add_ps(_mm256_set1_ps(iv.c0[c]), _mm256_mul_ps(_mm256_set1_ps(iv.dc[c]), g));
  }
  if (iv.opacity == 1) {
    ch[3] = _mm256_mul_ps(ch[3], _mm256_set1_ps(iv.o0));
  } else if (iv.opacity == 2) {
    const __m256 f = iv.op_has_len ? _mm256_div_ps(_mm256_sub_ps(tv, _mm256_set1_ps(iv.op0)),
                                                   _mm256_set1_ps(iv.oplen))
                                   : _mm256_setzero_ps();
    ch[3] = _mm256_mul_ps(ch[3],
                          _mm256_add_ps(_mm256_set1_ps(iv.o0), _mm256_mul_ps(_mm256_set1_ps(iv.dop), f)));
  }
  // The transpose works on four-lane registers, so each plane is split: the low halves hold pixels
  // 0 to 3 and the high halves pixels 4 to 7.
  for (int half = 0; half < 2; ++half) {
    __m128 r = half ? _mm256_extractf128_ps(ch[0], 1) : _mm256_castps256_ps128(ch[0]);
    __m128 g = half ? _mm256_extractf128_ps(ch[1], 1) : _mm256_castps256_ps128(ch[1]);
    __m128 b = half ? _mm256_extractf128_ps(ch[2], 1) : _mm256_castps256_ps128(ch[2]);
    __m128 a = half ? _mm256_extractf128_ps(ch[3], 1) : _mm256_castps256_ps128(ch[3]);
    _MM_TRANSPOSE4_PS(r, g, b, a);
    Rgba* o = out + 4 * half;
    _mm_storeu_ps(o[0].data(), r);
    _mm_storeu_ps(o[1].data(), g);
    _mm_storeu_ps(o[2].data(), b);
    _mm_storeu_ps(o[3].data(), a);
  }
}

std::size_t linear_positions_avx2(const LinearRow& r, std::int32_t x0, std::size_t w, float* t) {
  const __m256 half = _mm256_set1_ps(0.5f), zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f);
  const __m256 sign = _mm256_set1_ps(-0.0f), px = _mm256_set1_ps(r.px), ca = _mm256_set1_ps(r.ca);
  const __m256 sa_dy = _mm256_set1_ps(r.sa_dy), corner = _mm256_set1_ps(r.corner);
  const __m256 len = _mm256_set1_ps(r.len);
  const __m256i steps = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  std::size_t col = 0;
  // Stops before a partial group: for w = 21 it writes 16 positions and returns 16, and the caller
  // goes on from that column.
  for (; col + 8 <= w; col += 8) {
    const __m256i xi = _mm256_add_epi32(_mm256_set1_epi32(x0 + std::int32_t(col)), steps);
    const __m256 dx = _mm256_sub_ps(_mm256_add_ps(_mm256_cvtepi32_ps(xi), half), px);
    const __m256 q0 = _mm256_sub_ps(_mm256_sub_ps(_mm256_mul_ps(ca, dx), sa_dy), corner);
    // Clearing the sign bit gives |q0|, so the reflected ramp rises on both sides of its axis.
    __m256 v = r.reflected ? _mm256_div_ps(_mm256_andnot_ps(sign, q0), len)
                           : _mm256_add_ps(half, _mm256_div_ps(q0, len));
    // std::clamp's comparisons: NaN compares false and stays NaN.
    v = _mm256_blendv_ps(v, zero, _mm256_cmp_ps(v, zero, _CMP_LT_OQ));
    v = _mm256_blendv_ps(v, one, _mm256_cmp_ps(one, v, _CMP_LT_OQ));
    if (r.reverse) v = _mm256_sub_ps(one, v);
    _mm256_storeu_ps(t + col, v);
  }
  return col;
}

}  // namespace corvanthel_compose::gradient_fill::detail
#endif
