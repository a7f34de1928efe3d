// The row pass of a single box pass over rows of 8-bit pixels of three samples, decoded on the way
// in, four rows a vector with AVX-512 (this unit is compiled with -mavx512f, -mavx512bw,
// -mavx512vl and -mavx512vbmi and without contraction, so that no product and sum are fused
// other than where written).
//
// Why the bits are those of decoding the rows to floats and moving each row's running sums
// pixel by pixel (`box_run4` over pixels of three samples): lane 4k + s of a vector holds
// sample s of row k, the fourth lane of each row a zero never stored. Every lane starts its sum
// from 0, adds the first window's elements in order, and then per output stores the sum times
// 1 ÷ b and adds (entering − leaving), the same float operations in the same order as the row
// alone, each rounded on its own; rows never meet in a lane. The elements before and after the
// rows are their first and last pixels, as the padded rows of the float road. A pixel is decoded
// where it enters a window and again where it leaves, the same value both times, instead of
// being kept. The decoded value of code v is v ÷ 255 rounded once: the
// product with the rounded reciprocal, corrected once by its fused remainder, which for every
// code 0 .. 255 is the correctly rounded quotient a true division gives (the surface's decoding
// uses the same correction, and the tests compare every code).
// GCC 12 takes the undefined vectors that many AVX-512 intrinsics start from for uninitialised
// values.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include <immintrin.h>

#include <algorithm>
#include <array>

#include "filters/blur_rows.hpp"

namespace corvanthel_algo::blur::detail {

namespace {

// Pixels a block decodes from one 16-byte load of each row.
constexpr std::size_t kBlock = 5;

// Where the bytes of pixel `k` of a block land: byte 0 of lane 4r + s takes byte 16r + 3k + s of
// the four rows' loads side by side; the other bytes, and the fourth lane of each row, are zero.
struct Gather {
  __m512i index[kBlock];
  __mmask64 keep = 0;
  Gather() {
    for (std::size_t k = 0; k < kBlock; ++k) {
      alignas(64) std::array<std::uint8_t, 64> at{};
      for (std::size_t r = 0; r < 4; ++r)
        for (std::size_t s = 0; s < 3; ++s) at[16 * r + 4 * s] = std::uint8_t(16 * r + 3 * k + s);
      index[k] = _mm512_load_si512(at.data());
    }
    for (std::size_t r = 0; r < 4; ++r)
      for (std::size_t s = 0; s < 3; ++s) keep |= __mmask64(1) << (16 * r + 4 * s);
  }
};

// v ÷ 255 for the codes v of each lane, correctly rounded.
inline __m512 decode(__m512i codes) {
  const __m512 d = _mm512_set1_ps(255.0f), inv = _mm512_set1_ps(1.0f / 255.0f);
  const __m512 v = _mm512_cvtepi32_ps(codes);
  const __m512 q = _mm512_mul_ps(v, inv);
  return _mm512_fmadd_ps(_mm512_fnmadd_ps(q, d, v), inv, q);
}

}  // namespace

void decode_codes_avx512(const std::uint8_t* p, std::size_t n, float* out) {
  std::size_t i = 0;
  for (; i + 16 <= n; i += 16)
    _mm512_storeu_ps(
        out + i,
        decode(_mm512_cvtepu8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)))));
  if (i < n) {
    const auto lanes = __mmask16((1u << (n - i)) - 1);
    _mm512_mask_storeu_ps(out + i, lanes,
                          decode(_mm512_cvtepu8_epi32(_mm_maskz_loadu_epi8(lanes, p + i))));
  }
}

bool opaque_codes4_avx512(const std::uint8_t* p, std::size_t n) {
  const __m512i full = _mm512_set1_epi8(char(0xff));
  constexpr __mmask64 kAlphaBytes = 0x8888888888888888ull;
  std::size_t i = 0;
  __mmask64 other = 0;
  for (; i + 16 <= n; i += 16)
    other |= _mm512_mask_cmpneq_epu8_mask(kAlphaBytes, _mm512_loadu_si512(p + 4 * i), full);
  if (i < n) {
    const __mmask64 lanes = (__mmask64(1) << (4 * (n - i))) - 1;
    other |= _mm512_mask_cmpneq_epu8_mask(kAlphaBytes & lanes,
                                          _mm512_maskz_loadu_epi8(lanes, p + 4 * i), full);
  }
  return other == 0;
}

void decode_colours4_avx512(const std::uint8_t* p, std::size_t n, float* out) {
  // Byte 3k + s of the packed colours takes byte 4k + s of sixteen pixels.
  static const __m512i pack = [] {
    alignas(64) std::array<std::uint8_t, 64> at{};
    for (std::size_t k = 0; k < 16; ++k)
      for (std::size_t s = 0; s < 3; ++s) at[3 * k + s] = std::uint8_t(4 * k + s);
    return _mm512_load_si512(at.data());
  }();
  const auto part = [](__m512i packed, std::size_t j) {
    const __m128i bytes = j == 0   ? _mm512_castsi512_si128(packed)
                          : j == 1 ? _mm512_extracti32x4_epi32(packed, 1)
                                   : _mm512_extracti32x4_epi32(packed, 2);
    return decode(_mm512_cvtepu8_epi32(bytes));
  };
  std::size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m512i packed = _mm512_permutexvar_epi8(pack, _mm512_loadu_si512(p + 4 * i));
    for (std::size_t j = 0; j < 3; ++j) _mm512_storeu_ps(out + 3 * i + 16 * j, part(packed, j));
  }
  if (i < n) {
    const std::size_t values = 3 * (n - i);
    const __mmask64 lanes = (__mmask64(1) << (4 * (n - i))) - 1;
    const __m512i packed = _mm512_permutexvar_epi8(pack, _mm512_maskz_loadu_epi8(lanes, p + 4 * i));
    for (std::size_t j = 0; 16 * j < values; ++j) {
      const std::size_t left = std::min<std::size_t>(16, values - 16 * j);
      _mm512_mask_storeu_ps(out + 3 * i + 16 * j, __mmask16((1u << left) - 1), part(packed, j));
    }
  }
}

void box_codes3_avx512(const std::uint8_t* const* rows, std::size_t w, std::size_t left,
                       std::size_t right, float* const* dst, std::size_t m, std::size_t radius,
                       const std::uint8_t* const* later, std::size_t lines) {
  static const Gather gather;
  const std::size_t n = w + left + right;
  const std::size_t b = 2 * radius + 1;
  const __m512 inv = _mm512_set1_ps(1.0f / float(b));
  const std::uint8_t* const r0 = rows[0];
  const std::uint8_t* const r1 = rows[1];
  const std::uint8_t* const r2 = rows[2];
  const std::uint8_t* const r3 = rows[3];
  const __mmask64 keep = gather.keep;
  // Sixteen bytes of each row from pixel p on, the rows side by side.
  const auto bytes = [r0, r1, r2, r3](std::size_t p) {
    const auto row = [p](const std::uint8_t* r) {
      return _mm_loadu_si128(reinterpret_cast<const __m128i*>(r + 3 * p));
    };
    return _mm512_inserti64x4(_mm512_castsi256_si512(_mm256_set_m128i(row(r1), row(r0))),
                              _mm256_set_m128i(row(r3), row(r2)), 1);
  };
  // Pixel k of the block `all` holds, decoded.
  const auto pixel = [&](const __m512i& all, std::size_t k) {
    return decode(_mm512_maskz_permutexvar_epi8(keep, gather.index[k], all));
  };
  // Element e of the padded rows: the ends repeat the first and the last pixel.
  const auto element = [&](std::size_t e) {
    const std::size_t p = e < left ? 0 : std::min(e - left, w - 1);
    return pixel(bytes(p), 0);
  };
  __m512 acc = _mm512_setzero_ps();
  for (std::size_t e = 0; e < std::min(b, n); ++e) acc = _mm512_add_ps(acc, element(e));
  float* const d0 = dst[0];
  float* const d1 = dst[1];
  float* const d2 = dst[2];
  float* const d3 = dst[3];
  // Four samples a row, the fourth made good by the next pixel's store; the last pixel three.
  const auto store = [&](std::size_t j, __m512 out) {
    _mm_storeu_ps(d0 + 3 * j, _mm512_castps512_ps128(out));
    _mm_storeu_ps(d1 + 3 * j, _mm512_extractf32x4_ps(out, 1));
    _mm_storeu_ps(d2 + 3 * j, _mm512_extractf32x4_ps(out, 2));
    _mm_storeu_ps(d3 + 3 * j, _mm512_extractf32x4_ps(out, 3));
  };
  // One output and the sums moved on, the elements asked one by one where they may be pads.
  const auto step = [&](std::size_t j) {
    const __m512 out = _mm512_mul_ps(acc, inv);
    if (j + 1 < m) {
      store(j, out);
    } else {
      _mm_mask_storeu_ps(d0 + 3 * j, 0x7, _mm512_castps512_ps128(out));
      _mm_mask_storeu_ps(d1 + 3 * j, 0x7, _mm512_extractf32x4_ps(out, 1));
      _mm_mask_storeu_ps(d2 + 3 * j, 0x7, _mm512_extractf32x4_ps(out, 2));
      _mm_mask_storeu_ps(d3 + 3 * j, 0x7, _mm512_extractf32x4_ps(out, 3));
    }
    if (j + b < n) acc = _mm512_add_ps(acc, _mm512_sub_ps(element(j + b), element(j)));
  };
  // The outputs whose entering and leaving elements are both pixels of the rows (and that are
  // not the last) go a block at a time, each block's pixels from one load of each row.
  const std::size_t first = std::min(left, m);
  const std::size_t inner = std::max(first, std::min(m - 1, left + w - std::min(left + w, b)));
  std::size_t j = 0;
  for (; j < first; ++j) step(j);
  std::size_t asked = 0;
  for (; j + kBlock <= inner; j += kBlock) {
    if (asked < lines) _mm_prefetch(reinterpret_cast<const char*>(later[asked++]), _MM_HINT_T1);
    const __m512i leaving = bytes(j - left), entering = bytes(j + b - left);
    for (std::size_t k = 0; k < kBlock; ++k) {
      store(j + k, _mm512_mul_ps(acc, inv));
      acc = _mm512_add_ps(acc, _mm512_sub_ps(pixel(entering, k), pixel(leaving, k)));
    }
  }
  for (; j < m; ++j) step(j);
}

}  // namespace corvanthel_algo::blur::detail
