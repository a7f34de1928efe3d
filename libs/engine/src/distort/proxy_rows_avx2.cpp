// The registration proxy's steps with AVX2 (this unit is compiled with -mavx2): eight pixels or
// four cells in the lanes, each lane doing the base code's operations in the same order in the
// same precision, without fused multiply-adds, so that both give the same bits.
#pragma GCC diagnostic ignored "-Wpsabi"

#include <immintrin.h>

#include <cstring>

#include "distort/proxy_rows.hpp"

namespace corvanthel_engine::photo_cmds::detail {

namespace {

// The eight pixels from `px` as 32-bit words, sample k in byte k of its word (samples past the
// pixel's own are garbage). Three-byte pixels read one byte past the eighth pixel.
template <std::size_t Samples>
__m256i words(const std::uint8_t* px) {
  if constexpr (Samples == 4) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(px));
  } else if constexpr (Samples == 3) {
    const __m256i at = _mm256_setr_epi32(0, 3, 6, 9, 12, 15, 18, 21);
    return _mm256_mask_i32gather_epi32(_mm256_setzero_si256(), reinterpret_cast<const int*>(px), at,
                                       _mm256_set1_epi32(-1), 1);
  } else if constexpr (Samples == 2) {
    return _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(px)));
  } else {
    std::uint64_t eight;
    std::memcpy(&eight, px, 8);
    return _mm256_cvtepu8_epi32(_mm_cvtsi64_si128(static_cast<long long>(eight)));
  }
}

// code / 255 in float, correctly rounded as the base code's division.
__m256 values(__m256i codes) {
  return _mm256_div_ps(_mm256_cvtepi32_ps(codes), _mm256_set1_ps(255.0f));
}

__m256d low(__m256 v) { return _mm256_cvtps_pd(_mm256_castps256_ps128(v)); }
__m256d high(__m256 v) { return _mm256_cvtps_pd(_mm256_extractf128_ps(v, 1)); }

template <std::size_t Samples, bool Alpha>
std::size_t weigh_lanes(const std::uint8_t* pixels, std::size_t n, double* weighted,
                        float* opacity) {
  constexpr bool kRgb = Samples >= 3;
  const __m256i byte = _mm256_set1_epi32(0xff);
  const __m256d w0 = _mm256_set1_pd(kLumaWeights[0]);
  const __m256d w1 = _mm256_set1_pd(kLumaWeights[1]);
  const __m256d w2 = _mm256_set1_pd(kLumaWeights[2]);
  // Three-byte pixels read a byte past the eight: a ninth pixel must follow.
  constexpr std::size_t kReach = Samples == 3 ? 9 : 8;
  std::size_t i = 0;
  for (; i + kReach <= n; i += 8) {
    const __m256i wv = words<Samples>(pixels + i * Samples);
    const __m256 first = values(_mm256_and_si256(wv, byte));
    __m256 a = _mm256_set1_ps(1.0f);
    if constexpr (Alpha)
      a = values(_mm256_and_si256(_mm256_srli_epi32(wv, 8 * (Samples - 1)), byte));
    __m256d lum[2];
    if constexpr (kRgb) {
      const __m256 g = values(_mm256_and_si256(_mm256_srli_epi32(wv, 8), byte));
      const __m256 b = values(_mm256_and_si256(_mm256_srli_epi32(wv, 16), byte));
      lum[0] =
          _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(w0, low(first)), _mm256_mul_pd(w1, low(g))),
                        _mm256_mul_pd(w2, low(b)));
      lum[1] =
          _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(w0, high(first)), _mm256_mul_pd(w1, high(g))),
                        _mm256_mul_pd(w2, high(b)));
    } else {
      const __m256d lo = low(first), hi = high(first);
      lum[0] = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(w0, lo), _mm256_mul_pd(w1, lo)),
                             _mm256_mul_pd(w2, lo));
      lum[1] = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(w0, hi), _mm256_mul_pd(w1, hi)),
                             _mm256_mul_pd(w2, hi));
    }
    _mm256_storeu_pd(weighted + i, _mm256_mul_pd(low(a), lum[0]));
    _mm256_storeu_pd(weighted + i + 4, _mm256_mul_pd(high(a), lum[1]));
    _mm256_storeu_ps(opacity + i, a);
  }
  return i;
}

template <std::size_t Samples, bool Alpha>
void weigh(const ByteRun& run, double* weighted, float* opacity) {
  const std::size_t done = weigh_lanes<Samples, Alpha>(run.pixels, run.n, weighted, opacity);
  if (done == run.n) return;
  ByteRun rest = run;
  rest.pixels += done * Samples;
  rest.n -= done;
  weigh_bytes_base(rest, weighted + done, opacity + done);
}

}  // namespace

void weigh_bytes_avx2(const ByteRun& run, double* weighted, float* opacity) {
  switch (run.samples) {
    case 1: return weigh<1, false>(run, weighted, opacity);
    case 2:
      return run.alpha ? weigh<2, true>(run, weighted, opacity)
                       : weigh_bytes_base(run, weighted, opacity);
    case 3: return weigh<3, false>(run, weighted, opacity);
    default:
      return run.alpha ? weigh<4, true>(run, weighted, opacity)
                       : weigh_bytes_base(run, weighted, opacity);
  }
}

void add_cells_avx2(const CellRow& row) {
  const std::size_t f = row.f;
  // Four cells in the lanes, their pixels at one offset gathered f apart; indices stay in 32
  // bits for cells up to 2^29 pixels wide, wider ones take the base code.
  std::size_t c = 0;
  if (f == 4) {
    // Four cells of four pixels: sixteen values loaded in a row and transposed, so that the
    // lanes add their cells' pixels in order without gathering.
    for (; c + 4 <= row.cells; c += 4) {
      const double* wp = row.weighted + c * 4;
      const float* op = row.opacity + c * 4;
      const __m256d w0 = _mm256_loadu_pd(wp), w1 = _mm256_loadu_pd(wp + 4);
      const __m256d w2 = _mm256_loadu_pd(wp + 8), w3 = _mm256_loadu_pd(wp + 12);
      const __m256d t0 = _mm256_unpacklo_pd(w0, w1), t1 = _mm256_unpackhi_pd(w0, w1);
      const __m256d t2 = _mm256_unpacklo_pd(w2, w3), t3 = _mm256_unpackhi_pd(w2, w3);
      __m256d lum = _mm256_loadu_pd(row.lum + c);
      lum = _mm256_add_pd(lum, _mm256_permute2f128_pd(t0, t2, 0x20));
      lum = _mm256_add_pd(lum, _mm256_permute2f128_pd(t1, t3, 0x20));
      lum = _mm256_add_pd(lum, _mm256_permute2f128_pd(t0, t2, 0x31));
      lum = _mm256_add_pd(lum, _mm256_permute2f128_pd(t1, t3, 0x31));
      _mm256_storeu_pd(row.lum + c, lum);
      __m128 o0 = _mm_loadu_ps(op), o1 = _mm_loadu_ps(op + 4);
      __m128 o2 = _mm_loadu_ps(op + 8), o3 = _mm_loadu_ps(op + 12);
      _MM_TRANSPOSE4_PS(o0, o1, o2, o3);
      __m256d alpha = _mm256_loadu_pd(row.alpha + c);
      alpha = _mm256_add_pd(alpha, _mm256_cvtps_pd(o0));
      alpha = _mm256_add_pd(alpha, _mm256_cvtps_pd(o1));
      alpha = _mm256_add_pd(alpha, _mm256_cvtps_pd(o2));
      alpha = _mm256_add_pd(alpha, _mm256_cvtps_pd(o3));
      _mm256_storeu_pd(row.alpha + c, alpha);
    }
  } else if (f <= (std::size_t{1} << 29)) {
    const int step = static_cast<int>(f);
    const __m256i at = _mm256_setr_epi32(0, step, 2 * step, 3 * step, 0, 0, 0, 0);
    const __m128i at4 = _mm256_castsi256_si128(at);
    // Gathers with every lane enabled into zeros (the unmasked forms leave their source unset).
    const __m256d zero_d = _mm256_setzero_pd(), all_d = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
    const __m128 zero_s = _mm_setzero_ps(), all_s = _mm_castsi128_ps(_mm_set1_epi32(-1));
    for (; c + 4 <= row.cells; c += 4) {
      __m256d lum = _mm256_loadu_pd(row.lum + c), alpha = _mm256_loadu_pd(row.alpha + c);
      const double* wp = row.weighted + c * f;
      const float* op = row.opacity + c * f;
      for (std::size_t j = 0; j < f; ++j) {
        lum = _mm256_add_pd(lum, _mm256_mask_i32gather_pd(zero_d, wp + j, at4, all_d, 8));
        alpha = _mm256_add_pd(
            alpha, _mm256_cvtps_pd(_mm_mask_i32gather_ps(zero_s, op + j, at4, all_s, 4)));
      }
      _mm256_storeu_pd(row.lum + c, lum);
      _mm256_storeu_pd(row.alpha + c, alpha);
    }
  }
  if (c == row.cells) return;
  CellRow rest = row;
  rest.weighted += c * f;
  rest.opacity += c * f;
  rest.cells -= c;
  rest.lum += c;
  rest.alpha += c;
  add_cells_base(rest);
}

}  // namespace corvanthel_engine::photo_cmds::detail
