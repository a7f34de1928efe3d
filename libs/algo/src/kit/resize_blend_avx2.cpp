// The AVX2 loops of the blended 8-bit resize: two destination pixels a register, summed from
// their codes with fused multiply-adds; the codes of eight pixels packed and stored at once.
#include <immintrin.h>

#include <cstring>

#include "kit/resize_blend.hpp"

namespace corvanthel_algo::resample::detail {

namespace {

// The byte shuffles that take a step's two destination pixels' source pixels, as whole numbers of
// four bytes, from four source pixels loaded into both halves of a register, for each reach of
// the second pixel: its first source pixels (the first's in the low half, the second's in the
// high half), then their next ones.
struct Spreads {
  alignas(32) std::int8_t first[3][32], second[3][32];
};

constexpr Spreads kSpreads = [] {
  Spreads s{};
  for (int reach = 0; reach < 3; ++reach)
    for (int half = 0; half < 2; ++half)
      for (int c = 0; c < 4; ++c)
        for (int b = 0; b < 4; ++b) {
          const int at = half * 16 + c * 4 + b, pixel = half * reach;
          s.first[reach][at] = static_cast<std::int8_t>(b == 0 ? pixel * 4 + c : -128);
          s.second[reach][at] = static_cast<std::int8_t>(b == 0 ? pixel * 4 + 4 + c : -128);
        }
  return s;
}();

}  // namespace

void blend_horizontal_avx2(const BlendTaps& taps, const std::uint8_t* row, float* out) {
  // The alpha lanes start from −510, so that two opaque codes sum to zero.
  const __m256 start = _mm256_setr_ps(0.0f, 0.0f, 0.0f, -510.0f, 0.0f, 0.0f, 0.0f, -510.0f);
  const std::size_t steps = taps.reach.size();
  const std::uint32_t* from = taps.from.data();
  const std::uint8_t* reach = taps.reach.data();
  const float* w = taps.weights.data();
  for (std::size_t s = 0; s < steps; ++s, from += 2, w += 16, out += 8) {
    const __m256i four = _mm256_broadcastsi128_si256(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + from[0])));
    const std::size_t r = reach[s];
    const __m256 first = _mm256_cvtepi32_ps(_mm256_shuffle_epi8(
        four, _mm256_load_si256(reinterpret_cast<const __m256i*>(kSpreads.first[r]))));
    const __m256 second = _mm256_cvtepi32_ps(_mm256_shuffle_epi8(
        four, _mm256_load_si256(reinterpret_cast<const __m256i*>(kSpreads.second[r]))));
    const __m256 sum = _mm256_fmadd_ps(_mm256_loadu_ps(w + 8), second,
                                       _mm256_fmadd_ps(_mm256_loadu_ps(w), first, start));
    _mm256_storeu_ps(out, sum);
  }
}

namespace {

// The margin, in 4096ths of a code, that a colour's sum keeps from a rounding boundary for its
// code to be the float passes' one. The sum lies within 0.25 of 255 times the exact filtered
// value (four roundings at most), its rounding to a whole 4096th within 0.5 more, and the float
// passes' encoded value within 1.5 (at most nine roundings of each product, eight of the alpha
// sum that divides it, and a weight sum at most 2^-23 from one on each axis, then the scaling by
// 255 and the half added): 2.25 in all, below this.
constexpr int kMargin = 4;

// The sums' constants: a colour's 4096ths plus half a code and the margin (added in the first
// product's rounding, which the margin allows for), whose code is the whole codes of that, kept
// where the 4096ths left over are at least twice the margin; an alpha lane kept where its sum is
// zero.
struct BlendConstants {
  static constexpr float kAdd = 2048 + kMargin;
  __m256 add = _mm256_setr_ps(kAdd, kAdd, kAdd, 0.0f, kAdd, kAdd, kAdd, 0.0f);
  __m256i rest = _mm256_setr_epi32(4095, 4095, 4095, -1, 4095, 4095, 4095, -1);
  __m256i above = _mm256_setr_epi32(2 * kMargin - 1, 2 * kMargin - 1, 2 * kMargin - 1, -1,
                                    2 * kMargin - 1, 2 * kMargin - 1, 2 * kMargin - 1, -1);
};

// The 4096ths of the two pixels at `px` of the sums' rows, the margin added.
template <std::size_t kTaps>
__m256i sum_of(const float* const* rows, const __m256* wt, const __m256 add, std::size_t px) {
  __m256 acc = _mm256_fmadd_ps(wt[0], _mm256_loadu_ps(rows[0] + px * 4), add);
  if constexpr (kTaps == 2) acc = _mm256_fmadd_ps(wt[1], _mm256_loadu_ps(rows[1] + px * 4), acc);
  return _mm256_cvtps_epi32(acc);
}

// The lanes kept of the eight pixels from `i`, one bit a lane: taken again from the sums, for the
// few blocks that leave some open.
template <std::size_t kTaps>
[[gnu::noinline]] std::uint32_t kept_lanes(const float* const* rows, const __m256* wt,
                                           const BlendConstants& k, std::size_t i) {
  std::uint32_t kept = 0;
  for (std::size_t r = 0; r < 4; ++r) {
    const __m256i q = sum_of<kTaps>(rows, wt, k.add, i + 2 * r);
    const __m256i keep = _mm256_cmpgt_epi32(_mm256_and_si256(q, k.rest), k.above);
    kept |= static_cast<std::uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(keep))) << (8 * r);
  }
  return kept;
}

template <std::size_t kTaps>
std::size_t blend_codes(const float* const* rows, const float* w, std::size_t n, std::uint8_t* out,
                        std::uint32_t* flagged) {
  // Each row's weight times 4096 in the colour lanes (a whole 4096th of a code a unit), and 4096
  // in the alpha lanes, whose sums are then zero or at most −4096.
  __m256 wt[kTaps];
  for (std::size_t t = 0; t < kTaps; ++t) {
    const float c = w[t] * 4096.0f;
    wt[t] = _mm256_setr_ps(c, c, c, 4096.0f, c, c, c, 4096.0f);
  }
  const BlendConstants k;
  constexpr short kAbove = 2 * kMargin - 1;
  const __m256i above16 =
      _mm256_setr_epi16(kAbove, kAbove, kAbove, -1, kAbove, kAbove, kAbove, -1, kAbove, kAbove,
                        kAbove, -1, kAbove, kAbove, kAbove, -1);
  const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  const __m256i opaque = _mm256_set1_epi32(static_cast<int>(0xff000000u));
  std::size_t count = 0;
  for (std::size_t i = 0; i < n; i += 8) {
    __m256i codes[4], rests[4];
#pragma GCC unroll 4
    for (std::size_t r = 0; r < 4; ++r) {
      const __m256i q = sum_of<kTaps>(rows, wt, k.add, i + 2 * r);
      rests[r] = _mm256_and_si256(q, k.rest);
      codes[r] = _mm256_srai_epi32(q, 12);
    }
    // The 4096ths left over (at most 4095) and the alpha sums (at most zero, saturated at
    // −32768) compared as 16-bit lanes, whose alpha lanes lie at the same places.
    const __m256i all = _mm256_and_si256(
        _mm256_cmpgt_epi16(_mm256_packs_epi32(rests[0], rests[1]), above16),
        _mm256_cmpgt_epi16(_mm256_packs_epi32(rests[2], rests[3]), above16));
    const __m256i bytes = _mm256_packus_epi16(_mm256_packs_epi32(codes[0], codes[1]),
                                              _mm256_packs_epi32(codes[2], codes[3]));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i * 4),
                        _mm256_or_si256(_mm256_permutevar8x32_epi32(bytes, order), opaque));
    if (_mm256_testc_si256(all, _mm256_set1_epi32(-1)) && n - i >= 8) continue;
    std::uint32_t open = ~kept_lanes<kTaps>(rows, wt, k, i);
    if (n - i < 8) open &= (std::uint32_t{1} << (4 * (n - i))) - 1;
    while (open != 0) {
      const auto p = static_cast<std::uint32_t>(__builtin_ctz(open)) / 4;
      flagged[count++] = static_cast<std::uint32_t>(i) + p;
      open &= ~(std::uint32_t{15} << (4 * p));
    }
  }
  return count;
}

}  // namespace

std::size_t blend_codes_avx2(const float* const* rows, const float* w, std::size_t taps,
                             std::size_t n, std::uint8_t* out, std::uint32_t* flagged) {
  return taps == 2 ? blend_codes<2>(rows, w, n, out, flagged)
                   : blend_codes<1>(rows, w, n, out, flagged);
}

void blend_pass_codes_avx2(const BlendTaps& taps, const std::uint32_t* pixels, std::size_t n,
                           const std::uint8_t* const* rows, const float* wy, std::size_t ty,
                           std::uint8_t* out) {
  const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
  const __m128 code = _mm_set1_ps(255.0f), half = _mm_set1_ps(0.5f);
  // A source pixel's working values, premultiplied: each code divided by 255, the colours then
  // times alpha.
  const auto working = [&](const std::uint8_t* p) {
    std::int32_t bytes = 0;
    std::memcpy(&bytes, p, 4);
    const __m128 v = _mm_div_ps(_mm_cvtepi32_ps(_mm_cvtepu8_epi32(_mm_cvtsi32_si128(bytes))), code);
    return _mm_mul_ps(v, _mm_blend_ps(_mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 3, 3, 3)), one, 8));
  };
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint32_t x = pixels[i];
    const std::size_t from = taps.from[x];
    const float* w = taps.weights.data() + std::size_t{x / 2} * 16 + std::size_t{x % 2} * 4;
    const __m128 w0 = _mm_set1_ps(w[0]), w1 = _mm_set1_ps(w[8]);
    __m128 v = zero;
    for (std::size_t t = 0; t < ty; ++t) {
      const std::uint8_t* p = rows[t] + from;
      const __m128 h = _mm_add_ps(_mm_mul_ps(w0, working(p)), _mm_mul_ps(w1, working(p + 4)));
      const __m128 product = _mm_mul_ps(_mm_set1_ps(wy[t]), h);
      v = t == 0 ? product : _mm_add_ps(v, product);
    }
    // Alpha clamped to [0, 1]; the colours divided by it, or 0 where it is at most 1e-7.
    const __m128 a =
        _mm_min_ps(_mm_max_ps(_mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 3, 3, 3)), zero), one);
    __m128 q = _mm_blend_ps(_mm_div_ps(v, a), a, 8);
    if (!(_mm_cvtss_f32(a) > 1e-7f)) q = _mm_blend_ps(zero, a, 8);
    // Encoded: clamped, times 255, plus a half, truncated, at most 255.
    const __m128i c = _mm_min_epi32(
        _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(_mm_min_ps(_mm_max_ps(q, zero), one), code), half)),
        _mm_set1_epi32(255));
    const std::int32_t packed = _mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(c, c), c));
    std::memcpy(out + std::size_t{x} * 4, &packed, 4);
  }
}

}  // namespace corvanthel_algo::resample::detail
