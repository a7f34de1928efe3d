// Custom's code rows with AVX2 and FMA (this unit is compiled with -mavx2 -mfma): thirty-two
// samples a step where the base code takes one, each sample with the same operations in the same
// order. Fused multiply-adds serve the decoding alone, where they give the true quotient.
#include <immintrin.h>

#include "filters/custom_rows.hpp"

namespace corvanthel_algo::other2::detail {

namespace {

// clamp(v, 0, 1) × 255 + 0.5, truncated, as the sample coding does it; NaN gives 0 (max_ps
// returns its second operand for NaN).
inline __m256i quantise(__m256 v) {
  const __m256 c = _mm256_min_ps(_mm256_max_ps(v, _mm256_setzero_ps()), _mm256_set1_ps(1.0f));
  return _mm256_cvttps_epi32(
      _mm256_add_ps(_mm256_mul_ps(c, _mm256_set1_ps(255.0f)), _mm256_set1_ps(0.5f)));
}

// code / 255 correctly rounded: the product with the rounded reciprocal, corrected once by its
// exact remainder (checked against the true division for all 256 codes).
inline __m256 decode8(__m128i bytes8) {
  const __m256 c = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(bytes8));
  const __m256 r = _mm256_set1_ps(1.0f / 255.0f);
  const __m256 q = _mm256_mul_ps(c, r);
  const __m256 e = _mm256_fnmadd_ps(q, _mm256_set1_ps(255.0f), c);
  return _mm256_fmadd_ps(e, r, q);
}

// The last channel of each pixel (alpha), kept from `keep` when a row keeps it: blended into
// each step's 32 codes where a pixel has 1, 2 or 4 samples, otherwise put back after the steps.
struct KeptChannel {
  KeptChannel(const std::uint8_t* from, std::size_t channels)
      : keep(from),
        ch(channels),
        blend(from != nullptr && (channels == 1 || channels == 2 || channels == 4)),
        mask(channels == 4   ? _mm256_set1_epi32(std::int32_t(0xFF000000u))
             : channels == 2 ? _mm256_set1_epi16(std::int16_t(0xFF00))
                             : _mm256_set1_epi8(-1)) {}

  // Stores the 32 codes of samples [k, k + 32).
  void store(__m256i codes, std::size_t k, std::uint8_t* out) const {
    if (blend)
      codes = _mm256_blendv_epi8(codes,
                                 _mm256_loadu_si256(reinterpret_cast<const __m256i*>(keep + k)), mask);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k), codes);
  }

  // Puts the kept samples back among the first `k` where the steps could not blend them.
  void put_back(std::size_t k, std::uint8_t* out) const {
    if (keep && !blend)
      for (std::size_t i = ch - 1; i < k; i += ch) out[i] = keep[i];
  }

  const std::uint8_t* keep;
  std::size_t ch;
  bool blend;
  __m256i mask;
};

}  // namespace

void decode_codes_avx2(const std::uint8_t* codes, std::size_t n, float* out) {
  std::size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(codes + i));
    _mm256_storeu_ps(out + i, decode8(b));
    _mm256_storeu_ps(out + i + 8, decode8(_mm_srli_si128(b, 8)));
  }
  for (; i < n; ++i) out[i] = float(codes[i]) / 255.0f;
}

void custom_codes_row_avx2(const CodeRow& row, std::uint8_t* out) {
  const std::size_t taps = row.taps, n = row.n;
  __m256 w[kMaxTaps];
  for (std::size_t t = 0; t < taps; ++t) w[t] = _mm256_set1_ps(row.weight[t]);
  const bool divide = row.scale != 1.0f, offset = row.add != 0.0f;
  const __m256 s = _mm256_set1_ps(row.scale), a = _mm256_set1_ps(row.add);
  // Packing works within 128-bit halves; this puts the four groups of four back in order.
  const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  const KeptChannel kept(row.keep, row.channels);
  // Each step below does, for every sample, what `term` does.
  const auto term = [&](std::size_t t, __m256 acc, const float* p) {
    const __m256 x = _mm256_loadu_ps(p);
    switch (row.kind[t]) {
      case TapKind::One: return _mm256_add_ps(acc, x);
      case TapKind::MinusOne: return _mm256_sub_ps(acc, x);
      default: return _mm256_add_ps(acc, _mm256_mul_ps(w[t], x));
    }
  };
  const auto first = [&](const float* p) { return _mm256_mul_ps(w[0], _mm256_loadu_ps(p)); };
  const auto finish = [&](__m256 v) {
    if (divide) v = _mm256_div_ps(v, s);
    if (offset) v = _mm256_add_ps(a, v);
    return quantise(v);
  };
  std::size_t k = 0;
  for (; k + 32 <= n; k += 32) {
    const float* p = row.src[0] + k;
    __m256 v0 = first(p), v1 = first(p + 8), v2 = first(p + 16), v3 = first(p + 24);
    for (std::size_t t = 1; t < taps; ++t) {
      p = row.src[t] + k;
      v0 = term(t, v0, p);
      v1 = term(t, v1, p + 8);
      v2 = term(t, v2, p + 16);
      v3 = term(t, v3, p + 24);
    }
    const __m256i packed = _mm256_packus_epi16(_mm256_packs_epi32(finish(v0), finish(v1)),
                                               _mm256_packs_epi32(finish(v2), finish(v3)));
    kept.store(_mm256_permutevar8x32_epi32(packed, order), k, out);
  }
  kept.put_back(k, out);
  custom_codes_tail(row, k, out);
}

void custom_whole_row_avx2(const WholeRow& row, std::uint8_t* out) {
  const std::size_t taps = row.taps, n = row.n;
  __m256i w[kMaxTaps];
  for (std::size_t t = 0; t < taps; ++t) w[t] = _mm256_set1_epi16(row.weight[t]);
  const __m256i offset = _mm256_set1_epi16(row.offset);
  const KeptChannel kept(row.keep, row.channels);
  const auto load = [](const std::uint8_t* p) {
    return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
  };
  std::size_t k = 0;
  for (; k + 32 <= n; k += 32) {
    __m256i a = offset, b = offset;
    for (std::size_t t = 0; t < taps; ++t) {
      const std::uint8_t* p = row.src[t] + k;
      a = _mm256_add_epi16(a, _mm256_mullo_epi16(w[t], load(p)));
      b = _mm256_add_epi16(b, _mm256_mullo_epi16(w[t], load(p + 16)));
    }
    // Unsigned saturation is the clamp to 0..255; packing works within 128-bit halves.
    kept.store(_mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xD8), k, out);
  }
  kept.put_back(k, out);
  custom_whole_tail(row, k, out);
}

}  // namespace corvanthel_algo::other2::detail
