// The blur's division by alpha, its opacity scan and the running column sums, as floats or
// stored as 8-bit codes, sixteen floats a vector with AVX-512 (this unit is compiled with
// -mavx512f and without contraction, so that no product and sum are fused).
// GCC 12 takes the undefined vectors that many AVX-512 intrinsics start from for uninitialised
// values.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"

#include <immintrin.h>

#include "filters/blur_rows.hpp"

namespace corvanthel_algo::blur::detail {

namespace {

// The alpha lanes of four pixels of four samples.
constexpr __mmask16 kAlphaLanes = 0x8888;

// Two pixels at `p` divided by their alpha as `unpremultiply4_avx512` says.
inline void divide_pair(float* p) {
  const __m256 v = _mm256_loadu_ps(p);
  const __m256 a = _mm256_permute_ps(v, 0xff);
  const __m256 alpha_lanes = _mm256_castsi256_ps(_mm256_setr_epi32(0, 0, 0, -1, 0, 0, 0, -1));
  const __m256 keep = _mm256_or_ps(alpha_lanes, _mm256_cmp_ps(a, _mm256_set1_ps(1.0f), _CMP_EQ_OQ));
  if ((_mm256_movemask_ps(keep) & 0x11) == 0x11) return;  // both opaque
  const __m256 positive = _mm256_cmp_ps(a, _mm256_set1_ps(1e-7f), _CMP_GT_OQ);
  const __m256 q = _mm256_and_ps(_mm256_div_ps(v, a), positive);
  _mm256_storeu_ps(p, _mm256_blendv_ps(q, v, keep));
}

// The 8-bit codes of sixteen values as a surface stores them: min(max(v, 0), 1) × 255 + 0.5
// truncated, the product and the sum rounded apart; max takes its second operand, 0, for NaN.
// The codes are 0 .. 255, which a narrowing keeps as they are. Non-decreasing in v.
inline __m512i code16(__m512 v) {
  const __m512 c = _mm512_min_ps(_mm512_max_ps(v, _mm512_setzero_ps()), _mm512_set1_ps(1.0f));
  return _mm512_cvttps_epi32(
      _mm512_add_ps(_mm512_mul_ps(c, _mm512_set1_ps(255.0f)), _mm512_set1_ps(0.5f)));
}

// The codes of four pixels `v` (the lanes outside `lanes` zero) divided by alpha as
// `unpremultiply4_avx512` divides them, with a true division only where a colour's code is in
// doubt.
//
// The code of a value q is g(clamp(q, 0, 1)), g(x) = trunc(fl(fl(x × 255) + 0.5)), and g is
// non-decreasing: where fl(c × klo) <= fl(clamp(q) × 255) <= fl(c × khi) and the two outer
// values give the same code, so does q. The fast quotient p = fl(v × r) takes r from the
// approximate reciprocal r0 (|a r0 - 1| <= 2^-14) and one Newton step, e = fl(1 - a r0),
// r = fl(r0 + r0 e) (each fused, rounded once): r0 (1 + e) is 1/a within a relative
// 2^-28 + 2^-38 before its rounding, so r = (1/a)(1 + s) with |s| < 1.07 × 2^-24, and
// p = (v/a)(1 + t) with |t| < 2.1 × 2^-24, while q = fl(v/a) = (v/a)(1 + u), |u| <= 2^-24: q lies
// within a relative d = 3.2 × 2^-24 of p, and for p > 0 clamp(q) within a relative d of
// c = clamp(p) (where p > 1, c = 1 and clamp(q) lies in [1 - d, 1]). With klo = fl(255 (1 -
// 2^-20)) <= 255 (1 - d) and khi = fl(255 (1 + 2^-20)) >= 255 (1 + d), c × klo <= clamp(q) × 255
// <= c × khi, and rounding keeps the order. This holds where no product leaves the normal range:
// r is normal for a in (1e-7, 2]; a product v × r below it is below 2^-126, and v/a below
// 2^-125, both of code 0; one past the largest float is infinite and v/a past 2^127, code 255
// both. p <= 0 comes from v <= 0 (r > 0), whose quotient has code 0 as c = 0 has; a NaN colour
// gives a NaN p and q, both of code 0 (max takes its second operand, 0, for NaN), an infinite one
// an infinite p and q of its sign. The alpha lanes take r = 1 and klo = khi = 255, so their code
// is the alpha's own; the colours of an alpha at most 1e-7, or NaN, take p = 0, code 0, as they
// are 0 on the other road. A vector with a colour whose two codes differ (p within a relative
// 2^-20 or so of a code's edge), or with an alpha above 2 (past the reciprocal's checked range,
// infinity included), takes the true division.
inline __m512i divided_codes(__m512 v, __mmask16 lanes) {
  const __m512 a = _mm512_permute_ps(v, 0xff);
  const __m512 one = _mm512_set1_ps(1.0f);
  const __mmask16 positive = _mm512_cmp_ps_mask(a, _mm512_set1_ps(1e-7f), _CMP_GT_OQ);
  const __mmask16 checked = _mm512_cmp_ps_mask(a, _mm512_set1_ps(2.0f), _CMP_LE_OQ);
  const __mmask16 divided = lanes & positive & ~kAlphaLanes;
  const __m512 r0 = _mm512_rcp14_ps(a);
  const __m512 r =
      _mm512_mask_blend_ps(kAlphaLanes, _mm512_fmadd_ps(r0, _mm512_fnmadd_ps(a, r0, one), r0), one);
  const __m512 p = _mm512_maskz_mul_ps(divided | kAlphaLanes, v, r);
  const __m512 c = _mm512_min_ps(_mm512_max_ps(p, _mm512_setzero_ps()), one);
  const __m512 scale = _mm512_set1_ps(255.0f);
  const __m512 klo =
      _mm512_mask_blend_ps(kAlphaLanes, _mm512_set1_ps(255.0f * (1.0f - 0x1p-20f)), scale);
  const __m512 khi =
      _mm512_mask_blend_ps(kAlphaLanes, _mm512_set1_ps(255.0f * (1.0f + 0x1p-20f)), scale);
  const __m512 half = _mm512_set1_ps(0.5f);
  const __m512i lo = _mm512_cvttps_epi32(_mm512_add_ps(_mm512_mul_ps(c, klo), half));
  const __m512i hi = _mm512_cvttps_epi32(_mm512_add_ps(_mm512_mul_ps(c, khi), half));
  const __mmask16 decided = _mm512_cmpeq_epi32_mask(lo, hi) & checked;
  if ((divided & ~decided) == 0) return hi;
  // Alphas keep their value; colours of alpha at most 1e-7 are 0.
  const __m512 q = _mm512_maskz_div_ps(divided, v, a);
  return code16(_mm512_mask_blend_ps(kAlphaLanes, q, v));
}

}  // namespace

void unpremultiply_codes4_avx512(const float* p, std::size_t n, std::uint8_t* out) {
  std::size_t i = 0;
  for (; i + 16 <= n; i += 16)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                     _mm512_cvtepi32_epi8(divided_codes(_mm512_loadu_ps(p + i), 0xffff)));
  if (i < n) {
    const auto lanes = __mmask16((1u << (n - i)) - 1);
    _mm512_mask_cvtepi32_storeu_epi8(out + i, lanes,
                                     divided_codes(_mm512_maskz_loadu_ps(lanes, p + i), lanes));
  }
}

void encode_codes_avx512(const float* v, std::size_t n, std::uint8_t* out) {
  std::size_t i = 0;
  for (; i + 16 <= n; i += 16)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                     _mm512_cvtepi32_epi8(code16(_mm512_loadu_ps(v + i))));
  if (i < n) {
    const auto lanes = __mmask16((1u << (n - i)) - 1);
    _mm512_mask_cvtepi32_storeu_epi8(out + i, lanes, code16(_mm512_maskz_loadu_ps(lanes, v + i)));
  }
}

void unpremultiply_codes3a_avx512(const float* rgb, const float* alpha, std::size_t n,
                                  std::uint8_t* out) {
  // Lane 4p + s of a block of four pixels takes colour s of pixel p, lane 4p + 3 its alpha (lane
  // 16 + p of the pair): the vector `unpremultiply_codes4_avx512` reads of the pixels interleaved.
  const __m512i index = _mm512_setr_epi32(0, 1, 2, 16, 3, 4, 5, 17, 6, 7, 8, 18, 9, 10, 11, 19);
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m512 v = _mm512_permutex2var_ps(_mm512_maskz_loadu_ps(0x0fff, rgb + 3 * i), index,
                                            _mm512_maskz_loadu_ps(0x000f, alpha + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * i),
                     _mm512_cvtepi32_epi8(divided_codes(v, 0xffff)));
  }
  if (i < n) {
    const std::size_t m = n - i;
    const auto lanes = __mmask16((1u << (4 * m)) - 1);
    const __m512 v =
        _mm512_permutex2var_ps(_mm512_maskz_loadu_ps(__mmask16((1u << (3 * m)) - 1), rgb + 3 * i),
                               index, _mm512_maskz_loadu_ps(__mmask16((1u << m) - 1), alpha + i));
    _mm512_mask_cvtepi32_storeu_epi8(out + 4 * i, lanes,
                                     divided_codes(_mm512_maskz_mov_ps(lanes, v), lanes));
  }
}

void colour_codes_by_alpha_avx512(const float* rgb, std::size_t n, float alpha, std::uint8_t* out) {
  // The road of `divided_codes` with one alpha for all: its reciprocal correctly rounded, within
  // a relative 2^-24 of 1/alpha (closer than the Newton step's), so that the bound there holds
  // and a colour whose two codes agree has the code of its true quotient. A vector with a colour
  // in doubt takes the true division. An alpha of 1 keeps the colours, as its quotients do.
  const __m512 a = _mm512_set1_ps(alpha);
  const __m512 r = _mm512_div_ps(_mm512_set1_ps(1.0f), a);
  const __m512 one = _mm512_set1_ps(1.0f), half = _mm512_set1_ps(0.5f);
  const __m512 klo = _mm512_set1_ps(255.0f * (1.0f - 0x1p-20f));
  const __m512 khi = _mm512_set1_ps(255.0f * (1.0f + 0x1p-20f));
  const __m512i alpha_code = code16(a);
  const auto codes = [&](__m512 v) {
    const __m512 c = _mm512_min_ps(_mm512_max_ps(_mm512_mul_ps(v, r), _mm512_setzero_ps()), one);
    const __m512i lo = _mm512_cvttps_epi32(_mm512_add_ps(_mm512_mul_ps(c, klo), half));
    const __m512i hi = _mm512_cvttps_epi32(_mm512_add_ps(_mm512_mul_ps(c, khi), half));
    if (_mm512_cmpneq_epi32_mask(lo, hi) == 0) return hi;
    return code16(_mm512_div_ps(v, a));
  };
  // Lane 4p + s of the block of pixels 4j .. 4j + 3 takes the code of colour 3 (4j + p) + s, from
  // the three vectors of sixteen pixels' colours, and its alpha lane the alpha's code.
  const __m512i first = _mm512_setr_epi32(0, 1, 2, 0, 3, 4, 5, 0, 6, 7, 8, 0, 9, 10, 11, 0);
  const __m512i second =
      _mm512_setr_epi32(12, 13, 14, 0, 15, 16, 17, 0, 18, 19, 20, 0, 21, 22, 23, 0);
  const __m512i third = _mm512_setr_epi32(8, 9, 10, 0, 11, 12, 13, 0, 14, 15, 16, 0, 17, 18, 19, 0);
  const __m512i fourth = _mm512_setr_epi32(4, 5, 6, 0, 7, 8, 9, 0, 10, 11, 12, 0, 13, 14, 15, 0);
  const auto put = [&](std::uint8_t* to, __m512i pixels) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to),
                     _mm512_cvtepi32_epi8(_mm512_mask_mov_epi32(pixels, kAlphaLanes, alpha_code)));
  };
  std::size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m512i c0 = codes(_mm512_loadu_ps(rgb + 3 * i));
    const __m512i c1 = codes(_mm512_loadu_ps(rgb + 3 * i + 16));
    const __m512i c2 = codes(_mm512_loadu_ps(rgb + 3 * i + 32));
    put(out + 4 * i, _mm512_permutexvar_epi32(first, c0));
    put(out + 4 * i + 16, _mm512_permutex2var_epi32(c0, second, c1));
    put(out + 4 * i + 32, _mm512_permutex2var_epi32(c1, third, c2));
    put(out + 4 * i + 48, _mm512_permutexvar_epi32(fourth, c2));
  }
  if (i < n) {
    const float alphas[16] = {alpha, alpha, alpha, alpha, alpha, alpha, alpha, alpha,
                              alpha, alpha, alpha, alpha, alpha, alpha, alpha, alpha};
    unpremultiply_codes3a_avx512(rgb + 3 * i, alphas, n - i, out + 4 * i);
  }
}

void colours_of4_avx512(const float* p, std::size_t n, float* out) {
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4)
    _mm512_mask_storeu_ps(out + 3 * i, 0x0fff,
                          _mm512_maskz_compress_ps(0x7777, _mm512_loadu_ps(p + 4 * i)));
  if (i < n) {
    const std::size_t m = n - i;
    _mm512_mask_storeu_ps(
        out + 3 * i, __mmask16((1u << (3 * m)) - 1),
        _mm512_maskz_compress_ps(0x7777,
                                 _mm512_maskz_loadu_ps(__mmask16((1u << (4 * m)) - 1), p + 4 * i)));
  }
}

void unpremultiply4_avx512(float* p, std::size_t n) {
  const __m512 one = _mm512_set1_ps(1.0f);
  std::size_t i = 0;
  // Sixteen pixels at a time, passed over in one test where all of them are opaque; after a
  // block that was not, the next is divided pair by pair without the test (most likely it is not
  // either), which the pairs' own test makes the same.
  bool scan = true;
  for (; i + 64 <= n; i += 64) {
    if (scan) {
      __mmask16 other = 0;
      for (int j = 0; j < 4; ++j)
        other |= _mm512_cmp_ps_mask(_mm512_loadu_ps(p + i + 16 * j), one, _CMP_NEQ_UQ);
      if ((other & kAlphaLanes) == 0) continue;
    }
    scan = !scan;
    for (std::size_t j = 0; j < 64; j += 8) divide_pair(p + i + j);
  }
  for (; i + 8 <= n; i += 8) divide_pair(p + i);
  if (i + 4 <= n) {
    const float a = p[i + 3];
    if (a == 1.0f) return;
    const __m128 v = _mm_loadu_ps(p + i);
    const __m128 q = a > 1e-7f ? _mm_div_ps(v, _mm_set1_ps(a)) : _mm_setzero_ps();
    _mm_storeu_ps(p + i, _mm_insert_ps(q, _mm_set_ss(a), 0x30));
  }
}

bool opaque_row4_avx512(const float* row, std::size_t n) {
  const __m512 one = _mm512_set1_ps(1.0f);
  std::size_t i = 0;
  // Sixteen pixels at a time; the first block with another alpha ends the search.
  for (; i + 16 <= n; i += 16) {
    __mmask16 other = 0;
    for (int j = 0; j < 4; ++j)
      other |= _mm512_cmp_ps_mask(_mm512_loadu_ps(row + (i + 4 * j) * 4), one, _CMP_NEQ_UQ);
    if ((other & kAlphaLanes) != 0) return false;
  }
  for (; i + 4 <= n; i += 4)
    if ((_mm512_cmp_ps_mask(_mm512_loadu_ps(row + i * 4), one, _CMP_NEQ_UQ) & kAlphaLanes) != 0)
      return false;
  if (i < n) {
    const auto lanes = __mmask16((1u << ((n - i) * 4)) - 1);
    const __mmask16 other =
        _mm512_mask_cmp_ps_mask(lanes, _mm512_maskz_loadu_ps(lanes, row + i * 4), one, _CMP_NEQ_UQ);
    if ((other & kAlphaLanes) != 0) return false;
  }
  return true;
}

void sums_step_avx512(float* out, float* sum, const float* in, const float* leave, std::size_t len,
                      float inv) {
  const __m512 k = _mm512_set1_ps(inv);
  std::size_t i = 0;
  if (in) {
    for (; i + 16 <= len; i += 16) {
      const __m512 s = _mm512_loadu_ps(sum + i);
      _mm512_storeu_ps(out + i, _mm512_mul_ps(s, k));
      const __m512 d = _mm512_sub_ps(_mm512_loadu_ps(in + i), _mm512_loadu_ps(leave + i));
      _mm512_storeu_ps(sum + i, _mm512_add_ps(s, d));
    }
    if (i < len) {
      const auto lanes = __mmask16((1u << (len - i)) - 1);
      const __m512 s = _mm512_maskz_loadu_ps(lanes, sum + i);
      _mm512_mask_storeu_ps(out + i, lanes, _mm512_mul_ps(s, k));
      const __m512 d = _mm512_sub_ps(_mm512_maskz_loadu_ps(lanes, in + i),
                                     _mm512_maskz_loadu_ps(lanes, leave + i));
      _mm512_mask_storeu_ps(sum + i, lanes, _mm512_add_ps(s, d));
    }
    return;
  }
  for (; i + 16 <= len; i += 16)
    _mm512_storeu_ps(out + i, _mm512_mul_ps(_mm512_loadu_ps(sum + i), k));
  if (i < len) {
    const auto lanes = __mmask16((1u << (len - i)) - 1);
    _mm512_mask_storeu_ps(out + i, lanes, _mm512_mul_ps(_mm512_maskz_loadu_ps(lanes, sum + i), k));
  }
}

void sums_codes_avx512(std::uint8_t* out, float* sum, const float* in, const float* leave,
                       std::size_t len, float inv) {
  const __m512 k = _mm512_set1_ps(inv);
  std::size_t i = 0;
  for (; i + 16 <= len; i += 16) {
    const __m512 s = _mm512_loadu_ps(sum + i);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                     _mm512_cvtepi32_epi8(code16(_mm512_mul_ps(s, k))));
    if (!in) continue;
    const __m512 d = _mm512_sub_ps(_mm512_loadu_ps(in + i), _mm512_loadu_ps(leave + i));
    _mm512_storeu_ps(sum + i, _mm512_add_ps(s, d));
  }
  if (i < len) {
    const auto lanes = __mmask16((1u << (len - i)) - 1);
    const __m512 s = _mm512_maskz_loadu_ps(lanes, sum + i);
    _mm512_mask_cvtepi32_storeu_epi8(out + i, lanes, code16(_mm512_mul_ps(s, k)));
    if (!in) return;
    const __m512 d = _mm512_sub_ps(_mm512_maskz_loadu_ps(lanes, in + i),
                                   _mm512_maskz_loadu_ps(lanes, leave + i));
    _mm512_mask_storeu_ps(sum + i, lanes, _mm512_add_ps(s, d));
  }
}

}  // namespace corvanthel_algo::blur::detail
