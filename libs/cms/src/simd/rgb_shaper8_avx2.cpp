// The 8-bit RGB matrix/TRC kernel eight pixels at a time with AVX2 (this unit is compiled with
// -mavx2 and called only on machines that have it). Each lane does the scalar matrix arithmetic in
// the scalar order, without fused multiply-adds, and takes its output codes from the code ranges
// built from the scalar code (or, without them, does the scalar table read), so the bytes equal
// the scalar code's.
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#include "simd/kernels.hpp"
#include "simd/rgb_shaper8_x4.hpp"

namespace corvanthel_cms::simd {

namespace {

// Curve table entries of channel `c` of eight pixels (plain loads: gathers are slower here).
inline __m256 input8(const float* t, const std::uint8_t* s, std::size_t ss, std::size_t c) {
  return _mm256_setr_ps(t[s[c]], t[s[ss + c]], t[s[2 * ss + c]], t[s[3 * ss + c]], t[s[4 * ss + c]],
                        t[s[5 * ss + c]], t[s[6 * ss + c]], t[s[7 * ss + c]]);
}

// The output table read of clamp01(value) (no lane NaN): u = sqrt(sqrt(v)) * 4095, entry
// k = min(trunc(u), 4094), linear between entries k and k + 1.
// Entry k and the step to entry k + 1 come as one 64-bit read per lane from `steps`.
inline __m256 output8(const float* steps, __m256 value) {
  const __m256 v = _mm256_min_ps(_mm256_max_ps(value, _mm256_setzero_ps()), _mm256_set1_ps(1.0f));
  const __m256 u = _mm256_mul_ps(_mm256_sqrt_ps(_mm256_sqrt_ps(v)), _mm256_set1_ps(4095.0f));
  __m256i k = _mm256_cvttps_epi32(u);
  k = _mm256_min_epi32(k, _mm256_set1_epi32(4094));
  const auto* base = reinterpret_cast<const long long*>(steps);
  const __m256 a = _mm256_castsi256_ps(_mm256_i32gather_epi64(base, _mm256_castsi256_si128(k), 8));
  const __m256 b = _mm256_castsi256_ps(_mm256_i32gather_epi64(base, _mm256_extracti128_si256(k, 1), 8));
  // a holds (entry, step) of lanes 0..3 and b of lanes 4..7; split them back into lane order.
  const __m256 lo = _mm256_castpd_ps(_mm256_permute4x64_pd(
      _mm256_castps_pd(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0))), _MM_SHUFFLE(3, 1, 2, 0)));
  const __m256 step = _mm256_castpd_ps(_mm256_permute4x64_pd(
      _mm256_castps_pd(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1))), _MM_SHUFFLE(3, 1, 2, 0)));
  return _mm256_add_ps(lo, _mm256_mul_ps(_mm256_sub_ps(u, _mm256_cvtepi32_ps(k)), step));
}

// The 8-bit code: trunc(clamp(v, 0, 1) * 255 + 0.5); max returns its second operand (0) for NaN.
inline __m256i encode8(__m256 v) {
  const __m256 c = _mm256_min_ps(_mm256_max_ps(v, _mm256_setzero_ps()), _mm256_set1_ps(1.0f));
  return _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(c, _mm256_set1_ps(255.0f)), _mm256_set1_ps(0.5f)));
}

// The 8-bit code of clamp01(value) (no lane NaN) from an output's code ranges: the code of the
// lowest float of the value's range, plus one where the value reaches the next code. Floats of
// [0, 1] order like their bits as integers. The two table reads of each lane are plain reads of
// lanes taken out of the register: two chained gathers per output cost more than the rest of
// the pixel on processors whose gathers issue one load after the other.
inline __m256i code8(const std::uint8_t* first, const std::int32_t* below, __m256 value) {
  const __m256 v = _mm256_min_ps(_mm256_max_ps(value, _mm256_setzero_ps()), _mm256_set1_ps(1.0f));
  const __m256i bits = _mm256_castps_si256(v);
  const __m256i range = _mm256_srli_epi32(bits, 15);
  const __m128i r0 = _mm256_castsi256_si128(range), r1 = _mm256_extracti128_si256(range, 1);
  const std::int32_t l0 = first[_mm_cvtsi128_si32(r0)], l1 = first[_mm_extract_epi32(r0, 1)];
  const std::int32_t l2 = first[_mm_extract_epi32(r0, 2)], l3 = first[_mm_extract_epi32(r0, 3)];
  const std::int32_t l4 = first[_mm_cvtsi128_si32(r1)], l5 = first[_mm_extract_epi32(r1, 1)];
  const std::int32_t l6 = first[_mm_extract_epi32(r1, 2)], l7 = first[_mm_extract_epi32(r1, 3)];
  const __m256i lo = _mm256_setr_epi32(l0, l1, l2, l3, l4, l5, l6, l7);
  const __m256i next =
      _mm256_setr_epi32(below[l0 + 1], below[l1 + 1], below[l2 + 1], below[l3 + 1], below[l4 + 1],
                        below[l5 + 1], below[l6 + 1], below[l7 + 1]);
  return _mm256_sub_epi32(lo, _mm256_cmpgt_epi32(bits, next));  // a true compare is -1
}

}  // namespace

std::size_t rgb_shaper8_avx2(const RgbShaper8& k, RgbShaper8Scalar scalar, const std::uint8_t* s,
                             std::size_t ss, std::uint8_t* d, std::size_t ds, std::size_t extra,
                             std::size_t pixels) {
  // With the lane tables, one pixel per vector beats eight pixels per vector: the work per
  // pixel is the table reads, and the wide kernel spends more moving lanes in and out.
  if (k.products[0] != nullptr) return shaper8_detail::rgb_lanes_x4<true>(k, scalar, s, ss, d, ds, extra, pixels);
  const float* m = k.matrix;
  const bool codes = k.first[0] != nullptr;
  // Whole groups of eight pixels stored at once: packed RGB, or RGB and one extra sample in four
  // bytes from four-byte source pixels.
  const bool packed3 = ds == 3 && extra == 0;
  const bool packed4 = ds == 4 && extra == 1 && ss == 4;
  std::size_t p = 0;
  for (; p + 8 <= pixels; p += 8, s += 8 * ss, d += 8 * ds) {
    const __m256 lin[3] = {input8(k.in[0], s, ss, 0), input8(k.in[1], s, ss, 1), input8(k.in[2], s, ss, 2)};
    __m256 acc[3];
    __m256 nan = _mm256_setzero_ps();
    for (std::size_t row = 0; row < 3; ++row) {
      __m256 a = _mm256_add_ps(_mm256_set1_ps(k.offsets[row]), _mm256_mul_ps(lin[0], _mm256_set1_ps(m[row * 3])));
      a = _mm256_add_ps(a, _mm256_mul_ps(lin[1], _mm256_set1_ps(m[row * 3 + 1])));
      a = _mm256_add_ps(a, _mm256_mul_ps(lin[2], _mm256_set1_ps(m[row * 3 + 2])));
      nan = _mm256_or_ps(nan, _mm256_cmp_ps(a, a, _CMP_UNORD_Q));
      acc[row] = a;
    }
    if (_mm256_movemask_ps(nan) != 0) {
      scalar(k, s, ss, d, ds, extra, 8);
      continue;
    }
    if (codes) {
      // Pixel j's codes in the low three bytes of lane j.
      __m256i px = code8(k.first[0], k.below[0], acc[0]);
      px = _mm256_or_si256(px, _mm256_slli_epi32(code8(k.first[1], k.below[1], acc[1]), 8));
      px = _mm256_or_si256(px, _mm256_slli_epi32(code8(k.first[2], k.below[2], acc[2]), 16));
      if (packed3) {
        // Drop the fourth byte of every lane and close the gap between the two halves.
        const __m256i squeeze =
            _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1, 0, 1, 2, 4, 5,
                             6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
        px = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(px, squeeze),
                                         _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm256_castsi256_si128(px));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(d + 16), _mm256_extracti128_si256(px, 1));
        continue;
      }
      if (packed4) {
        // The fourth byte of every pixel is its extra sample, read as the source's fourth byte.
        const __m256i src = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s));
        px = _mm256_or_si256(
            px, _mm256_and_si256(src, _mm256_set1_epi32(static_cast<int>(0xFF000000u))));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), px);
        continue;
      }
    }
    alignas(32) std::int32_t out[3][8];
    for (std::size_t row = 0; row < 3; ++row) {
      const __m256i c = codes ? code8(k.first[row], k.below[row], acc[row])
                              : encode8(output8(k.steps[row], acc[row]));
      _mm256_store_si256(reinterpret_cast<__m256i*>(out[row]), c);
    }
    for (std::size_t j = 0; j < 8; ++j) {
      std::uint8_t* dp = d + j * ds;
      dp[0] = static_cast<std::uint8_t>(out[0][j]);
      dp[1] = static_cast<std::uint8_t>(out[1][j]);
      dp[2] = static_cast<std::uint8_t>(out[2][j]);
      for (std::size_t e = 0; e < extra; ++e) dp[3 + e] = s[j * ss + 3 + e];
    }
  }
  return p;
}

}  // namespace corvanthel_cms::simd

#endif
