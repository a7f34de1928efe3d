// The 8-bit RGB matrix/TRC kernel four pixels at a time, for the units of the SSE4.1 and the
// SSE2 level, each compiled for its own instruction set (the SSE4.1 instructions stay in the
// branches the SSE2 unit does not instantiate). Each lane does the scalar matrix arithmetic in
// the scalar order and takes its output codes as the AVX2 kernel does, so the bytes equal the
// scalar code's.
#pragma once

#if defined(__x86_64__) || defined(__i386__)
#include <smmintrin.h>

#include <cstring>

#include "simd/kernels.hpp"

namespace corvanthel_cms::simd::shaper8_detail {

// Everything here has internal linkage, so that the copy of each unit keeps that unit's
// instruction set.
namespace {

inline __m128 input4(const float* t, const std::uint8_t* s, std::size_t ss, std::size_t c) {
  return _mm_setr_ps(t[s[c]], t[s[ss + c]], t[s[2 * ss + c]], t[s[3 * ss + c]]);
}

// The output table read of clamp01(value) (no lane NaN), as in the AVX2 kernel (SSE4.1 only: a
// template, so that the SSE2 unit never compiles it).
template <class = void>
inline __m128 output4(const float* table, __m128 value) {
  const __m128 v = _mm_min_ps(_mm_max_ps(value, _mm_setzero_ps()), _mm_set1_ps(1.0f));
  const __m128 u = _mm_mul_ps(_mm_sqrt_ps(_mm_sqrt_ps(v)), _mm_set1_ps(4095.0f));
  const __m128i k = _mm_min_epi32(_mm_cvttps_epi32(u), _mm_set1_epi32(4094));
  alignas(16) std::int32_t ki[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(ki), k);
  const __m128 lo = _mm_setr_ps(table[ki[0]], table[ki[1]], table[ki[2]], table[ki[3]]);
  const __m128 hi = _mm_setr_ps(table[ki[0] + 1], table[ki[1] + 1], table[ki[2] + 1], table[ki[3] + 1]);
  return _mm_add_ps(lo, _mm_mul_ps(_mm_sub_ps(u, _mm_cvtepi32_ps(k)), _mm_sub_ps(hi, lo)));
}

inline __m128i encode4(__m128 v) {
  const __m128 c = _mm_min_ps(_mm_max_ps(v, _mm_setzero_ps()), _mm_set1_ps(1.0f));
  return _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(c, _mm_set1_ps(255.0f)), _mm_set1_ps(0.5f)));
}

// Lane `i` of `v`: one instruction with SSE4.1, a shuffle first without.
template <bool kSse41, int i>
inline std::int32_t lane(__m128i v) {
  if constexpr (kSse41)
    return _mm_extract_epi32(v, i);
  else
    return _mm_cvtsi128_si32(_mm_shuffle_epi32(v, _MM_SHUFFLE(i, i, i, i)));
}

// Four integers in a vector, straight from registers (without SSE4.1 by unpacking: a vector
// written to memory lane by lane and read whole stalls on the stores).
template <bool kSse41>
inline __m128i ints(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d) {
  if constexpr (kSse41) {
    return _mm_setr_epi32(a, b, c, d);
  } else {
    const __m128i ab = _mm_unpacklo_epi32(_mm_cvtsi32_si128(a), _mm_cvtsi32_si128(b));
    const __m128i cd = _mm_unpacklo_epi32(_mm_cvtsi32_si128(c), _mm_cvtsi32_si128(d));
    return _mm_unpacklo_epi64(ab, cd);
  }
}

// The 8-bit code of clamp01(value) (no lane NaN) from an output's code ranges, as in the AVX2
// kernel, with plain table reads: lanes leave and enter registers directly (a vector stored
// whole and read back lane by lane, or written lane by lane and read whole, stalls on the store).
template <bool kSse41>
inline __m128i code4(const std::uint8_t* first, const std::int32_t* below, __m128 value) {
  const __m128 v = _mm_min_ps(_mm_max_ps(value, _mm_setzero_ps()), _mm_set1_ps(1.0f));
  const __m128i bits = _mm_castps_si128(v);
  const __m128i range = _mm_srli_epi32(bits, 15);
  const std::int32_t l0 = first[_mm_cvtsi128_si32(range)];
  const std::int32_t l1 = first[lane<kSse41, 1>(range)];
  const std::int32_t l2 = first[lane<kSse41, 2>(range)];
  const std::int32_t l3 = first[lane<kSse41, 3>(range)];
  const __m128i lo = ints<kSse41>(l0, l1, l2, l3);
  const __m128i next = ints<kSse41>(below[l0 + 1], below[l1 + 1], below[l2 + 1], below[l3 + 1]);
  return _mm_sub_epi32(lo, _mm_cmpgt_epi32(bits, next));  // a true compare is -1
}

// The kernel of `rgb_shaper8_sse41` (with `kSse41`) and of `rgb_shaper8_sse2`; without SSE4.1
// it runs only with the code ranges, and stores packed RGB the general way.
template <bool kSse41>
std::size_t rgb_shaper8_x4(const RgbShaper8& k, RgbShaper8Scalar scalar, const std::uint8_t* s,
                           std::size_t ss, std::uint8_t* d, std::size_t ds, std::size_t extra,
                           std::size_t pixels) {
  const float* m = k.matrix;
  const bool codes = k.first[0] != nullptr;
  if (!kSse41 && !codes) return 0;
  // Whole groups of four pixels stored at once, as in the AVX2 kernel.
  const bool packed3 = kSse41 && ds == 3 && extra == 0;
  const bool packed4 = ds == 4 && extra == 1 && ss == 4;
  std::size_t p = 0;
  for (; p + 4 <= pixels; p += 4, s += 4 * ss, d += 4 * ds) {
    const __m128 lin[3] = {input4(k.in[0], s, ss, 0), input4(k.in[1], s, ss, 1), input4(k.in[2], s, ss, 2)};
    __m128 acc[3];
    __m128 nan = _mm_setzero_ps();
    for (std::size_t row = 0; row < 3; ++row) {
      __m128 a = _mm_add_ps(_mm_set1_ps(k.offsets[row]), _mm_mul_ps(lin[0], _mm_set1_ps(m[row * 3])));
      a = _mm_add_ps(a, _mm_mul_ps(lin[1], _mm_set1_ps(m[row * 3 + 1])));
      a = _mm_add_ps(a, _mm_mul_ps(lin[2], _mm_set1_ps(m[row * 3 + 2])));
      nan = _mm_or_ps(nan, _mm_cmpunord_ps(a, a));
      acc[row] = a;
    }
    if (_mm_movemask_ps(nan) != 0) {
      scalar(k, s, ss, d, ds, extra, 4);
      continue;
    }
    if (codes) {
      // Pixel j's codes in the low three bytes of lane j.
      __m128i px = code4<kSse41>(k.first[0], k.below[0], acc[0]);
      px = _mm_or_si128(px, _mm_slli_epi32(code4<kSse41>(k.first[1], k.below[1], acc[1]), 8));
      px = _mm_or_si128(px, _mm_slli_epi32(code4<kSse41>(k.first[2], k.below[2], acc[2]), 16));
      if constexpr (kSse41) {
        if (packed3) {
          px = _mm_shuffle_epi8(
              px, _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1));
          _mm_storel_epi64(reinterpret_cast<__m128i*>(d), px);
          const auto tail = static_cast<std::uint32_t>(_mm_extract_epi32(px, 2));
          std::memcpy(d + 8, &tail, 4);
          continue;
        }
      }
      if (packed4) {
        const __m128i src = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
        px = _mm_or_si128(px, _mm_and_si128(src, _mm_set1_epi32(static_cast<int>(0xFF000000u))));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d), px);
        continue;
      }
      if constexpr (!kSse41) {
        // Any other layout from the low three bytes of each lane (x86 stores them first).
        alignas(16) std::uint32_t lanes[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes), px);
        for (std::size_t j = 0; j < 4; ++j) {
          std::uint8_t* dp = d + j * ds;
          std::memcpy(dp, &lanes[j], 3);
          for (std::size_t e = 0; e < extra; ++e) dp[3 + e] = s[j * ss + 3 + e];
        }
        continue;
      }
    }
    alignas(16) std::int32_t out[3][4];
    for (std::size_t row = 0; row < 3; ++row) {
      __m128i c;
      if constexpr (kSse41)
        c = codes ? code4<kSse41>(k.first[row], k.below[row], acc[row]) : encode4(output4<>(k.out[row], acc[row]));
      else
        c = code4<kSse41>(k.first[row], k.below[row], acc[row]);
      _mm_store_si128(reinterpret_cast<__m128i*>(out[row]), c);
    }
    for (std::size_t j = 0; j < 4; ++j) {
      std::uint8_t* dp = d + j * ds;
      dp[0] = static_cast<std::uint8_t>(out[0][j]);
      dp[1] = static_cast<std::uint8_t>(out[1][j]);
      dp[2] = static_cast<std::uint8_t>(out[2][j]);
      for (std::size_t e = 0; e < extra; ++e) dp[3 + e] = s[j * ss + 3 + e];
    }
  }
  return p;
}

}  // namespace
}  // namespace corvanthel_cms::simd::shaper8_detail

#endif
