// The AVX-512 versions of the filtered resize's loops over whole-number sums of 8-bit codes:
// eight destination pixels a register instead of four, the same sums and codes as the AVX2 ones;
// and of the float passes' codes of opaque pixels, two a register instead of one.
// GCC 12 takes the undefined vectors that many AVX-512 intrinsics start from for uninitialised
// values.
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include <immintrin.h>

#include <cstring>

#include "kit/resize_rows.hpp"

namespace corvanthel_algo::resample::detail {

void horizontal_codes8_avx512(const EighthTaps& taps, const std::uint8_t* const* pieces,
                              std::size_t further, std::uint16_t* out) {
  // As in the AVX2 version, each 128-bit quarter holds two pairs of source pixels, their samples
  // of each channel put side by side.
  const __m512i order = _mm512_broadcast_i32x4(
      _mm_setr_epi8(0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15));
  const __m256i order2 = _mm512_castsi512_si256(order);
  const std::int16_t* pw = taps.pair_weights.data();
  const std::size_t n = taps.groups.size();
  for (std::size_t i = 0; i < n;) {
    const EighthTaps::Group& g = taps.groups[i];
    const std::uint8_t* p = pieces[g.src] + g.from;
    // The line of the same columns further down, one a line of source bytes that a group or
    // two joined ones read.
    if (further != 0 && g.src < taps.tiled) __builtin_prefetch(p + further, 0, 2);
    const std::int16_t* w = pw + g.weights;
    // Two groups side by side with the same weights are summed in one register.
    if (g.joins_next) {
      __m512i acc = _mm512_setzero_si512();
      for (std::uint32_t j = 0; j < g.pairs; ++j) {
        const __m512i px = _mm512_loadu_si512(p + 8 * j);
        acc = _mm512_add_epi16(
            acc, _mm512_maddubs_epi16(_mm512_shuffle_epi8(px, order), _mm512_set1_epi16(w[j])));
      }
      _mm512_storeu_si512(out + std::size_t{g.x} * 4, acc);
      i += 2;
      continue;
    }
    __m256i acc = _mm256_setzero_si256();
    for (std::uint32_t j = 0; j < g.pairs; ++j) {
      const __m256i px = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 8 * j));
      acc = _mm256_add_epi16(
          acc, _mm256_maddubs_epi16(_mm256_shuffle_epi8(px, order2), _mm256_set1_epi16(w[j])));
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + std::size_t{g.x} * 4), acc);
    ++i;
  }
  single_codes8(taps, pieces, out);
}

namespace {

// The working values of 16 bytes, as the AVX2 version decodes eight: c / 255 rounded once.
inline __m512 decode16(__m128i bytes) {
  const __m512 top = _mm512_set1_ps(255.0f), inv = _mm512_set1_ps(1.0f / 255.0f);
  const __m512 c = _mm512_cvtepi32_ps(_mm512_cvtepu8_epi32(bytes));
  const __m512 q0 = _mm512_mul_ps(c, inv);
  return _mm512_fmadd_ps(_mm512_fnmadd_ps(q0, top, c), inv, q0);
}

}  // namespace

void opaque_codes8_avx512(const std::uint8_t* const* rows, const float* wy, std::size_t ty,
                          const std::int32_t* from, const std::int32_t* x, const float* xw,
                          const std::uint32_t* at, std::size_t n, std::uint8_t* out) {
  // Two pixels a, b at once, each value taking the operations of the AVX2 version in its order:
  // a row's four source pixels of each as quarters [a0 b0 a1 b1] and [a2 b2 a3 b3], their
  // products with the weights added from +0 tap by tap in the halves [a b].
  std::size_t l = 0;
  for (; l + 2 <= n; l += 2) {
    const float* wa = xw + static_cast<std::size_t>(x[l]) * 4;
    const float* wb = xw + static_cast<std::size_t>(x[l + 1]) * 4;
    const __m512 w_lo = _mm512_setr_ps(wa[0], wa[0], wa[0], wa[0], wb[0], wb[0], wb[0], wb[0],
                                       wa[1], wa[1], wa[1], wa[1], wb[1], wb[1], wb[1], wb[1]);
    const __m512 w_hi = _mm512_setr_ps(wa[2], wa[2], wa[2], wa[2], wb[2], wb[2], wb[2], wb[2],
                                       wa[3], wa[3], wa[3], wa[3], wb[3], wb[3], wb[3], wb[3]);
    __m256 v = _mm256_setzero_ps();
    for (std::size_t t = 0; t < ty; ++t) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[t] + from[l]));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[t] + from[l + 1]));
      const __m512 p_lo = _mm512_mul_ps(w_lo, decode16(_mm_unpacklo_epi32(a, b)));
      const __m512 p_hi = _mm512_mul_ps(w_hi, decode16(_mm_unpackhi_epi32(a, b)));
      __m256 h = _mm256_add_ps(_mm256_setzero_ps(), _mm512_castps512_ps256(p_lo));
      h = _mm256_add_ps(h, _mm256_castpd_ps(_mm512_extractf64x4_pd(_mm512_castps_pd(p_lo), 1)));
      h = _mm256_add_ps(h, _mm512_castps512_ps256(p_hi));
      h = _mm256_add_ps(h, _mm256_castpd_ps(_mm512_extractf64x4_pd(_mm512_castps_pd(p_hi), 1)));
      v = _mm256_add_ps(v, _mm256_mul_ps(_mm256_set1_ps(wy[t]), h));
    }
    const __m256 clamped = _mm256_min_ps(_mm256_max_ps(v, _mm256_setzero_ps()), _mm256_set1_ps(1.0f));
    const __m256i codes = _mm256_cvttps_epi32(
        _mm256_add_ps(_mm256_mul_ps(clamped, _mm256_set1_ps(255.0f)), _mm256_set1_ps(0.5f)));
    const __m128i bytes = _mm512_cvtepi32_epi8(_mm512_castsi256_si512(codes));
    const auto two = static_cast<std::uint64_t>(_mm_cvtsi128_si64(bytes));
    const auto first = static_cast<std::uint32_t>(two), second = static_cast<std::uint32_t>(two >> 32);
    std::memcpy(out + at[l], &first, 4);
    std::memcpy(out + at[l + 1], &second, 4);
  }
  if (l < n) opaque_codes8_avx2(rows, wy, ty, from + l, x + l, xw, at + l, n - l, out);
}

namespace {

// `kHalving`: the weights are 1, 3, 3 and 1 (bilinear halving's), whose sum is taken as the two
// outer rows plus three times the two inner ones by additions and a shift: the same whole
// numbers (all below 2^15) as the products.
template <std::size_t kTaps, bool kHalving = false>
std::size_t sum_codes8(const std::uint16_t* const* rows, const std::uint8_t* w, std::size_t taps,
                       std::size_t n, std::uint8_t* out, std::uint32_t* flagged) {
  if constexpr (kTaps != 0) taps = kTaps;
  const __m512i opaque = _mm512_set1_epi16(64 * 255), low = _mm512_set1_epi16(63),
                tie = _mm512_set1_epi16(32);
  const __m512i order = _mm512_setr_epi64(0, 2, 4, 6, 1, 3, 5, 7);
  constexpr __mmask32 kAlphaLanes = 0x88888888u;
  const __m512i pixel_steps = _mm512_setr_epi32(0, 16, 32, 48, 64, 80, 96, 112, 128, 144, 160,
                                                176, 192, 208, 224, 240);
  std::size_t count = 0;
  for (std::size_t i = 0; i < n; i += 16) {
    __m512i a = _mm512_setzero_si512(), b = _mm512_setzero_si512();
    if constexpr (kHalving) {
      const auto halved = [&](std::size_t at) {
        const auto row = [&](std::size_t t) { return _mm512_loadu_si512(rows[t] + i * 4 + at); };
        const __m512i inner = _mm512_add_epi16(row(1), row(2));
        return _mm512_add_epi16(_mm512_add_epi16(row(0), row(3)),
                                _mm512_add_epi16(inner, _mm512_slli_epi16(inner, 1)));
      };
      a = halved(0);
      b = halved(32);
    } else {
#pragma GCC unroll 4
      for (std::size_t t = 0; t < taps; ++t) {
        const __m512i k = _mm512_set1_epi16(static_cast<short>(w[t]));
        const std::uint16_t* r = rows[t] + i * 4;
        a = _mm512_add_epi16(a, _mm512_mullo_epi16(k, _mm512_loadu_si512(r)));
        b = _mm512_add_epi16(b, _mm512_mullo_epi16(k, _mm512_loadu_si512(r + 32)));
      }
    }
    const __m512i codes = _mm512_permutexvar_epi64(
        order, _mm512_packus_epi16(_mm512_srli_epi16(_mm512_add_epi16(a, tie), 6),
                                   _mm512_srli_epi16(_mm512_add_epi16(b, tie), 6)));
    _mm512_storeu_si512(out + i * 4, codes);
    // One bit a value, four a pixel, as in the AVX2 version.
    const auto odd = [&](__m512i v) {
      return _mm512_cmpeq_epi16_mask(_mm512_and_si512(v, low), tie) |
             _mm512_mask_cmpneq_epi16_mask(kAlphaLanes, v, opaque);
    };
    std::uint64_t mask = std::uint64_t{odd(a)} | std::uint64_t{odd(b)} << 32;
    if (n - i < 16) mask &= (std::uint64_t{1} << (4 * (n - i))) - 1;
    // The block's open pixels listed without a branch a pixel: each pixel's four bits spread to
    // a byte (byte 2k the low half of the mask's byte k, byte 2k + 1 its high half), as x × 16
    // plus the bits, and those not all clear packed down in order, as `list_open` lists them.
    const __m128i m = _mm_cvtsi64_si128(static_cast<long long>(mask));
    const __m128i bits =
        _mm_and_si128(_mm_unpacklo_epi8(m, _mm_srli_epi16(m, 4)), _mm_set1_epi8(15));
    const __m512i nibbles = _mm512_cvtepu8_epi32(bits);
    const __mmask16 open = _mm512_test_epi32_mask(nibbles, nibbles);
    const __m512i listed = _mm512_add_epi32(
        _mm512_add_epi32(_mm512_set1_epi32(static_cast<int>(i * 16)), pixel_steps), nibbles);
    _mm512_storeu_si512(flagged + count, _mm512_maskz_compress_epi32(open, listed));
    count += static_cast<std::size_t>(__builtin_popcount(open));
  }
  return count;
}

}  // namespace

std::size_t sum_codes8_avx512(const std::uint16_t* const* rows, const std::uint8_t* w,
                              std::size_t taps, std::size_t n, std::uint8_t* out,
                              std::uint32_t* flagged) {
  if (taps == 4 && w[0] == 1 && w[1] == 3 && w[2] == 3 && w[3] == 1)
    return sum_codes8<4, true>(rows, w, taps, n, out, flagged);
  return with_tap_count(taps, [&](auto fixed) {
    return sum_codes8<decltype(fixed)::value>(rows, w, taps, n, out, flagged);
  });
}

}  // namespace corvanthel_algo::resample::detail
