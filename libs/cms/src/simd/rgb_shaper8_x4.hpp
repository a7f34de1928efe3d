// The 8-bit RGB matrix/TRC kernel four pixels at a time, for the units of the SSE4.1 and the
// SSE2 level, each compiled for its own instruction set (the SSE4.1 instructions stay in the
// branches the SSE2 unit does not instantiate). The bytes equal the scalar code's.
//
// With the code ranges, a vector holds one pixel, the three matrix rows in lanes 0 to 2: each
// input byte fetches the products of its curve entry with its matrix column in one read, and the
// rows add them in the scalar order (offset, then red, green and blue products), so no lane
// shuffling or multiplication is left; the output code of each lane is one range entry read.
// Without them (SSE4.1 only) the lanes hold four pixels of one row and read the output tables.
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

// Lanes 0 to 2 of a vector of range indices (below 2^16), straight into registers: one
// instruction each, with SSE4.1 a lane and without it the lane's low half.
template <bool kSse41, int i>
inline std::int32_t range_lane(__m128i v) {
  if constexpr (i == 0)
    return _mm_cvtsi128_si32(v);
  else if constexpr (kSse41)
    return _mm_extract_epi32(v, i);
  else
    return _mm_extract_epi16(v, 2 * i);
}

// Three integers in lanes 0 to 2 of a vector (lane 3 zero), straight from registers: a vector
// written to memory lane by lane and read whole stalls on the stores.
template <bool kSse41>
inline __m128i ints3(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
  const __m128i lo = _mm_cvtsi32_si128(static_cast<int>(a));
  if constexpr (kSse41) {
    return _mm_insert_epi32(_mm_insert_epi32(lo, static_cast<int>(b), 1), static_cast<int>(c), 2);
  } else {
    const __m128i ab = _mm_unpacklo_epi32(lo, _mm_cvtsi32_si128(static_cast<int>(b)));
    return _mm_unpacklo_epi64(ab, _mm_cvtsi32_si128(static_cast<int>(c)));
  }
}

// The tables of the one-pixel-per-vector way.
struct Lanes {
  const float* products[3];
  __m128 offsets, floor;
  __m128i floor_range;
  const std::uint32_t* ranges[3];
};

// The matrix rows of one pixel in lanes 0 to 2 (lane 3 zero), clamped to [floor, 1] and seen
// as bits; `nan` collects the lanes that were NaN.
inline __m128i pixel_bits(const Lanes& l, const std::uint8_t* s, __m128& nan) {
  __m128 a = _mm_add_ps(l.offsets, _mm_load_ps(l.products[0] + 4 * std::size_t{s[0]}));
  a = _mm_add_ps(a, _mm_load_ps(l.products[1] + 4 * std::size_t{s[1]}));
  a = _mm_add_ps(a, _mm_load_ps(l.products[2] + 4 * std::size_t{s[2]}));
  nan = _mm_or_ps(nan, _mm_cmpunord_ps(a, a));
  return _mm_castps_si128(_mm_min_ps(_mm_max_ps(a, l.floor), _mm_set1_ps(1.0f)));
}

// The three codes of one pixel's clamped bits in lanes 0 to 2 (lane 3 zero).
template <bool kSse41>
inline __m128i pixel_codes(const Lanes& l, __m128i bits) {
  const __m128i range = _mm_sub_epi32(_mm_srli_epi32(bits, 15), l.floor_range);
  const __m128i e = ints3<kSse41>(l.ranges[0][range_lane<kSse41, 0>(range)],
                                  l.ranges[1][range_lane<kSse41, 1>(range)],
                                  l.ranges[2][range_lane<kSse41, 2>(range)]);
  const __m128i low = _mm_and_si128(bits, _mm_set1_epi32(0x7FFF));
  const __m128i last = _mm_and_si128(e, _mm_set1_epi32(0xFFFF));
  return _mm_sub_epi32(_mm_srli_epi32(e, 16), _mm_cmpgt_epi32(low, last));  // a true compare is -1
}

// Packed RGB of four pixels whose codes are the low three bytes of each 32-bit lane, without
// byte shuffles: two lanes at a time in a 64-bit register.
inline void store_rgb4(std::uint8_t* d, __m128i px) {
  auto lo = static_cast<std::uint64_t>(_mm_cvtsi128_si64(px));
  auto hi = static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(px, px)));
  lo = (lo & 0xFFFFFF) | ((lo >> 8) & 0xFFFFFF000000);
  hi = (hi & 0xFFFFFF) | ((hi >> 8) & 0xFFFFFF000000);
  const std::uint64_t first = lo | (hi << 48);
  const auto rest = static_cast<std::uint32_t>(hi >> 16);
  std::memcpy(d, &first, 8);
  std::memcpy(d + 8, &rest, 4);
}

// The one-pixel-per-vector way over whole groups of four pixels; a group with a NaN after the
// matrix goes to `scalar`.
template <bool kSse41>
std::size_t rgb_lanes_x4(const RgbShaper8& k, RgbShaper8Scalar scalar, const std::uint8_t* s,
                         std::size_t ss, std::uint8_t* d, std::size_t ds, std::size_t extra,
                         std::size_t pixels) {
  const Lanes l{{k.products[0], k.products[1], k.products[2]},
                _mm_loadu_ps(k.offsets4),
                _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(k.floor_bits))),
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(k.floor_range)),
                {k.ranges[0], k.ranges[1], k.ranges[2]}};
  const bool packed3 = ds == 3 && extra == 0;
  const bool packed4 = ds == 4 && extra == 1 && ss == 4;
  std::size_t p = 0;
  for (; p + 4 <= pixels; p += 4, s += 4 * ss, d += 4 * ds) {
    __m128 nan = _mm_setzero_ps();
    const __m128i b0 = pixel_bits(l, s, nan);
    const __m128i b1 = pixel_bits(l, s + ss, nan);
    const __m128i b2 = pixel_bits(l, s + 2 * ss, nan);
    const __m128i b3 = pixel_bits(l, s + 3 * ss, nan);
    if (_mm_movemask_ps(nan) != 0) {
      scalar(k, s, ss, d, ds, extra, 4);
      continue;
    }
    // Pixel j's codes in the low three bytes of lane j, the fourth byte zero.
    const __m128i px = _mm_packus_epi16(
        _mm_packs_epi32(pixel_codes<kSse41>(l, b0), pixel_codes<kSse41>(l, b1)),
        _mm_packs_epi32(pixel_codes<kSse41>(l, b2), pixel_codes<kSse41>(l, b3)));
    if (packed3) {
      if constexpr (kSse41) {
        const __m128i rgb = _mm_shuffle_epi8(
            px, _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(d), rgb);
        const auto tail = static_cast<std::uint32_t>(_mm_extract_epi32(rgb, 2));
        std::memcpy(d + 8, &tail, 4);
      } else {
        store_rgb4(d, px);
      }
      continue;
    }
    if (packed4) {
      // The fourth byte of every pixel is its extra sample, read as the source's fourth byte.
      const __m128i src = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d),
                       _mm_or_si128(px, _mm_and_si128(src, _mm_set1_epi32(static_cast<int>(0xFF000000u)))));
      continue;
    }
    // Any other layout from the low three bytes of each lane (x86 stores them first).
    alignas(16) std::uint32_t lanes[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), px);
    for (std::size_t j = 0; j < 4; ++j) {
      std::uint8_t* dp = d + j * ds;
      std::memcpy(dp, &lanes[j], 3);
      for (std::size_t e = 0; e < extra; ++e) dp[3 + e] = s[j * ss + 3 + e];
    }
  }
  return p;
}

// The kernel of `rgb_shaper8_sse41` (with `kSse41`) and of `rgb_shaper8_sse2`; without SSE4.1
// it runs only with the code ranges.
template <bool kSse41>
std::size_t rgb_shaper8_x4(const RgbShaper8& k, RgbShaper8Scalar scalar, const std::uint8_t* s,
                           std::size_t ss, std::uint8_t* d, std::size_t ds, std::size_t extra,
                           std::size_t pixels) {
  if (k.products[0] != nullptr) return rgb_lanes_x4<kSse41>(k, scalar, s, ss, d, ds, extra, pixels);
  if constexpr (!kSse41) {
    return 0;
  } else {
    const float* m = k.matrix;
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
      alignas(16) std::int32_t out[3][4];
      for (std::size_t row = 0; row < 3; ++row) {
        _mm_store_si128(reinterpret_cast<__m128i*>(out[row]), encode4(output4<>(k.out[row], acc[row])));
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
}

}  // namespace
}  // namespace corvanthel_cms::simd::shaper8_detail

#endif
