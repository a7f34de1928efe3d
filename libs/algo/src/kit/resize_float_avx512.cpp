// The AVX-512 versions of the filtered resize's float passes: four pixels a register, each lane
// with the operations of the AVX2 loops in their order, so the same bits. GCC 12 takes the
// undefined vectors that many AVX-512 intrinsics start from for uninitialised values.
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include "kit/resize_float_avx512.hpp"

#include <immintrin.h>

#include <cmath>
#include <cstring>

#include "corvanthel_base/sample_coding.hpp"
#include "corvanthel_base/simd_level.hpp"

namespace corvanthel_algo::resample::detail {

bool float_rows_avx512() {
  return corvanthel_base::simd::level() >= corvanthel_base::simd::Level::Avx512 &&
         corvanthel_base::simd::has(corvanthel_base::simd::Feature::Fma);
}

namespace {

// Four pixels of four codes (`c`, sixteen lanes, codes of at most `top`) as working values,
// premultiplied, as `decode_premultiply16_avx2` and `decode_premultiply8_avx2` take two: the
// product with the reciprocal of `top` and one fused correction by the remainder (the correctly
// rounded quotient), then the colours times alpha unless all four are known to be opaque, whose
// alpha is exactly one.
template <bool kOpaque>
inline void premultiply_four(__m512 c, float top, float* o) {
  const __m512 d = _mm512_set1_ps(top), inv = _mm512_set1_ps(1.0f / top);
  const __m512 q0 = _mm512_mul_ps(c, inv);
  const __m512 q = _mm512_fmadd_ps(_mm512_fnmadd_ps(q0, d, c), inv, q0);
  if constexpr (kOpaque) {
    _mm512_storeu_ps(o, q);
  } else {
    const __m512 alpha = _mm512_permute_ps(q, _MM_SHUFFLE(3, 3, 3, 3));
    _mm512_storeu_ps(o, _mm512_mul_ps(q, _mm512_mask_blend_ps(0x8888, alpha, _mm512_set1_ps(1.0f))));
  }
}

// Four pixels of four 16-bit codes.
template <bool kOpaque>
inline void premultiply_four_codes(__m256i codes, float* o) {
  premultiply_four<kOpaque>(_mm512_cvtepi32_ps(_mm512_cvtepu16_epi32(codes)), 65535.0f, o);
}

template <bool kOpaque>
inline void decode_eight(__m512i px, float* o) {
  premultiply_four_codes<kOpaque>(_mm512_castsi512_si256(px), o);
  premultiply_four_codes<kOpaque>(_mm512_extracti64x4_epi64(px, 1), o + 16);
}

// A run of `pixels` destination pixels (an even number) of `kTaps` weights `w` each, pixel k's
// first source pixel two on from pixel k − 1's, the first at `src`. Four pixels sum in one
// register: the loads of source floats 8m on hold pixels 2m to 2m + 3, and the even (odd) pixels
// of loads m and m + 2 are tap 2m (2m + 1) of the four. A last pair sums as the AVX2 loop does.
template <std::size_t kTaps>
void run_quads(const float* src, const float* w, std::size_t pixels, __m128 outside_bg,
               float* out) {
  const __m512i even = _mm512_setr_epi32(0, 1, 2, 3, 8, 9, 10, 11, 16, 17, 18, 19, 24, 25, 26, 27);
  const __m512i odd = _mm512_setr_epi32(4, 5, 6, 7, 12, 13, 14, 15, 20, 21, 22, 23, 28, 29, 30, 31);
  const __m512 ob = _mm512_broadcast_f32x4(outside_bg);
  __m512 wt[kTaps];
#pragma GCC unroll 12
  for (std::size_t t = 0; t < kTaps; ++t) wt[t] = _mm512_set1_ps(w[t]);
  std::size_t k = 0;
  for (; k + 4 <= pixels; k += 4, src += 32, out += 16) {
    __m512 loads[kTaps / 2 + 2];
#pragma GCC unroll 8
    for (std::size_t m = 0; m < kTaps / 2 + 2; ++m) loads[m] = _mm512_loadu_ps(src + m * 8);
    __m512 acc = _mm512_setzero_ps();
#pragma GCC unroll 6
    for (std::size_t j = 0; j < kTaps / 2; ++j) {
      acc = _mm512_add_ps(
          acc, _mm512_mul_ps(wt[2 * j], _mm512_permutex2var_ps(loads[j], even, loads[j + 2])));
      acc = _mm512_add_ps(
          acc, _mm512_mul_ps(wt[2 * j + 1], _mm512_permutex2var_ps(loads[j], odd, loads[j + 2])));
    }
    _mm512_storeu_ps(out, _mm512_add_ps(acc, ob));
  }
  if (k < pixels) {
    __m256 loads[kTaps / 2 + 1];
#pragma GCC unroll 7
    for (std::size_t j = 0; j <= kTaps / 2; ++j) loads[j] = _mm256_loadu_ps(src + j * 8);
    __m256 acc = _mm256_setzero_ps();
#pragma GCC unroll 6
    for (std::size_t j = 0; j < kTaps / 2; ++j) {
      const __m256 lo = _mm256_permute2f128_ps(loads[j], loads[j + 1], 0x20);
      const __m256 hi = _mm256_permute2f128_ps(loads[j], loads[j + 1], 0x31);
      acc = _mm256_add_ps(acc, _mm256_mul_ps(_mm512_castps512_ps256(wt[2 * j]), lo));
      acc = _mm256_add_ps(acc, _mm256_mul_ps(_mm512_castps512_ps256(wt[2 * j + 1]), hi));
    }
    _mm256_storeu_ps(out, _mm256_add_ps(acc, _mm256_set_m128(outside_bg, outside_bg)));
  }
}

void run_step(const PairedTaps::Step& s, const float* weights, const float* src, __m128 bg,
              float* out) {
  const __m128 outside_bg = _mm_mul_ps(_mm_set1_ps(s.outside_a), bg);
  const float* w = weights + s.weights;
  const float* from = src + s.a;
  float* to = out + std::size_t{s.x} * 4;
  switch (s.taps) {
    case 2: return run_quads<2>(from, w, s.run, outside_bg, to);
    case 4: return run_quads<4>(from, w, s.run, outside_bg, to);
    case 6: return run_quads<6>(from, w, s.run, outside_bg, to);
    case 8: return run_quads<8>(from, w, s.run, outside_bg, to);
    case 10: return run_quads<10>(from, w, s.run, outside_bg, to);
    default: return run_quads<12>(from, w, s.run, outside_bg, to);
  }
}

// One destination pixel: its weights `stride` floats apart from `w`, in order from +0, then its
// outside weight times the background.
inline void one_pixel(const float* src, const float* w, std::size_t stride, std::size_t taps,
                      float outside, __m128 bg, float* out) {
  __m128 acc = _mm_setzero_ps();
  for (std::size_t t = 0; t < taps; ++t)
    acc = _mm_add_ps(acc, _mm_mul_ps(_mm_set1_ps(w[t * stride]), _mm_loadu_ps(src + t * 4)));
  _mm_storeu_ps(out, _mm_add_ps(acc, _mm_mul_ps(_mm_set1_ps(outside), bg)));
}

// Four premultiplied pixels divided by their alphas, as `unpremultiply4_base` does: alpha
// clamped to [0, 1] (NaN stays NaN), the colours divided by it, or +0 where it is at most 1e-7 or
// NaN. A division by one gives its dividend, so four opaque pixels come back as they are.
inline __m512 unpremultiply_four(__m512 v) {
  const __m512 zero = _mm512_setzero_ps(), one = _mm512_set1_ps(1.0f);
  if ((_mm512_cmp_ps_mask(v, one, _CMP_EQ_OQ) & 0x8888) == 0x8888) return v;
  __m512 a = _mm512_permute_ps(v, _MM_SHUFFLE(3, 3, 3, 3));
  a = _mm512_mask_blend_ps(_mm512_cmp_ps_mask(a, zero, _CMP_LT_OQ), a, zero);
  a = _mm512_mask_blend_ps(_mm512_cmp_ps_mask(one, a, _CMP_LT_OQ), a, one);
  __m512 q = v;
  if (_mm512_cmp_ps_mask(a, one, _CMP_EQ_OQ) != 0xffff)
    q = _mm512_div_ps(v, _mm512_mask_blend_ps(0x8888, a, one));
  q = _mm512_maskz_mov_ps(_mm512_cmp_ps_mask(a, _mm512_set1_ps(1e-7f), _CMP_GT_OQ), q);
  return _mm512_mask_blend_ps(0x8888, q, a);
}

// Sixteen working values as `encode_u16` codes: raised to 0 (max returns its second operand, 0,
// for NaN), times 65535, plus one half, truncated, and saturated to 65535 as an unsigned number.
// That is the clamp to [0, 1] of `encode_u16`: a value of 1 or more gives 65535.5 or more, whose
// truncation (the integer 2^31 where it is out of range, infinity included) saturates to 65535.
inline __m256i encode_four(__m512 v) {
  const __m512 c = _mm512_max_ps(v, _mm512_setzero_ps());
  const __m512 scaled = _mm512_add_ps(_mm512_mul_ps(c, _mm512_set1_ps(65535.0f)), _mm512_set1_ps(0.5f));
  return _mm512_cvtusepi32_epi16(_mm512_cvttps_epi32(scaled));
}

// The codes of pixel i of `row`.
inline const std::uint16_t* pixel_at(const CodeRow& row, std::size_t i) {
  const std::size_t at = row.first + i;
  return row.segments[at >> 8] + (at & 255) * 4;
}

// The codes of the eight pixels of `row` from pixel i: in their tile, or in the copies of the
// tile's edge where they run into the next one.
inline const std::uint16_t* eight_at(const CodeRow& row, std::size_t i) {
  const std::size_t at = row.first + i, column = at & 255;
  return column <= 248 ? row.segments[at >> 8] + column * 4
                       : row.edges + (at >> 8) * 64 + (column - 248) * 4;
}

// The working values of one pixel of codes, premultiplied, as `decode_eight_codes` takes them.
inline __m128 decode_one(const std::uint16_t* p) {
  const __m128 d = _mm_set1_ps(65535.0f), inv = _mm_set1_ps(1.0f / 65535.0f);
  const __m128 c = _mm_cvtepi32_ps(
      _mm_cvtepu16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))));
  const __m128 q0 = _mm_mul_ps(c, inv);
  const __m128 q = _mm_fmadd_ps(_mm_fnmadd_ps(q0, d, c), inv, q0);
  const __m128 alpha = _mm_permute_ps(q, _MM_SHUFFLE(3, 3, 3, 3));
  return _mm_mul_ps(q, _mm_blend_ps(alpha, _mm_set1_ps(1.0f), 0x8));
}

// `one_pixel` over the codes of the pixels of `row` from pixel i.
inline void one_pixel16(const CodeRow& row, std::size_t i, const float* w, std::size_t stride,
                        std::size_t taps, float outside, __m128 bg, float* out) {
  __m128 acc = _mm_setzero_ps();
  for (std::size_t t = 0; t < taps; ++t)
    acc = _mm_add_ps(acc,
                     _mm_mul_ps(_mm_set1_ps(w[t * stride]), decode_one(pixel_at(row, i + t))));
  _mm_storeu_ps(out, _mm_add_ps(acc, _mm_mul_ps(_mm_set1_ps(outside), bg)));
}

// The working values of the eight pixels of codes at `p`, premultiplied unless all eight are
// opaque (colours times exactly one are the colours), into `lo` and `hi`; with `kScaled`, those
// values times 65536. For every code c, fma(c, k, c) with k = 1/65535 rounded is 65536 times the
// correctly rounded quotient c / 65535 (a test checks each code), so that one fused step takes
// the place of the product and its correction; an alpha times 1/65536 is the alpha itself, and a
// colour times it the premultiplied colour times 65536: every value exactly 65536 times the
// unscaled one, all of them 0 or at least 2^-32 before the scaling (no value is subnormal).
template <bool kOpaque, bool kScaled>
inline void decode_eight_codes(const std::uint16_t* p, __m512& lo, __m512& hi) {
  const __m512 d = _mm512_set1_ps(65535.0f), inv = _mm512_set1_ps(1.0f / 65535.0f);
  const auto one = [&](const std::uint16_t* at) {
    const __m512 c = _mm512_cvtepi32_ps(
        _mm512_cvtepu16_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(at))));
    __m512 q;
    if constexpr (kScaled) {
      q = _mm512_fmadd_ps(c, inv, c);
    } else {
      const __m512 q0 = _mm512_mul_ps(c, inv);
      q = _mm512_fmadd_ps(_mm512_fnmadd_ps(q0, d, c), inv, q0);
    }
    if constexpr (kOpaque) return q;
    __m512 alpha = _mm512_permute_ps(q, _MM_SHUFFLE(3, 3, 3, 3));
    if constexpr (kScaled) alpha = _mm512_mul_ps(alpha, _mm512_set1_ps(0x1p-16f));
    return _mm512_mul_ps(q, _mm512_mask_blend_ps(0x8888, alpha, _mm512_set1_ps(1.0f)));
  };
  lo = one(p);
  hi = one(p + 16);
}

// The even and the odd pixels of the eight pixels of codes at `p`, as working values (times
// 65536 with `kScaled`).
template <bool kScaled>
inline void even_odd(const std::uint16_t* p, __m512& even, __m512& odd) {
  const __m512i even_at =
      _mm512_setr_epi32(0, 1, 2, 3, 8, 9, 10, 11, 16, 17, 18, 19, 24, 25, 26, 27);
  const __m512i odd_at =
      _mm512_setr_epi32(4, 5, 6, 7, 12, 13, 14, 15, 20, 21, 22, 23, 28, 29, 30, 31);
  const __m512i alpha_bits = _mm512_set1_epi64(static_cast<long long>(0xffff000000000000ull));
  const __m512i codes = _mm512_loadu_si512(p);
  __m512 lo, hi;
  if (_mm512_cmpeq_epi64_mask(_mm512_and_si512(codes, alpha_bits), alpha_bits) == 0xff) {
    decode_eight_codes<true, kScaled>(p, lo, hi);
  } else {
    decode_eight_codes<false, kScaled>(p, lo, hi);
  }
  even = _mm512_permutex2var_ps(lo, even_at, hi);
  odd = _mm512_permutex2var_ps(lo, odd_at, hi);
}

// `run_quads` over codes from `p`. Group g's four destination pixels read source pixels
// 8g + 2q + t (q = 0 to 3, tap t): the even pixels E(g) = 8g, 8g + 2, 8g + 4, 8g + 6 and the odd
// ones O(g), each decoded once, give taps 2j and 2j + 1 as E and O shifted by j pixels along
// E(g), E(g + 1), ...; the next group takes over the later ones. A last pair sums one pixel at a
// time. With `kBare` (weights without a sign bit, outside weight times background ±0) the sum's
// first addition, +0 + p, and its last, of the ±0, are left out: every working value is +0 or
// more, so each product and partial sum is too (never −0), and adding ±0 to it or it to +0 gives
// it back. With `kScaled` (each weight 0 or at least 2^-110 in magnitude, so that the weight
// times 1/65536 is exact and not subnormal) the values come times 65536 and the weights times
// 1/65536: each product is the real product of the unscaled ones, so its rounding is the same.
template <std::size_t kTaps, bool kBare, bool kScaled>
void run_quads16(const CodeRow row, std::size_t i, const float* w, std::size_t pixels, __m128 bg,
                 float outside, float* out) {
  // The groups of even and odd pixels a group reads: E(g) to E(g + kSpan − 1).
  constexpr std::size_t kSpan = (kTaps / 2 - 1 + 3) / 4 + 1;
  const __m128 outside_bg = _mm_mul_ps(_mm_set1_ps(outside), bg);
  const __m512 ob = _mm512_broadcast_f32x4(outside_bg);
  __m512 wt[kTaps];
#pragma GCC unroll 12
  for (std::size_t t = 0; t < kTaps; ++t) wt[t] = _mm512_set1_ps(kScaled ? w[t] * 0x1p-16f : w[t]);
  __m512 e[kSpan], o[kSpan];
  std::size_t k = 0;
  if (pixels >= 4)
#pragma GCC unroll 4
    for (std::size_t g = 0; g + 1 < kSpan; ++g)
      even_odd<kScaled>(eight_at(row, i + g * 8), e[g], o[g]);
#pragma GCC unroll 2
  for (; k + 4 <= pixels; k += 4, i += 8, out += 16) {
    __builtin_prefetch(pixel_at(row, i) + row.ahead, 0, 2);
    even_odd<kScaled>(eight_at(row, i + (kSpan - 1) * 8), e[kSpan - 1], o[kSpan - 1]);
    __m512 acc = _mm512_setzero_ps();
#pragma GCC unroll 6
    for (std::size_t j = 0; j < kTaps / 2; ++j) {
      // The shift is a constant of each unrolled step; the switch names it as one for compilers
      // that do not fold it through the loop.
      const auto shifted = [&](const __m512* v) {
        const auto by = [&]<int S>() {
          return _mm512_castsi512_ps(_mm512_alignr_epi32(_mm512_castps_si512(v[j / 4 + 1]),
                                                         _mm512_castps_si512(v[j / 4]), S));
        };
        switch (j % 4) {
          case 1: return by.template operator()<4>();
          case 2: return by.template operator()<8>();
          case 3: return by.template operator()<12>();
          default: return v[j / 4];
        }
      };
      const __m512 first = _mm512_mul_ps(wt[2 * j], shifted(e));
      acc = kBare && j == 0 ? first : _mm512_add_ps(acc, first);
      acc = _mm512_add_ps(acc, _mm512_mul_ps(wt[2 * j + 1], shifted(o)));
    }
    _mm512_storeu_ps(out, kBare ? acc : _mm512_add_ps(acc, ob));
#pragma GCC unroll 4
    for (std::size_t g = 0; g + 1 < kSpan; ++g) {
      e[g] = e[g + 1];
      o[g] = o[g + 1];
    }
  }
  for (; k < pixels; ++k, i += 2, out += 4) one_pixel16(row, i, w, 1, kTaps, outside, bg, out);
}

}  // namespace

void horizontal16_avx512(const PairedTaps& plan, const CodeRow& row, const float* background,
                         float* out) {
  const __m128 bg = _mm_loadu_ps(background);
  const float* weights = plan.weights.data();
  for (const PairedTaps::Step& s : plan.steps) {
    // `a` and `b` count floats, four a pixel, as codes do.
    if (s.run != 0) {
      const std::size_t from = s.a / 4;
      const float* w = weights + s.weights;
      float* to = out + std::size_t{s.x} * 4;
      bool bare = _mm_movemask_ps(_mm_cmpneq_ps(_mm_mul_ps(_mm_set1_ps(s.outside_a), bg),
                                                _mm_setzero_ps())) == 0;
      bool scaled = true;
      for (std::uint32_t t = 0; t < s.taps; ++t) {
        bare = bare && !std::signbit(w[t]);
        scaled = scaled && (w[t] == 0.0f || std::abs(w[t]) >= 0x1p-110f);
      }
      const auto run = [&]<std::size_t kTaps>() {
        const auto with = [&]<bool kBare>() {
          if (scaled) {
            run_quads16<kTaps, kBare, true>(row, from, w, s.run, bg, s.outside_a, to);
          } else {
            run_quads16<kTaps, kBare, false>(row, from, w, s.run, bg, s.outside_a, to);
          }
        };
        if (bare) {
          with.template operator()<true>();
        } else {
          with.template operator()<false>();
        }
      };
      switch (s.taps) {
        case 2: run.template operator()<2>(); break;
        case 4: run.template operator()<4>(); break;
        case 6: run.template operator()<6>(); break;
        case 8: run.template operator()<8>(); break;
        case 10: run.template operator()<10>(); break;
        default: run.template operator()<12>(); break;
      }
    } else if (s.pixels == 2) {
      one_pixel16(row, s.a / 4, weights + s.weights, 2, s.taps, s.outside_a, bg, out + s.x * 4);
      one_pixel16(row, s.b / 4, weights + s.weights + 1, 2, s.taps, s.outside_b, bg,
                  out + s.x * 4 + 4);
    } else {
      one_pixel16(row, s.a / 4, weights + s.weights, 1, s.taps, s.outside_a, bg, out + s.x * 4);
    }
  }
}

void decode_premultiply16_avx512(const std::uint8_t* bytes, std::size_t n, float* out) {
  // Eight pixels at a time, without the products where all eight are opaque.
  const __m512i alpha_bits = _mm512_set1_epi64(static_cast<long long>(0xffff000000000000ull));
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m512i px = _mm512_loadu_si512(bytes + i * 8);
    if (_mm512_cmpeq_epi64_mask(_mm512_and_si512(px, alpha_bits), alpha_bits) == 0xff) {
      decode_eight<true>(px, out + i * 4);
    } else {
      decode_eight<false>(px, out + i * 4);
    }
  }
  if (i < n) decode_premultiply16_avx2(bytes + i * 8, n - i, out + i * 4);
}

namespace {

// Four pixels of four 8-bit codes (the low 16 bytes of `codes`).
template <bool kOpaque>
inline void premultiply_four_bytes(__m128i codes, float* o) {
  premultiply_four<kOpaque>(_mm512_cvtepi32_ps(_mm512_cvtepu8_epi32(codes)), 255.0f, o);
}

template <bool kOpaque>
inline void decode_sixteen_bytes(__m512i px, float* o) {
  premultiply_four_bytes<kOpaque>(_mm512_castsi512_si128(px), o);
  premultiply_four_bytes<kOpaque>(_mm512_extracti32x4_epi32(px, 1), o + 16);
  premultiply_four_bytes<kOpaque>(_mm512_extracti32x4_epi32(px, 2), o + 32);
  premultiply_four_bytes<kOpaque>(_mm512_extracti32x4_epi32(px, 3), o + 48);
}

}  // namespace

void decode_premultiply8_avx512(const std::uint8_t* bytes, std::size_t n, float* out) {
  // Sixteen pixels at a time, without the products where all sixteen are opaque.
  const __m512i alpha_bytes = _mm512_set1_epi32(static_cast<int>(0xff000000u));
  std::size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m512i px = _mm512_loadu_si512(bytes + i * 4);
    if (_mm512_cmpeq_epi32_mask(_mm512_and_si512(px, alpha_bytes), alpha_bytes) == 0xffff) {
      decode_sixteen_bytes<true>(px, out + i * 4);
    } else {
      decode_sixteen_bytes<false>(px, out + i * 4);
    }
  }
  if (i < n) decode_premultiply8_avx2(bytes + i * 4, n - i, out + i * 4);
}

std::size_t run_share(const PairedTaps& taps, std::size_t n) {
  std::size_t in_runs = 0;
  for (const PairedTaps::Step& s : taps.steps) in_runs += s.run;
  return n == 0 ? 0 : in_runs * 256 / n;
}

void horizontal4_avx512(const PairedTaps& plan, const float* src, const float* background,
                        float* out) {
  const __m128 bg = _mm_loadu_ps(background);
  const float* weights = plan.weights.data();
  for (const PairedTaps::Step& s : plan.steps) {
    if (s.run != 0) {
      run_step(s, weights, src, bg, out);
    } else if (s.pixels == 2) {
      // A pair's weights lie side by side, tap by tap.
      one_pixel(src + s.a, weights + s.weights, 2, s.taps, s.outside_a, bg, out + s.x * 4);
      one_pixel(src + s.b, weights + s.weights + 1, 2, s.taps, s.outside_b, bg, out + s.x * 4 + 4);
    } else {
      one_pixel(src + s.a, weights + s.weights, 1, s.taps, s.outside_a, bg, out + s.x * 4);
    }
  }
}

void sum_encode16_avx512(std::uint16_t* codes, const float* const* rows, std::size_t from,
                         const float* w, std::size_t taps, std::size_t n) {
  // The sums leave out their first addition, of the first product to +0, which changes only the
  // sign of a zero sum: +0 + p is p but where p is -0, and adding a value that is not zero gives
  // the same either way. A zero of either sign encodes as 0, a zero alpha of either sign leaves
  // 0 in every colour, and a zero colour divided by an alpha above 1e-7 is a zero: the codes are
  // the same. (The last pixels, one at a time, take the sums from +0.)
  if (taps == 0) {
    for (std::size_t i = 0; i < n * 4; i += 4) {
      const std::uint16_t zeros[4] = {};
      std::memcpy(codes + i, zeros, sizeof zeros);
    }
    return;
  }
  const auto four = [&](std::size_t i) {
    __m512 acc = _mm512_mul_ps(_mm512_set1_ps(w[0]), _mm512_loadu_ps(rows[0] + (from + i) * 4));
    for (std::size_t t = 1; t < taps; ++t)
      acc = _mm512_add_ps(
          acc, _mm512_mul_ps(_mm512_set1_ps(w[t]), _mm512_loadu_ps(rows[t] + (from + i) * 4)));
    return encode_four(unpremultiply_four(acc));
  };
  std::size_t i = 0;
  // Four pixels at a time up to a 64-byte boundary of `codes`, then sixteen (four registers,
  // each register's sum independent of the others') streamed as two blocks.
  for (; i + 4 <= n && reinterpret_cast<std::uintptr_t>(codes + i * 4) % 64 != 0; i += 4)
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(codes + i * 4), four(i));
  constexpr std::size_t kRegs = 4;
  if (reinterpret_cast<std::uintptr_t>(codes + i * 4) % 64 == 0) {
    for (; i + 4 * kRegs <= n; i += 4 * kRegs) {
      __m512 acc[kRegs];
      const __m512 w0 = _mm512_set1_ps(w[0]);
#pragma GCC unroll 4
      for (std::size_t r = 0; r < kRegs; ++r)
        acc[r] = _mm512_mul_ps(w0, _mm512_loadu_ps(rows[0] + (from + i) * 4 + r * 16));
      for (std::size_t t = 1; t < taps; ++t) {
        const __m512 wt = _mm512_set1_ps(w[t]);
        const float* row = rows[t] + (from + i) * 4;
#pragma GCC unroll 4
        for (std::size_t r = 0; r < kRegs; ++r)
          acc[r] = _mm512_add_ps(acc[r], _mm512_mul_ps(wt, _mm512_loadu_ps(row + r * 16)));
      }
#pragma GCC unroll 2
      for (std::size_t r = 0; r < kRegs; r += 2)
        _mm512_stream_si512(
            reinterpret_cast<__m512i*>(codes + (i + r * 4) * 4),
            _mm512_inserti64x4(_mm512_castsi256_si512(encode_four(unpremultiply_four(acc[r]))),
                               encode_four(unpremultiply_four(acc[r + 1])), 1));
    }
  }
  for (; i + 4 <= n; i += 4)
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(codes + i * 4), four(i));
  for (; i < n; ++i) {
    __m128 acc = _mm_setzero_ps();
    for (std::size_t t = 0; t < taps; ++t)
      acc = _mm_add_ps(acc, _mm_mul_ps(_mm_set1_ps(w[t]), _mm_loadu_ps(rows[t] + (from + i) * 4)));
    alignas(16) float px[4];
    _mm_store_ps(px, acc);
    unpremultiply4_base(px, 1);
    std::uint16_t out[4];
    for (std::size_t c = 0; c < 4; ++c) out[c] = corvanthel_base::encode_u16(px[c]);
    std::memcpy(codes + i * 4, out, sizeof out);
  }
}

namespace {

// Sixteen working values as `encode_u8` codes, as `encode_four` takes them to 16-bit ones.
inline __m128i encode_four8(__m512 v) {
  const __m512 c = _mm512_max_ps(v, _mm512_setzero_ps());
  const __m512 scaled =
      _mm512_add_ps(_mm512_mul_ps(c, _mm512_set1_ps(255.0f)), _mm512_set1_ps(0.5f));
  return _mm512_cvtusepi32_epi8(_mm512_cvttps_epi32(scaled));
}

}  // namespace

void sum_encode8_avx512(std::uint8_t* codes, const float* const* rows, const float* w,
                        std::size_t taps, std::size_t n) {
  // The sums from +0, four pixels a register and four registers at a time, each register's sum
  // independent of the others'.
  constexpr std::size_t kRegs = 4;
  std::size_t i = 0;
  for (; i + 4 * kRegs <= n; i += 4 * kRegs) {
    __m512 acc[kRegs];
#pragma GCC unroll 4
    for (std::size_t r = 0; r < kRegs; ++r) acc[r] = _mm512_setzero_ps();
    for (std::size_t t = 0; t < taps; ++t) {
      const __m512 wt = _mm512_set1_ps(w[t]);
      const float* row = rows[t] + i * 4;
#pragma GCC unroll 4
      for (std::size_t r = 0; r < kRegs; ++r)
        acc[r] = _mm512_add_ps(acc[r], _mm512_mul_ps(wt, _mm512_loadu_ps(row + r * 16)));
    }
#pragma GCC unroll 4
    for (std::size_t r = 0; r < kRegs; ++r)
      _mm_storeu_si128(reinterpret_cast<__m128i*>(codes + (i + r * 4) * 4),
                       encode_four8(unpremultiply_four(acc[r])));
  }
  for (; i < n; ++i) {
    __m128 acc = _mm_setzero_ps();
    for (std::size_t t = 0; t < taps; ++t)
      acc = _mm_add_ps(acc, _mm_mul_ps(_mm_set1_ps(w[t]), _mm_loadu_ps(rows[t] + i * 4)));
    alignas(16) float px[4];
    _mm_store_ps(px, acc);
    unpremultiply4_base(px, 1);
    for (std::size_t c = 0; c < 4; ++c) codes[i * 4 + c] = corvanthel_base::encode_u8(px[c]);
  }
}

}  // namespace corvanthel_algo::resample::detail
