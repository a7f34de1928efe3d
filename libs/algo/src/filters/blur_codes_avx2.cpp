// The three colours of opaque 8-bit pixels of four samples, as the blur's road of three colours
// reads and stores them, eight pixels a step with AVX2 and fused multiply-add (this unit is
// compiled with -mavx2 and -mfma and without contraction, so that no product and sum are fused
// other than where written). Each lane does the operations of the AVX-512 versions on its own
// value, so both give the same bits.
#include <immintrin.h>

#include <cstring>

#include "filters/blur_rows.hpp"

namespace corvanthel_algo::blur::detail {

namespace {

// v ÷ 255 for the codes v of each lane, rounded once as a true division rounds it: the product
// with the rounded reciprocal, corrected once by its fused remainder, which for every code
// 0 .. 255 is the correctly rounded quotient (as the surface decodes codes).
inline __m256 decode8(__m256i codes) {
  const __m256 d = _mm256_set1_ps(255.0f), inv = _mm256_set1_ps(1.0f / 255.0f);
  const __m256 v = _mm256_cvtepi32_ps(codes);
  const __m256 q = _mm256_mul_ps(v, inv);
  return _mm256_fmadd_ps(_mm256_fnmadd_ps(q, d, v), inv, q);
}

inline __m128 decode4(__m128i codes) {
  const __m128 d = _mm_set1_ps(255.0f), inv = _mm_set1_ps(1.0f / 255.0f);
  const __m128 v = _mm_cvtepi32_ps(codes);
  const __m128 q = _mm_mul_ps(v, inv);
  return _mm_fmadd_ps(_mm_fnmadd_ps(q, d, v), inv, q);
}

// The twelve colours of the four pixels whose codes are the sixteen bytes `b`, decoded to `out`.
inline void decode_colours_of4(__m128i b, float* out) {
  const __m128i pack = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  const __m128i colours = _mm_shuffle_epi8(b, pack);
  _mm256_storeu_ps(out, decode8(_mm256_cvtepu8_epi32(colours)));
  _mm_storeu_ps(out + 8, decode4(_mm_cvtepu8_epi32(_mm_srli_si128(colours, 8))));
}

// The 8-bit codes of eight values as a surface stores them: min(max(v, 0), 1) × 255 + 0.5
// truncated, the product and the sum rounded apart; max takes its second operand, 0, for NaN.
inline __m256i code8(__m256 v) {
  const __m256 c = _mm256_min_ps(_mm256_max_ps(v, _mm256_setzero_ps()), _mm256_set1_ps(1.0f));
  return _mm256_cvttps_epi32(
      _mm256_add_ps(_mm256_mul_ps(c, _mm256_set1_ps(255.0f)), _mm256_set1_ps(0.5f)));
}

// `colour_codes_by_alpha_avx2` of eight pixels: their 24 colours at `rgb`, their 32 codes to
// `out`.
struct ByAlpha {
  __m256 a, r, klo, khi;
  __m256i alpha_bytes;

  explicit ByAlpha(float alpha)
      : a(_mm256_set1_ps(alpha)),
        r(_mm256_div_ps(_mm256_set1_ps(1.0f), a)),
        klo(_mm256_set1_ps(255.0f * (1.0f - 0x1p-20f))),
        khi(_mm256_set1_ps(255.0f * (1.0f + 0x1p-20f))) {
    const __m256i code = code8(a);
    // The alpha's code in the last byte of each pixel.
    alpha_bytes = _mm256_slli_epi32(code, 24);
  }

  // The codes of the quotients of eight colours by the alpha, by its reciprocal where both
  // bounds give one code, else by true division.
  __m256i codes(__m256 v) const {
    const __m256 one = _mm256_set1_ps(1.0f), half = _mm256_set1_ps(0.5f);
    const __m256 c = _mm256_min_ps(_mm256_max_ps(_mm256_mul_ps(v, r), _mm256_setzero_ps()), one);
    const __m256i lo = _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(c, klo), half));
    const __m256i hi = _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(c, khi), half));
    if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(lo, hi)) == -1) return hi;
    return code8(_mm256_div_ps(v, a));
  }

  void eight(const float* rgb, std::uint8_t* out) const {
    const __m256i c0 = codes(_mm256_loadu_ps(rgb));
    const __m256i c1 = codes(_mm256_loadu_ps(rgb + 8));
    const __m256i c2 = codes(_mm256_loadu_ps(rgb + 16));
    // Packing works within 128-bit halves: the bytes of colours 0 .. 3 | 8 .. 11 | 16 .. 19 in
    // the low half, 4 .. 7 | 12 .. 15 | 20 .. 23 in the high one (the last group twice).
    const __m256i bytes =
        _mm256_packus_epi16(_mm256_packus_epi32(c0, c1), _mm256_packus_epi32(c2, c2));
    // Colours 0 .. 11 (pixels 0 .. 3) in the low half, 12 .. 23 in the high one.
    const __m256i halves =
        _mm256_permutevar8x32_epi32(bytes, _mm256_setr_epi32(0, 4, 1, 1, 5, 2, 6, 6));
    const __m256i spread = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1, 0,
                                            1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const __m256i pixels = _mm256_or_si256(_mm256_shuffle_epi8(halves, spread), alpha_bytes);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), pixels);
  }
};

}  // namespace

bool opaque_codes4_avx2(const std::uint8_t* p, std::size_t n) {
  const __m256i full = _mm256_set1_epi8(char(0xff));
  std::size_t i = 0;
  int other = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 4 * i));
    other |= ~_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, full));
  }
  bool opaque = (other & int(0x88888888u)) == 0;
  for (; i < n; ++i) opaque &= p[4 * i + 3] == 0xff;
  return opaque;
}

void decode_colours4_avx2(const std::uint8_t* p, std::size_t n, float* out) {
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4)
    decode_colours_of4(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 4 * i)), out + 3 * i);
  if (i < n) {
    std::uint8_t b[16] = {};
    float v[12];
    std::memcpy(b, p + 4 * i, 4 * (n - i));
    decode_colours_of4(_mm_loadu_si128(reinterpret_cast<const __m128i*>(b)), v);
    std::memcpy(out + 3 * i, v, sizeof(float) * 3 * (n - i));
  }
}

void colour_codes_by_alpha_avx2(const float* rgb, std::size_t n, float alpha, std::uint8_t* out) {
  // The road of `colour_codes_by_alpha_avx512`: the alpha's reciprocal correctly rounded, within
  // a relative 2^-24 of 1/alpha, so that a colour whose two bounds give one code has the code of
  // its true quotient; a vector with a colour in doubt takes the true division.
  const ByAlpha by(alpha);
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) by.eight(rgb + 3 * i, out + 4 * i);
  if (i < n) {
    float v[24] = {};
    std::uint8_t codes[32];
    std::memcpy(v, rgb + 3 * i, sizeof(float) * 3 * (n - i));
    by.eight(v, codes);
    std::memcpy(out + 4 * i, codes, 4 * (n - i));
  }
}

}  // namespace corvanthel_algo::blur::detail
