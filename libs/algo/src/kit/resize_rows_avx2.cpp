// The AVX2 versions of the filtered resize's row loops: two destination pixels in one register
// where their tap sets have as many weights (four such registers at once where eight neighbours
// do), two source pixels at a time when premultiplying and dividing by alpha.
#include <immintrin.h>

#include <cstring>

#include "kit/resize_rows.hpp"

namespace corvanthel_algo::resample::detail {

namespace {

// Destination pixels x … x + 2 × kPairs − 1, whose tap sets all have `taps` weights, in kPairs
// registers of two pixels each: independent sums, so that the additions of one pair do not wait
// for those of another.
template <std::size_t kPairs>
void pairs(const TapSet* sets, std::size_t taps, std::int32_t xlo, const float* src, __m256 bg,
           float* out) {
  const float* pa[kPairs];
  const float* pb[kPairs];
  const float* wa[kPairs];
  const float* wb[kPairs];
  __m256 acc[kPairs];
#pragma GCC unroll 4
  for (std::size_t k = 0; k < kPairs; ++k) {
    const TapSet& a = sets[2 * k];
    const TapSet& b = sets[2 * k + 1];
    pa[k] = src + static_cast<std::size_t>(a.start - xlo) * 4;
    pb[k] = src + static_cast<std::size_t>(b.start - xlo) * 4;
    wa[k] = a.weights.data();
    wb[k] = b.weights.data();
    acc[k] = _mm256_setzero_ps();
  }
  for (std::size_t t = 0; t < taps; ++t)
#pragma GCC unroll 4
    for (std::size_t k = 0; k < kPairs; ++k) {
      const __m256 w = _mm256_set_m128(_mm_set1_ps(wb[k][t]), _mm_set1_ps(wa[k][t]));
      const __m256 px = _mm256_loadu2_m128(pb[k] + t * 4, pa[k] + t * 4);
      acc[k] = _mm256_add_ps(acc[k], _mm256_mul_ps(w, px));
    }
#pragma GCC unroll 4
  for (std::size_t k = 0; k < kPairs; ++k) {
    const __m256 o =
        _mm256_set_m128(_mm_set1_ps(sets[2 * k + 1].outside), _mm_set1_ps(sets[2 * k].outside));
    _mm256_storeu_ps(out + k * 8, _mm256_add_ps(acc[k], _mm256_mul_ps(o, bg)));
  }
}

// Whether sets [0, count) all have `taps` weights.
bool same_taps(const TapSet* sets, std::size_t count, std::size_t taps) {
  for (std::size_t k = 0; k < count; ++k)
    if (sets[k].weights.size() != taps) return false;
  return true;
}

}  // namespace

void horizontal4_avx2(const TapSet* sets, std::size_t n, std::int32_t xlo, const float* src,
                      const float* background, float* out) {
  const __m128 bg4 = _mm_loadu_ps(background);
  const __m256 bg = _mm256_set_m128(bg4, bg4);
  std::size_t x = 0;
  while (x + 2 <= n) {
    const std::size_t taps = sets[x].weights.size();
    if (x + 8 <= n && same_taps(sets + x, 8, taps)) {
      pairs<4>(sets + x, taps, xlo, src, bg, out + x * 4);
      x += 8;
    } else if (same_taps(sets + x, 2, taps)) {
      pairs<1>(sets + x, taps, xlo, src, bg, out + x * 4);
      x += 2;
    } else {
      horizontal4_base(sets + x, 1, xlo, src, background, out + x * 4);
      x += 1;
    }
  }
  if (x < n) horizontal4_base(sets + x, n - x, xlo, src, background, out + x * 4);
}

void premultiply4_avx2(float* px, std::size_t n) {
  std::size_t i = 0;
  for (; i + 2 <= n; i += 2) {
    const __m256 v = _mm256_loadu_ps(px + i * 4);
    // Each pixel's alpha in its colour lanes, and one in its alpha lane.
    const __m256 alpha = _mm256_permute_ps(v, _MM_SHUFFLE(3, 3, 3, 3));
    const __m256 factor = _mm256_blend_ps(alpha, _mm256_set1_ps(1.0f), 0x88);
    _mm256_storeu_ps(px + i * 4, _mm256_mul_ps(v, factor));
  }
  if (i < n) premultiply4_base(px + i * 4, n - i);
}

void unpremultiply4_avx2(float* px, std::size_t n) {
  const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f);
  const __m256 least = _mm256_set1_ps(1e-7f);
  std::size_t i = 0;
  for (; i + 2 <= n; i += 2) {
    const __m256 v = _mm256_loadu_ps(px + i * 4);
    // Each pixel's alpha in all four lanes, clamped as std::clamp does (NaN stays NaN).
    __m256 a = _mm256_permute_ps(v, _MM_SHUFFLE(3, 3, 3, 3));
    a = _mm256_blendv_ps(a, zero, _mm256_cmp_ps(a, zero, _CMP_LT_OQ));
    a = _mm256_blendv_ps(a, one, _mm256_cmp_ps(one, a, _CMP_LT_OQ));
    // The colours divided by alpha; a division by one gives its dividend, so opaque pairs skip it.
    __m256 q = v;
    if (_mm256_movemask_ps(_mm256_cmp_ps(a, one, _CMP_EQ_OQ)) != 0xff)
      q = _mm256_div_ps(v, _mm256_blend_ps(a, one, 0x88));
    q = _mm256_and_ps(q, _mm256_cmp_ps(a, least, _CMP_GT_OQ));
    _mm256_storeu_ps(px + i * 4, _mm256_blend_ps(q, a, 0x88));
  }
  if (i < n) unpremultiply4_base(px + i * 4, n - i);
}

namespace {

// Two four-byte pixels as working values, premultiplied. The quotient by 255 is the product
// with its reciprocal and one fused correction by the remainder, which is the correctly rounded
// quotient for every code (the tests compare all 256).
__attribute__((target("avx2,fma"))) inline void decode_premultiply_two(const std::uint8_t* p,
                                                                       float* o) {
  const __m256 d = _mm256_set1_ps(255.0f), inv = _mm256_set1_ps(1.0f / 255.0f);
  const __m256 c = _mm256_cvtepi32_ps(
      _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))));
  const __m256 q0 = _mm256_mul_ps(c, inv);
  const __m256 q = _mm256_fmadd_ps(_mm256_fnmadd_ps(q0, d, c), inv, q0);
  const __m256 alpha = _mm256_permute_ps(q, _MM_SHUFFLE(3, 3, 3, 3));
  _mm256_storeu_ps(o, _mm256_mul_ps(q, _mm256_blend_ps(alpha, _mm256_set1_ps(1.0f), 0x88)));
}

}  // namespace

__attribute__((target("avx2,fma"))) void decode_premultiply8_avx2(const std::uint8_t* bytes,
                                                                  std::size_t n, float* out) {
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    decode_premultiply_two(bytes + i * 4, out + i * 4);
    decode_premultiply_two(bytes + i * 4 + 8, out + i * 4 + 8);
    decode_premultiply_two(bytes + i * 4 + 16, out + i * 4 + 16);
    decode_premultiply_two(bytes + i * 4 + 24, out + i * 4 + 24);
  }
  for (; i + 2 <= n; i += 2) decode_premultiply_two(bytes + i * 4, out + i * 4);
  for (; i < n; ++i) {
    float px[4];
    for (std::size_t c = 0; c < 4; ++c) px[c] = static_cast<float>(bytes[i * 4 + c]) / 255.0f;
    for (std::size_t c = 0; c < 3; ++c) px[c] *= px[3];
    std::memcpy(out + i * 4, px, sizeof px);
  }
}

}  // namespace corvanthel_algo::resample::detail
