// Sample coding kernels for SSE4.1, four to sixteen samples a step.
#include "simd/kernels.hpp"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

namespace corvanthel_raster::simd {

namespace {

// Loads accept any address: even the streaming set asks alignment of its output only.
inline __m128 load(const float* p) { return _mm_loadu_ps(p); }
inline __m128i load(const std::uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// Streaming stores go around the caches and need 16-byte aligned addresses.
template <bool Stream>
inline void store(std::uint8_t* p, __m128i v) {
  // Streaming stores are weakly ordered and no kernel fences them; `StreamingWriter` does so once,
  // when it ends.
  if constexpr (Stream)
    _mm_stream_si128(reinterpret_cast<__m128i*>(p), v);
  else
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

template <bool Stream>
inline void store(float* p, __m128 v) {
  if constexpr (Stream)
    _mm_stream_ps(p, v);
  else
    _mm_storeu_ps(p, v);
}

// clamp(v, 0, 1) × scale + 0.5, truncated. max_ps returns its second operand (0) for NaN.
inline __m128i quantise(__m128 v, __m128 scale) {
  const __m128 c = _mm_min_ps(_mm_max_ps(v, _mm_setzero_ps()), _mm_set1_ps(1.0f));
  // With scale 255, 0.5 gives 127.5 + 0.5 = 128, and 1.0 gives 255.5, cut to 255, so no code
  // passes the scale.
  return _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(c, scale), _mm_set1_ps(0.5f)));
}

template <bool Stream>
std::size_t u8_to_f32(const std::uint8_t* p, std::size_t n, float* out) {
  const __m128 k = _mm_set1_ps(255.0f);
  std::size_t i = 0;
  // For n = 40 this converts 32 and leaves 8 to the caller; below 16 it returns 0. Writing the
  // test as `i <= n - 16` would wrap for such short runs.
  for (; i + 16 <= n; i += 16) {
    const __m128i b = load(p + i);
    // Only the lowest four bytes are widened, so the later steps shift the next four down first.
    store<Stream>(out + i, _mm_div_ps(_mm_cvtepi32_ps(_mm_cvtepu8_epi32(b)), k));
    store<Stream>(out + i + 4,
                  _mm_div_ps(_mm_cvtepi32_ps(_mm_cvtepu8_epi32(_mm_srli_si128(b, 4))), k));
    store<Stream>(out + i + 8,
                  _mm_div_ps(_mm_cvtepi32_ps(_mm_cvtepu8_epi32(_mm_srli_si128(b, 8))), k));
    store<Stream>(out + i + 12,
                  _mm_div_ps(_mm_cvtepi32_ps(_mm_cvtepu8_epi32(_mm_srli_si128(b, 12))), k));
  }
  return i;
}

template <bool Stream>
std::size_t u16_to_f32(const std::uint8_t* p, std::size_t n, float* out) {
  const __m128 k = _mm_set1_ps(65535.0f);
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m128i c = load(p + 2 * i);
    // Zero extension keeps codes above 32767 positive; sign extension would turn 65535 into -1.
    store<Stream>(out + i, _mm_div_ps(_mm_cvtepi32_ps(_mm_cvtepu16_epi32(c)), k));
    store<Stream>(out + i + 4,
                  _mm_div_ps(_mm_cvtepi32_ps(_mm_cvtepu16_epi32(_mm_srli_si128(c, 8))), k));
  }
  return i;
}

template <bool Stream>
std::size_t f32_to_u8(const float* v, std::size_t n, std::uint8_t* out) {
  const __m128 k = _mm_set1_ps(255.0f);
  std::size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m128i a = quantise(load(v + i), k), b = quantise(load(v + i + 4), k);
    const __m128i c = quantise(load(v + i + 8), k), d = quantise(load(v + i + 12), k);
    // Codes are at most 255, so neither saturating pack changes them, and 128-bit packs keep a, b,
    // c, d in order without a permute.
    store<Stream>(out + i, _mm_packus_epi16(_mm_packs_epi32(a, b), _mm_packs_epi32(c, d)));
  }
  return i;
}

template <bool Stream>
std::size_t f32_to_u16(const float* v, std::size_t n, std::uint8_t* out) {
  const __m128 k = _mm_set1_ps(65535.0f);
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    // Codes are 0..65535, which unsigned saturation keeps unchanged.
    const __m128i a = quantise(load(v + i), k), b = quantise(load(v + i + 4), k);
    store<Stream>(out + 2 * i, _mm_packus_epi32(a, b));
  }
  return i;
}

template <bool Stream>
std::size_t u16_to_u8(const std::uint8_t* p, std::size_t n, std::uint8_t* out) {
  // The cast keeps the bit pattern, which the unsigned multiply reads as 65281 again.
  const __m128i m = _mm_set1_epi16(static_cast<short>(65281));
  const __m128i half = _mm_set1_epi16(128);
  std::size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m128i a = load(p + 2 * i), b = load(p + 2 * i + 16);
    // For c = 32768 the high half is 32640, plus 128 is 32768, shifted gives 128. The largest sum,
    // 65280 + 128 = 65408, still fits 16 bits.
    const __m128i ra = _mm_srli_epi16(_mm_add_epi16(_mm_mulhi_epu16(a, m), half), 8);
    const __m128i rb = _mm_srli_epi16(_mm_add_epi16(_mm_mulhi_epu16(b, m), half), 8);
    store<Stream>(out + i, _mm_packus_epi16(ra, rb));
  }
  return i;
}

template <bool Stream>
std::size_t u8_to_u16(const std::uint8_t* p, std::size_t n, std::uint8_t* out) {
  std::size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m128i b = load(p + i);
    // Pairing a byte with itself multiplies it by 257: 128 becomes 32896 and 255 becomes 65535.
    store<Stream>(out + 2 * i, _mm_unpacklo_epi8(b, b));
    store<Stream>(out + 2 * i + 16, _mm_unpackhi_epi8(b, b));
  }
  return i;
}

template <bool Stream>
std::size_t copy(const std::uint8_t* p, std::size_t n, std::uint8_t* out) {
  std::size_t i = 0;
  // Here `n` counts bytes, not samples, and so does the result: `SampleRecoder::streamed` divides
  // it by the sample size.
  for (; i + 64 <= n; i += 64) {
    const __m128i a = load(p + i), b = load(p + i + 16), c = load(p + i + 32), d = load(p + i + 48);
    store<Stream>(out + i, a);
    store<Stream>(out + i + 16, b);
    store<Stream>(out + i + 32, c);
    store<Stream>(out + i + 48, d);
  }
  return i;
}

// Filled by position, so the order must follow the fields of `Runs`; several share a signature,
// and swapping those would still compile.
template <bool Stream>
constexpr Runs kRuns = {u8_to_f32<Stream>,  u16_to_f32<Stream>, f32_to_u8<Stream>,
                        f32_to_u16<Stream>, u16_to_u8<Stream>,  u8_to_u16<Stream>,
                        copy<Stream>};

}  // namespace

// The `extern` declarations in kernels.hpp give these constants external linkage; without them a
// namespace-scope const stays private to its unit.
const Runs kSse41Runs = kRuns<false>;
const Runs kSse41StreamingRuns = kRuns<true>;

}  // namespace corvanthel_raster::simd

#endif
