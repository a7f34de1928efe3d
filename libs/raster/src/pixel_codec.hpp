// Inner loops of sample encoding and decoding, chosen by sample type at compile time.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "corvanthel_color/pixel_format.hpp"
#include "corvanthel_raster/pixel.hpp"
#include "simd/kernels.hpp"

namespace corvanthel_raster::detail {

template <SampleType S>
inline float load_sample(const std::uint8_t* p) {
  if constexpr (S == SampleType::U8) {
    return corvanthel_color::decode_u8(p[0]);
  } else if constexpr (S == SampleType::U16) {
    return corvanthel_color::decode_u16(static_cast<std::uint16_t>(p[0] | (p[1] << 8)));
  } else {
    const std::uint32_t bits = std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) |
                               (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
    return std::bit_cast<float>(bits);
  }
}

template <SampleType S>
inline void store_sample(std::uint8_t* p, float v) {
  if constexpr (S == SampleType::U8) {
    p[0] = corvanthel_color::encode_u8(v);
  } else if constexpr (S == SampleType::U16) {
    const std::uint16_t u = corvanthel_color::encode_u16(v);
    p[0] = static_cast<std::uint8_t>(u);
    p[1] = static_cast<std::uint8_t>(u >> 8);
  } else {
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(v);
    p[0] = static_cast<std::uint8_t>(bits);
    p[1] = static_cast<std::uint8_t>(bits >> 8);
    p[2] = static_cast<std::uint8_t>(bits >> 16);
    p[3] = static_cast<std::uint8_t>(bits >> 24);
  }
}

inline constexpr bool kLittleEndianHost = std::endian::native == std::endian::little;

// Runs of codes and working values: the vector kernels of the current level take whole blocks
// from the front of a long run, then sixteen at a time with SSE2 where the build has it, then one
// at a time. Every lane does the same float operations as the scalar code (clamp, multiply, add,
// truncate), and decodes to the correctly rounded quotient the scalar code's true division gives
// (AVX2 by a fused correction of the reciprocal's product), so results are identical on every
// path.

// The kernels of the current level for a run of `n` samples, or null when the run is too short
// for them to pay or the machine has none.
inline const simd::Runs* vector_runs(std::size_t n) {
  if constexpr (!kLittleEndianHost) return nullptr;
  return n >= 32 ? simd::runs() : nullptr;
}

inline void decode_u8_run(const std::uint8_t* p, std::size_t n, float* out) {
  std::size_t i = 0;
  if (const simd::Runs* r = vector_runs(n)) i = r->u8_to_f32(p, n, out);
#if defined(__SSE2__)
  const __m128 k255 = _mm_set1_ps(255.0f);
  const __m128i zero = _mm_setzero_si128();
  for (; i + 16 <= n; i += 16) {
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const __m128i lo = _mm_unpacklo_epi8(b, zero), hi = _mm_unpackhi_epi8(b, zero);
    _mm_storeu_ps(out + i, _mm_div_ps(_mm_cvtepi32_ps(_mm_unpacklo_epi16(lo, zero)), k255));
    _mm_storeu_ps(out + i + 4, _mm_div_ps(_mm_cvtepi32_ps(_mm_unpackhi_epi16(lo, zero)), k255));
    _mm_storeu_ps(out + i + 8, _mm_div_ps(_mm_cvtepi32_ps(_mm_unpacklo_epi16(hi, zero)), k255));
    _mm_storeu_ps(out + i + 12, _mm_div_ps(_mm_cvtepi32_ps(_mm_unpackhi_epi16(hi, zero)), k255));
  }
#endif
  for (; i < n; ++i) out[i] = corvanthel_color::decode_u8(p[i]);
}

inline void decode_u16_run(const std::uint8_t* p, std::size_t n, float* out) {
  std::size_t i = 0;
  if (const simd::Runs* r = vector_runs(n)) i = r->u16_to_f32(p, n, out);
#if defined(__SSE2__)
  if constexpr (kLittleEndianHost) {
    const __m128 k65535 = _mm_set1_ps(65535.0f);
    const __m128i zero = _mm_setzero_si128();
    for (; i + 8 <= n; i += 8) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2 * i));
      _mm_storeu_ps(out + i, _mm_div_ps(_mm_cvtepi32_ps(_mm_unpacklo_epi16(v, zero)), k65535));
      _mm_storeu_ps(out + i + 4, _mm_div_ps(_mm_cvtepi32_ps(_mm_unpackhi_epi16(v, zero)), k65535));
    }
  }
#endif
  for (; i < n; ++i) out[i] = load_sample<SampleType::U16>(p + 2 * i);
}

#if defined(__SSE2__)
// clamp(v, 0, 1) × scale + 0.5, truncated. max_ps returns its second operand (0) for NaN, so
// NaN gives 0 as the scalar rule says.
inline __m128i quantise4(__m128 v, __m128 scale) {
  const __m128 c = _mm_min_ps(_mm_max_ps(v, _mm_setzero_ps()), _mm_set1_ps(1.0f));
  return _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(c, scale), _mm_set1_ps(0.5f)));
}
#endif

inline void encode_u8_run(const float* v, std::size_t n, std::uint8_t* out) {
  std::size_t i = 0;
  if (const simd::Runs* r = vector_runs(n)) i = r->f32_to_u8(v, n, out);
#if defined(__SSE2__)
  const __m128 k255 = _mm_set1_ps(255.0f);
  for (; i + 16 <= n; i += 16) {
    const __m128i a = quantise4(_mm_loadu_ps(v + i), k255);
    const __m128i b = quantise4(_mm_loadu_ps(v + i + 4), k255);
    const __m128i c = quantise4(_mm_loadu_ps(v + i + 8), k255);
    const __m128i d = quantise4(_mm_loadu_ps(v + i + 12), k255);
    const __m128i packed = _mm_packus_epi16(_mm_packs_epi32(a, b), _mm_packs_epi32(c, d));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), packed);
  }
#endif
  for (; i < n; ++i) out[i] = corvanthel_color::encode_u8(v[i]);
}

inline void encode_u16_run(const float* v, std::size_t n, std::uint8_t* out) {
  std::size_t i = 0;
  if (const simd::Runs* r = vector_runs(n)) i = r->f32_to_u16(v, n, out);
#if defined(__SSE2__)
  if constexpr (kLittleEndianHost) {
    const __m128 k65535 = _mm_set1_ps(65535.0f);
    const __m128i bias = _mm_set1_epi32(32768);
    const __m128i flip = _mm_set1_epi16(static_cast<short>(0x8000));
    for (; i + 8 <= n; i += 8) {
      // Codes are 0..65535: shift to signed range, pack with signed saturation, shift back.
      const __m128i a = _mm_sub_epi32(quantise4(_mm_loadu_ps(v + i), k65535), bias);
      const __m128i b = _mm_sub_epi32(quantise4(_mm_loadu_ps(v + i + 4), k65535), bias);
      const __m128i packed = _mm_xor_si128(_mm_packs_epi32(a, b), flip);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i), packed);
    }
  }
#endif
  for (; i < n; ++i) store_sample<SampleType::U16>(out + 2 * i, v[i]);
}

template <SampleType S>
inline void decode_run(const std::uint8_t* p, std::size_t n, float* out) {
  if constexpr (S == SampleType::U8) {
    decode_u8_run(p, n, out);
  } else if constexpr (S == SampleType::U16) {
    decode_u16_run(p, n, out);
  } else if constexpr (kLittleEndianHost) {
    if (n != 0) std::memcpy(out, p, n * 4);
  } else {
    for (std::size_t i = 0; i < n; ++i) out[i] = load_sample<S>(p + i * 4);
  }
}

template <SampleType S>
inline void encode_run(const float* v, std::size_t n, std::uint8_t* out) {
  if constexpr (S == SampleType::U8) {
    encode_u8_run(v, n, out);
  } else if constexpr (S == SampleType::U16) {
    encode_u16_run(v, n, out);
  } else if constexpr (kLittleEndianHost) {
    if (n != 0) std::memcpy(out, v, n * 4);
  } else {
    for (std::size_t i = 0; i < n; ++i) store_sample<S>(out + i * 4, v[i]);
  }
}

// Stored samples re-coded into another sample type without a float buffer between: each result
// equals encoding the decoded working value with the scalar rules.
//   16 to 8 bits: encode_u8(c / 65535) is round(c / 257) (there are no ties), which is
//   (mulhi(c, 65281) + 128) >> 8 for every code; the tests check all 65536.
//   8 to 16 bits: encode_u16(b / 255) is b * 257, the byte repeated.
inline std::uint8_t u16_to_u8(std::uint16_t c) {
  return static_cast<std::uint8_t>((((std::uint32_t(c) * 65281u) >> 16) + 128u) >> 8);
}

inline void u16_to_u8_run(const std::uint8_t* p, std::size_t n, std::uint8_t* out) {
  std::size_t i = 0;
  if (const simd::Runs* r = vector_runs(n)) i = r->u16_to_u8(p, n, out);
#if defined(__SSE2__)
  if constexpr (kLittleEndianHost) {
    const __m128i m = _mm_set1_epi16(static_cast<short>(65281));
    const __m128i half = _mm_set1_epi16(128);
    for (; i + 16 <= n; i += 16) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2 * i));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2 * i + 16));
      const __m128i ra = _mm_srli_epi16(_mm_add_epi16(_mm_mulhi_epu16(a, m), half), 8);
      const __m128i rb = _mm_srli_epi16(_mm_add_epi16(_mm_mulhi_epu16(b, m), half), 8);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(ra, rb));
    }
  }
#endif
  for (; i < n; ++i) out[i] = u16_to_u8(static_cast<std::uint16_t>(p[2 * i] | (p[2 * i + 1] << 8)));
}

inline void u8_to_u16_run(const std::uint8_t* p, std::size_t n, std::uint8_t* out) {
  std::size_t i = 0;
  if (const simd::Runs* r = vector_runs(n)) i = r->u8_to_u16(p, n, out);
#if defined(__SSE2__)
  for (; i + 16 <= n; i += 16) {
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i), _mm_unpacklo_epi8(b, b));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i + 16), _mm_unpackhi_epi8(b, b));
  }
#endif
  for (; i < n; ++i) out[2 * i] = out[2 * i + 1] = p[i];
}

// Stored floats to 8- or 16-bit codes, and 8- or 16-bit codes to stored floats. On
// little-endian machines stored floats are the working values themselves, so the runs read and
// write them in place; elsewhere through a small float block that stays in the first-level cache.
template <SampleType To>
inline void f32_to_codes_run(const std::uint8_t* p, std::size_t n, std::uint8_t* out) {
  if constexpr (kLittleEndianHost) {
    encode_run<To>(reinterpret_cast<const float*>(p), n, out);
  } else {
    constexpr std::size_t kBlock = 256;
    float v[kBlock];
    for (std::size_t i = 0; i < n; i += kBlock) {
      const std::size_t k = std::min(kBlock, n - i);
      decode_run<SampleType::F32>(p + 4 * i, k, v);
      encode_run<To>(v, k, out + corvanthel_color::bytes(To) * i);
    }
  }
}

template <SampleType From>
inline void codes_to_f32_run(const std::uint8_t* p, std::size_t n, std::uint8_t* out) {
  if constexpr (kLittleEndianHost) {
    decode_run<From>(p, n, reinterpret_cast<float*>(out));
  } else {
    constexpr std::size_t kBlock = 256;
    float v[kBlock];
    for (std::size_t i = 0; i < n; i += kBlock) {
      const std::size_t k = std::min(kBlock, n - i);
      decode_run<From>(p + corvanthel_color::bytes(From) * i, k, v);
      encode_run<SampleType::F32>(v, k, out + 4 * i);
    }
  }
}

// `n` stored samples of type `from` as samples of type `to`.
inline void transcode_samples(SampleType from, const std::uint8_t* p, std::size_t n, SampleType to,
                              std::uint8_t* out) {
  using enum SampleType;
  if (from == to) {
    std::memcpy(out, p, n * corvanthel_color::bytes(from));
  } else if (from == U16 && to == U8) {
    u16_to_u8_run(p, n, out);
  } else if (from == U8 && to == U16) {
    u8_to_u16_run(p, n, out);
  } else if (from == F32) {
    to == U8 ? f32_to_codes_run<U8>(p, n, out) : f32_to_codes_run<U16>(p, n, out);
  } else {
    from == U8 ? codes_to_f32_run<U8>(p, n, out) : codes_to_f32_run<U16>(p, n, out);
  }
}

// `convert_pixel` into a caller buffer of at least five floats; returns the count written.
// `values` must hold the samples per pixel of `from`.
std::size_t convert_pixel_into(const PixelFormat& from, const PixelFormat& to,
                               const float* values, float* out);

}  // namespace corvanthel_raster::detail
