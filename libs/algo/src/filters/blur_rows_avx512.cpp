// The blur's division by alpha, its opacity scan and the running column sums, as floats or
// stored as 8-bit codes, sixteen floats a vector with AVX-512 (this unit is compiled with
// -mavx512f and without contraction, so that no product and sum are fused).
// GCC 12 takes the undefined vectors that many AVX-512 intrinsics start from for uninitialised
// values.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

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

}  // namespace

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
  const __m512 zero = _mm512_setzero_ps(), one = _mm512_set1_ps(1.0f);
  const __m512 scale = _mm512_set1_ps(255.0f), half = _mm512_set1_ps(0.5f);
  // min(max(v, 0), 1) × 255 + 0.5 truncated, the product and the sum rounded apart: max takes
  // its second operand, 0, for NaN. The codes are 0 .. 255, which the narrowing keeps as they are.
  const auto code = [&](__m512 v) {
    const __m512 c = _mm512_min_ps(_mm512_max_ps(v, zero), one);
    return _mm512_cvttps_epi32(_mm512_add_ps(_mm512_mul_ps(c, scale), half));
  };
  std::size_t i = 0;
  for (; i + 16 <= len; i += 16) {
    const __m512 s = _mm512_loadu_ps(sum + i);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                     _mm512_cvtepi32_epi8(code(_mm512_mul_ps(s, k))));
    if (!in) continue;
    const __m512 d = _mm512_sub_ps(_mm512_loadu_ps(in + i), _mm512_loadu_ps(leave + i));
    _mm512_storeu_ps(sum + i, _mm512_add_ps(s, d));
  }
  if (i < len) {
    const auto lanes = __mmask16((1u << (len - i)) - 1);
    const __m512 s = _mm512_maskz_loadu_ps(lanes, sum + i);
    _mm512_mask_cvtepi32_storeu_epi8(out + i, lanes, code(_mm512_mul_ps(s, k)));
    if (!in) return;
    const __m512 d = _mm512_sub_ps(_mm512_maskz_loadu_ps(lanes, in + i),
                                   _mm512_maskz_loadu_ps(lanes, leave + i));
    _mm512_mask_storeu_ps(sum + i, lanes, _mm512_add_ps(s, d));
  }
}

}  // namespace corvanthel_algo::blur::detail
