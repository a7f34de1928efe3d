// Internal: the single box pass over 8-bit codes in whole numbers, for a blur stored as 8-bit
// codes. The sums of codes are exact, so the result is the code of the exact mean of each box (of
// the premultiplied samples, divided by the mean alpha, where alpha is blurred), and every order
// of the additions and every instruction level gives the same codes. The loops are compiled three
// times, for the build's own instruction set, with SSE4.1 and with AVX2, and chosen through
// `box_code_levels`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__SSSE3__)
#include <tmmintrin.h>
#endif
#if defined(__SSE4_1__)
#include <smmintrin.h>
#endif
#if defined(__AVX2__)
#include <immintrin.h>
#endif

#include "corvanthel_base/simd_level.hpp"
#include "corvanthel_geom/geom.hpp"

namespace corvanthel_algo::blur::detail {

// The level the whole-number box kernels use (tests lower it to run the base code).
corvanthel_base::simd::LevelSwitch& box_code_levels();

// The kernels of one instruction level. `C` below is the sample count of a pixel (1 to 5 are
// compiled with the count fixed, others with it as a value).
struct BoxCodeKernels {
  // Row sums of codes: `line` holds m + 2r + 1 pixels of `c` codes (the last one only read, never
  // summed) and a byte after them, out[j × c + k] = Σ line[(j + e) × c + k] for e = 0 .. 2r, j
  // below m. One form with 16-bit sums (2r + 1 at most 257), one with 32-bit ones.
  void (*row_sums16)(const std::uint8_t* line, std::size_t m, std::size_t c, std::size_t radius,
                     std::uint16_t* out);
  void (*row_sums32)(const std::uint8_t* line, std::size_t m, std::size_t c, std::size_t radius,
                     std::uint32_t* out);
  // `row_sums16` of two lines, into `out0` and `out1`: the sums of each are those of the line
  // alone, the two lines' steps side by side where the level has the lanes for it.
  void (*row_sums16_pair)(const std::uint8_t* line0, const std::uint8_t* line1, std::size_t m,
                          std::size_t c, std::size_t radius, std::uint16_t* out0,
                          std::uint16_t* out1);
  // The rounded quotients of `len` column sums by d = (2r + 1)², ties impossible as d is odd:
  // out[i] = ⌊(sum[i] + (d − 1) ÷ 2) ÷ d⌋ (each sum at most 255 d); then, with `enter`,
  // sum[i] += enter[i] − leave[i].
  void (*column_codes16)(std::uint8_t* out, std::uint32_t* sum, const std::uint16_t* enter,
                         const std::uint16_t* leave, std::size_t len, std::uint32_t d);
  void (*column_codes32)(std::uint8_t* out, std::uint32_t* sum, const std::uint32_t* enter,
                         const std::uint32_t* leave, std::size_t len, std::uint32_t d);
};

// The kernels of the level in use.
const BoxCodeKernels& box_code_kernels();
const BoxCodeKernels& box_code_kernels_base();
const BoxCodeKernels& box_code_kernels_sse41();
const BoxCodeKernels& box_code_kernels_avx2();

// The single box pass of radius `radius` over the 8-bit codes `source` gives of the rows and
// columns of `window` (each pixel of `c` codes, the window's outermost pixels repeated beyond it),
// for the pixels of `target`, stored where `codes` says: with `premultiplied` (c ≥ 2), the colours
// are the box sums of colour × alpha divided by the box sum of alpha, rounded, and 0 where the
// mean alpha is at most 1e-7; otherwise (and where every alpha the box reads is 255, which gives
// the same codes) each code is the rounded mean of its box. False once `cancel` answered yes,
// some codes then left as they were.
bool box_codes_pass(const corvanthel_geom::Rect& window, const corvanthel_geom::Rect& target,
                    std::size_t c, bool premultiplied, std::size_t radius,
                    const std::function<const std::uint8_t*(std::int32_t, std::int32_t)>& source,
                    const std::function<std::uint8_t*(std::int32_t, std::int32_t)>& codes,
                    const std::function<bool()>& cancel);

// The loops both levels compile, of internal linkage, so that each unit keeps its own.
namespace box_codes {
namespace {

template <std::size_t C, typename In, typename Sum>
void row_sums_fixed(const In* line, std::size_t m, std::size_t c, std::size_t radius, Sum* out) {
  const std::size_t n = C ? C : c;
  const std::size_t b = 2 * radius + 1;
  constexpr std::size_t kLocal = C ? C : 1;
  std::uint32_t local[kLocal] = {};
  if constexpr (C == 0) {
    // The general count: one channel after another, each its own running sum.
    for (std::size_t k = 0; k < n; ++k) {
      std::uint32_t s = 0;
      for (std::size_t e = 0; e < b; ++e) s += line[e * n + k];
      for (std::size_t j = 0; j < m; ++j) {
        out[j * n + k] = Sum(s);
        s += std::uint32_t(line[(j + b) * n + k]) - std::uint32_t(line[j * n + k]);
      }
    }
#if defined(__SSSE3__)
  } else if constexpr (C == 3 && sizeof(In) == 1 && sizeof(Sum) == 2) {
    // Eight sums a step, of the pixels' codes taken as one row: with d[i] the code b pixels on
    // from code i less code i, the sum of code i + 3 is the sum of code i plus d[i]. A step's
    // eight differences (those of the eight codes 3 before its own) summed 3, 6 and 9 lanes apart
    // give each lane what it adds to the sum 3 codes before it, in this step or in the step
    // before, whose last 3 sums are repeated across the lanes. Whole numbers modulo 2^16, whose
    // kept sums fit. (At four codes a pixel this measured no faster than the loop below.)
    const std::size_t samples = m * 3, reach = b * 3;
    if (m == 0) return;
    for (std::size_t k = 0; k < 3; ++k) {
      std::uint32_t first = 0;
      for (std::size_t e = 0; e < b; ++e) first += line[e * 3 + k];
      out[k] = Sum(first);
    }
    const auto codes8 = [line](std::size_t i) {
      return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(line + i)),
                               _mm_setzero_si128());
    };
    const __m128i repeat =
        _mm_setr_epi8(10, 11, 12, 13, 14, 15, 10, 11, 12, 13, 14, 15, 10, 11, 12, 13);
    // The sums of the step before, its last 3 lanes kept.
    Sum start[8] = {};
    std::memcpy(start + 5, out, 3 * sizeof(Sum));
    __m128i last = _mm_loadu_si128(reinterpret_cast<const __m128i*>(start));
    std::size_t i = 3;
    for (; i + 8 <= samples; i += 8) {
      __m128i v = _mm_sub_epi16(codes8(i - 3 + reach), codes8(i - 3));
      v = _mm_add_epi16(v, _mm_slli_si128(v, 6));
      v = _mm_add_epi16(v, _mm_slli_si128(v, 12));
      last = _mm_add_epi16(_mm_shuffle_epi8(last, repeat), v);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), last);
    }
    for (; i < samples; ++i) out[i] = Sum(out[i - 3] + line[i - 3 + reach] - line[i - 3]);
#endif
#if defined(__SSE2__)
  } else if constexpr (C == 4 && sizeof(In) == 1 && sizeof(Sum) == 2) {
    // Two pixels a step: with D_j the codes of pixel j + b less those of pixel j, the sums of
    // pixels j and j + 1 move on to those of j + 2 and j + 3 by D_j + D_(j+1) and
    // D_(j+1) + D_(j+2), each a difference of two loads of two pixels. Whole numbers modulo
    // 2^16, whose kept sums fit.
    const std::size_t b = 2 * radius + 1;
    if (m == 0) return;
    // Eight codes as 16-bit lanes: with SSE4.1 in one widening load.
    const auto widened = [](__m128i v) {
#if defined(__SSE4_1__)
      return _mm_cvtepu8_epi16(v);
#else
      return _mm_unpacklo_epi8(v, _mm_setzero_si128());
#endif
    };
    const auto pixels2 = [&](std::size_t p) {
      return widened(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(line + 4 * p)));
    };
    const auto pixel = [&](std::size_t p) {
      std::int32_t word;
      std::memcpy(&word, line + 4 * p, 4);
      return widened(_mm_cvtsi32_si128(word));
    };
    __m128i first = _mm_setzero_si128();
    for (std::size_t e = 0; e < b; ++e) first = _mm_add_epi16(first, pixel(e));
    const __m128i second = _mm_add_epi16(first, _mm_sub_epi16(pixel(b), pixel(0)));
    __m128i sums = _mm_unpacklo_epi64(first, second);
    const auto moved = [&](std::size_t p) { return _mm_sub_epi16(pixels2(p + b), pixels2(p)); };
    std::size_t j = 0;
    for (; j + 2 <= m; j += 2) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * j), sums);
      if (j + 2 < m) sums = _mm_add_epi16(sums, _mm_add_epi16(moved(j), moved(j + 1)));
    }
    if (j < m) _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 4 * j), sums);
#endif
#if defined(__SSE2__)
  } else if constexpr ((C == 3 || C == 4) && sizeof(In) == 1) {
    // A pixel's codes as one vector of four sums (16-bit sums wrap, the kept ones fitting).
    // Three codes take the next pixel's first code as a fourth, whose sums are never kept: a
    // store of four reaches one value into the next pixel, which its own store writes, and the
    // last pixel stores three. The line holds a byte past its last pixel.
    const __m128i zero = _mm_setzero_si128();
    const auto pixel = [line, zero](std::size_t e) {
      std::int32_t word;
      std::memcpy(&word, line + e * C, 4);
      const __m128i halves = _mm_unpacklo_epi8(_mm_cvtsi32_si128(word), zero);
      if constexpr (sizeof(Sum) == 2)
        return halves;
      else
        return _mm_unpacklo_epi16(halves, zero);
    };
    const auto add = [](__m128i a, __m128i v) {
      if constexpr (sizeof(Sum) == 2)
        return _mm_add_epi16(a, v);
      else
        return _mm_add_epi32(a, v);
    };
    const auto sub = [](__m128i a, __m128i v) {
      if constexpr (sizeof(Sum) == 2)
        return _mm_sub_epi16(a, v);
      else
        return _mm_sub_epi32(a, v);
    };
    __m128i acc = zero;
    for (std::size_t e = 0; e < b; ++e) acc = add(acc, pixel(e));
    for (std::size_t j = 0; j < m; ++j) {
      Sum* const to = out + j * C;
      if (C == 4 || j + 1 < m) {
        if constexpr (sizeof(Sum) == 2)
          _mm_storel_epi64(reinterpret_cast<__m128i*>(to), acc);
        else
          _mm_storeu_si128(reinterpret_cast<__m128i*>(to), acc);
      } else {
        Sum v[8];
        _mm_storeu_si128(reinterpret_cast<__m128i*>(v), acc);
        std::memcpy(to, v, 3 * sizeof(Sum));
      }
      acc = add(acc, sub(pixel(j + b), pixel(j)));
    }
#endif
  } else {
    for (std::size_t e = 0; e < b; ++e)
      for (std::size_t k = 0; k < C; ++k) local[k] += line[e * C + k];
    for (std::size_t j = 0; j < m; ++j) {
      const In* enter = line + (j + b) * C;
      const In* leave = line + j * C;
      for (std::size_t k = 0; k < C; ++k) {
        out[j * C + k] = Sum(local[k]);
        local[k] += std::uint32_t(enter[k]) - std::uint32_t(leave[k]);
      }
    }
  }
}

template <typename In, typename Sum>
void row_sums_any(const In* line, std::size_t m, std::size_t c, std::size_t radius, Sum* out) {
  switch (c) {
    case 1: return row_sums_fixed<1>(line, m, c, radius, out);
    case 2: return row_sums_fixed<2>(line, m, c, radius, out);
    case 3: return row_sums_fixed<3>(line, m, c, radius, out);
    case 4: return row_sums_fixed<4>(line, m, c, radius, out);
    case 5: return row_sums_fixed<5>(line, m, c, radius, out);
    default: return row_sums_fixed<0>(line, m, c, radius, out);
  }
}

// `row_sums_any` of two lines of 16-bit sums. With AVX2, lines of three-code pixels take the
// steps of the eight-code loop above for both lines at once, one line in each half of a 256-bit
// vector, whose byte shifts and shuffles keep to their halves: the same operations on the same
// values as each line alone.
[[maybe_unused]] void row_sums_pair(const std::uint8_t* line0, const std::uint8_t* line1,
                                    std::size_t m, std::size_t c, std::size_t radius,
                                    std::uint16_t* out0, std::uint16_t* out1) {
#if defined(__AVX2__)
  if (c == 3 && m > 0) {
    using Sum = std::uint16_t;
    const std::size_t b = 2 * radius + 1;
    const std::size_t samples = m * 3, reach = b * 3;
    for (std::size_t k = 0; k < 3; ++k) {
      std::uint32_t first0 = 0, first1 = 0;
      for (std::size_t e = 0; e < b; ++e) {
        first0 += line0[e * 3 + k];
        first1 += line1[e * 3 + k];
      }
      out0[k] = Sum(first0);
      out1[k] = Sum(first1);
    }
    // Eight codes of each line from code i, as 16-bit lanes: the first line's in the low half.
    const auto codes16 = [line0, line1](std::size_t i) {
      const __m128i a = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(line0 + i));
      const __m128i z = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(line1 + i));
      return _mm256_cvtepu8_epi16(_mm_unpacklo_epi64(a, z));
    };
    const __m256i repeat =
        _mm256_setr_epi8(10, 11, 12, 13, 14, 15, 10, 11, 12, 13, 14, 15, 10, 11, 12, 13, 10, 11,
                         12, 13, 14, 15, 10, 11, 12, 13, 14, 15, 10, 11, 12, 13);
    Sum start0[8] = {}, start1[8] = {};
    std::memcpy(start0 + 5, out0, 3 * sizeof(Sum));
    std::memcpy(start1 + 5, out1, 3 * sizeof(Sum));
    __m256i last = _mm256_set_m128i(_mm_loadu_si128(reinterpret_cast<const __m128i*>(start1)),
                                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(start0)));
    std::size_t i = 3;
    for (; i + 8 <= samples; i += 8) {
      __m256i v = _mm256_sub_epi16(codes16(i - 3 + reach), codes16(i - 3));
      v = _mm256_add_epi16(v, _mm256_slli_si256(v, 6));
      v = _mm256_add_epi16(v, _mm256_slli_si256(v, 12));
      last = _mm256_add_epi16(_mm256_shuffle_epi8(last, repeat), v);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out0 + i), _mm256_castsi256_si128(last));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out1 + i), _mm256_extracti128_si256(last, 1));
    }
    for (; i < samples; ++i) {
      out0[i] = Sum(out0[i - 3] + line0[i - 3 + reach] - line0[i - 3]);
      out1[i] = Sum(out1[i - 3] + line1[i - 3 + reach] - line1[i - 3]);
    }
    return;
  }
#endif
  row_sums_any(line0, m, c, radius, out0);
  row_sums_any(line1, m, c, radius, out1);
}

// ⌊(s + (d − 1) ÷ 2) ÷ d⌋ for s at most 255 d and d odd, below 2^25: a quotient q0 from floats
// within one of the true one (its error is below 2^-12 for quotients up to 256), then one step
// of the remainder, which is exact in 32-bit integers as 2 d < 2^31. The float takes half of the
// dividend, so that it converts as a signed value. (Only the kernels' own sources instantiate the
// templates that call the two quotients, hence [[maybe_unused]] for the tests that include this.)
[[maybe_unused]] std::uint32_t rounded_quotient(std::uint32_t s, std::uint32_t d,
                                                std::uint32_t half, float twice_inv) {
  const std::uint32_t t = s + half;
  const auto q0 = std::uint32_t(std::int32_t(float(std::int32_t(t >> 1)) * twice_inv));
  const auto rem = std::int32_t(t - q0 * d);
  return q0 + std::uint32_t(rem >= std::int32_t(d)) - std::uint32_t(rem < 0);
}

// The same quotient for d at most 103², from floats alone: 2t + 1 (t = s + (d − 1) ÷ 2) is below
// 2^24 and exact as a float, and (2t + 1) ÷ 2d lies at least 1 ÷ 2d from every whole number,
// farther than its product with the rounded reciprocal of 2d can be from it (below 2^-15 for
// quotients up to 256).
[[maybe_unused]] std::uint32_t small_quotient(std::uint32_t s, std::uint32_t half,
                                              float inv_twice) {
  return std::uint32_t(std::int32_t(float(std::int32_t(2 * (s + half) + 1)) * inv_twice));
}

// Where `small_quotient` serves.
constexpr std::uint32_t kSmallDivisor = 103 * 103;

template <typename H>
void column_codes(std::uint8_t* out, std::uint32_t* sum, const H* enter, const H* leave,
                  std::size_t len, std::uint32_t d) {
  const std::uint32_t half = (d - 1) / 2;
  const float twice_inv = 2.0f / float(d);
  const float inv_twice = 1.0f / float(2 * d);
  const bool small = d <= kSmallDivisor;
  const auto code = [&](std::uint32_t s) {
    return std::uint8_t(small ? small_quotient(s, half, inv_twice)
                              : rounded_quotient(s, d, half, twice_inv));
  };
  if (!enter) {
    for (std::size_t i = 0; i < len; ++i) out[i] = code(sum[i]);
    return;
  }
  if (small) {
    if constexpr (sizeof(H) == 2) {
      // Row sums of boxes up to 103 wide are at most 255 × 103, so that the difference of two
      // fits 16 bits: eight lanes a vector where the sums take four.
      for (std::size_t i = 0; i < len; ++i) {
        const std::uint32_t s = sum[i];
        out[i] = std::uint8_t(small_quotient(s, half, inv_twice));
        sum[i] = s + std::uint32_t(std::int32_t(std::int16_t(enter[i] - leave[i])));
      }
      return;
    }
    for (std::size_t i = 0; i < len; ++i) {
      const std::uint32_t s = sum[i];
      out[i] = std::uint8_t(small_quotient(s, half, inv_twice));
      sum[i] = s + std::uint32_t(enter[i]) - std::uint32_t(leave[i]);
    }
    return;
  }
  for (std::size_t i = 0; i < len; ++i) {
    const std::uint32_t s = sum[i];
    out[i] = std::uint8_t(rounded_quotient(s, d, half, twice_inv));
    sum[i] = s + std::uint32_t(enter[i]) - std::uint32_t(leave[i]);
  }
}

// The table of the loops above as the including file compiles them: each level's file makes its
// own (the functions have internal linkage, so the two compilations never meet).
[[maybe_unused]] BoxCodeKernels kernels_of_this_level() {
  return {
      [](const std::uint8_t* line, std::size_t m, std::size_t c, std::size_t radius,
         std::uint16_t* out) { row_sums_any(line, m, c, radius, out); },
      [](const std::uint8_t* line, std::size_t m, std::size_t c, std::size_t radius,
         std::uint32_t* out) { row_sums_any(line, m, c, radius, out); },
      [](const std::uint8_t* line0, const std::uint8_t* line1, std::size_t m, std::size_t c,
         std::size_t radius, std::uint16_t* out0,
         std::uint16_t* out1) { row_sums_pair(line0, line1, m, c, radius, out0, out1); },
      [](std::uint8_t* out, std::uint32_t* sum, const std::uint16_t* enter,
         const std::uint16_t* leave, std::size_t len,
         std::uint32_t d) { column_codes(out, sum, enter, leave, len, d); },
      [](std::uint8_t* out, std::uint32_t* sum, const std::uint32_t* enter,
         const std::uint32_t* leave, std::size_t len,
         std::uint32_t d) { column_codes(out, sum, enter, leave, len, d); },
  };
}

}  // namespace
}  // namespace box_codes

}  // namespace corvanthel_algo::blur::detail
