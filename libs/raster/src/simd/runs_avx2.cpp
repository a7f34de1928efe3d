// Sample coding kernels for AVX2 with FMA, eight to thirty-two samples a step.
#include "simd/kernels.hpp"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

namespace corvanthel_raster::simd {

namespace {

inline __m256 load(const float* p) { return _mm256_loadu_ps(p); }
inline __m256i load(const std::uint8_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// Streaming stores go around the caches and need 32-byte aligned addresses.
template <bool Stream>
inline void store(std::uint8_t* p, __m256i v) {
  if constexpr (Stream)
    _mm256_stream_si256(reinterpret_cast<__m256i*>(p), v);
  else
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}

template <bool Stream>
inline void store(float* p, __m256 v) {
  if constexpr (Stream)
    _mm256_stream_ps(p, v);
  else
    _mm256_storeu_ps(p, v);
}

// clamp(v, 0, 1) × scale + 0.5, truncated. max_ps returns its second operand (0) for NaN.
inline __m256i quantise(__m256 v, __m256 scale) {
  const __m256 c = _mm256_min_ps(_mm256_max_ps(v, _mm256_setzero_ps()), _mm256_set1_ps(1.0f));
  return _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(c, scale), _mm256_set1_ps(0.5f)));
}

// The quotient of codes by the largest code `d`, rounded once as a true division rounds it: the
// product with the reciprocal `inv`, then one fused correction by its remainder. For every code
// of 0..255 and 0..65535 this is the correctly rounded quotient (the coding tests compare every
// code at every level), at the cost of three pipelined operations instead of a division.
inline __m256 quotient(__m256 codes, __m256 d, __m256 inv) {
  const __m256 q = _mm256_mul_ps(codes, inv);
  return _mm256_fmadd_ps(_mm256_fnmadd_ps(q, d, codes), inv, q);
}

struct Divisor {
  __m256 d, inv;
  explicit Divisor(float v) : d(_mm256_set1_ps(v)), inv(_mm256_set1_ps(1.0f / v)) {}
};

inline __m256 decode8(__m128i bytes8, const Divisor& k) {
  return quotient(_mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(bytes8)), k.d, k.inv);
}

template <bool Stream>
std::size_t u8_to_f32(const std::uint8_t* p, std::size_t n, float* out) {
  const Divisor k(255.0f);
  std::size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 16));
    store<Stream>(out + i, decode8(a, k));
    store<Stream>(out + i + 8, decode8(_mm_srli_si128(a, 8), k));
    store<Stream>(out + i + 16, decode8(b, k));
    store<Stream>(out + i + 24, decode8(_mm_srli_si128(b, 8), k));
  }
  return i;
}

template <bool Stream>
std::size_t u16_to_f32(const std::uint8_t* p, std::size_t n, float* out) {
  const Divisor k(65535.0f);
  std::size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2 * i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2 * i + 16));
    store<Stream>(out + i, quotient(_mm256_cvtepi32_ps(_mm256_cvtepu16_epi32(a)), k.d, k.inv));
    store<Stream>(out + i + 8, quotient(_mm256_cvtepi32_ps(_mm256_cvtepu16_epi32(b)), k.d, k.inv));
  }
  return i;
}

template <bool Stream>
std::size_t f32_to_u8(const float* v, std::size_t n, std::uint8_t* out) {
  const __m256 k = _mm256_set1_ps(255.0f);
  // Packing works within 128-bit halves; this puts the four groups of four back in order.
  const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  std::size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    const __m256i a = quantise(load(v + i), k), b = quantise(load(v + i + 8), k);
    const __m256i c = quantise(load(v + i + 16), k), d = quantise(load(v + i + 24), k);
    const __m256i packed = _mm256_packus_epi16(_mm256_packs_epi32(a, b), _mm256_packs_epi32(c, d));
    store<Stream>(out + i, _mm256_permutevar8x32_epi32(packed, order));
  }
  return i;
}

template <bool Stream>
std::size_t f32_to_u16(const float* v, std::size_t n, std::uint8_t* out) {
  const __m256 k = _mm256_set1_ps(65535.0f);
  std::size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    // Codes are 0..65535, which unsigned saturation keeps unchanged.
    const __m256i a = quantise(load(v + i), k), b = quantise(load(v + i + 8), k);
    store<Stream>(out + 2 * i, _mm256_permute4x64_epi64(_mm256_packus_epi32(a, b), 0xD8));
  }
  return i;
}

template <bool Stream>
std::size_t u16_to_u8(const std::uint8_t* p, std::size_t n, std::uint8_t* out) {
  const __m256i m = _mm256_set1_epi16(static_cast<short>(65281));
  const __m256i half = _mm256_set1_epi16(128);
  std::size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    const __m256i a = load(p + 2 * i), b = load(p + 2 * i + 32);
    const __m256i ra = _mm256_srli_epi16(_mm256_add_epi16(_mm256_mulhi_epu16(a, m), half), 8);
    const __m256i rb = _mm256_srli_epi16(_mm256_add_epi16(_mm256_mulhi_epu16(b, m), half), 8);
    store<Stream>(out + i, _mm256_permute4x64_epi64(_mm256_packus_epi16(ra, rb), 0xD8));
  }
  return i;
}

template <bool Stream>
std::size_t u8_to_u16(const std::uint8_t* p, std::size_t n, std::uint8_t* out) {
  std::size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m256i w = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)));
    store<Stream>(out + 2 * i, _mm256_or_si256(w, _mm256_slli_epi16(w, 8)));  // the byte repeated
  }
  return i;
}

template <bool Stream>
std::size_t copy(const std::uint8_t* p, std::size_t n, std::uint8_t* out) {
  std::size_t i = 0;
  for (; i + 64 <= n; i += 64) {
    const __m256i a = load(p + i), b = load(p + i + 32);
    store<Stream>(out + i, a);
    store<Stream>(out + i + 32, b);
  }
  return i;
}

template <bool Stream>
constexpr Runs kRuns = {u8_to_f32<Stream>,  u16_to_f32<Stream>, f32_to_u8<Stream>,
                        f32_to_u16<Stream>, u16_to_u8<Stream>,  u8_to_u16<Stream>,
                        copy<Stream>};

}  // namespace

const Runs kAvx2Runs = kRuns<false>;
const Runs kAvx2StreamingRuns = kRuns<true>;

}  // namespace corvanthel_raster::simd

#endif
