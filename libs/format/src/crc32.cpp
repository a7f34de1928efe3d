// The ZIP checksum by carry-less multiplication. The running remainder of the message is kept as
// 128-bit lanes that are folded forward over the next blocks (each lane multiplied by x^d mod P
// for the distance d it moves, split into its two 64-bit halves), so the work is a few
// multiplications per 16 bytes instead of a table lookup per byte. The last lane and the bytes
// after it are finished by zlib, which gives the same value as the table code over the whole.
#include <immintrin.h>
#include <zlib.h>

#include "corvanthel_base/simd_level.hpp"
#include "corvanthel_format/zip.hpp"
#include "crc32_kernels.hpp"

namespace corvanthel_format::zip {
namespace detail {
namespace {

// The folding constants of the reflected polynomial 0xEDB88320: for a move of d bits, the low
// half is multiplied by x^(d+32) mod P and the high half by x^(d-32) mod P, both bit-reflected
// and shifted left by one as the reflected product needs.
constexpr long long kFold2048Low = 0x11542778a, kFold2048High = 0x1322d1430;
constexpr long long kFold512Low = 0x154442bd4, kFold512High = 0x1c6e41596;
constexpr long long kFold128Low = 0x1751997d0, kFold128High = 0x0ccaa009e;

// The zlib value of the 16 bytes of `lane` (the remainder of everything before, the starting
// value already folded in) followed by `rest`.
std::uint32_t finish(const std::uint8_t lane[16], const std::uint8_t* rest, std::size_t n) {
  // zlib's crc32(~0, m) is the plain remainder of m, the form the lanes are kept in.
  const uLong c = ::crc32_z(0xFFFFFFFFul, lane, 16);
  return static_cast<std::uint32_t>(::crc32_z(c, rest, n));
}

std::uint32_t zlib_crc(std::uint32_t crc, const std::uint8_t* p, std::size_t n) {
  return static_cast<std::uint32_t>(::crc32_z(crc, p, n));
}

__attribute__((target("pclmul,sse4.1"))) inline __m128i fold128(__m128i lane, __m128i k,
                                                                __m128i next) {
  const __m128i low = _mm_clmulepi64_si128(lane, k, 0x00);
  const __m128i high = _mm_clmulepi64_si128(lane, k, 0x11);
  return _mm_xor_si128(_mm_xor_si128(low, high), next);
}

__attribute__((target("pclmul,sse4.1"))) inline __m128i load128(const std::uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// Folds the remainder `lane` over the whole 16-byte blocks at `p`, then finishes.
__attribute__((target("pclmul,sse4.1"))) std::uint32_t tail128(__m128i lane, const std::uint8_t* p,
                                                               std::size_t n) {
  const __m128i k1 = _mm_set_epi64x(kFold128High, kFold128Low);
  for (; n >= 16; p += 16, n -= 16) lane = fold128(lane, k1, load128(p));
  alignas(16) std::uint8_t bytes[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(bytes), lane);
  return finish(bytes, p, n);
}

__attribute__((target("pclmul,sse4.1"))) std::uint32_t fold_128(std::uint32_t crc,
                                                                const std::uint8_t* p,
                                                                std::size_t n) {
  if (n < 64) return zlib_crc(crc, p, n);
  const __m128i k4 = _mm_set_epi64x(kFold512High, kFold512Low);
  const __m128i k1 = _mm_set_epi64x(kFold128High, kFold128Low);
  // The starting value enters as the inverted remainder xored into the first four bytes.
  __m128i x0 = _mm_xor_si128(load128(p), _mm_cvtsi32_si128(static_cast<int>(~crc)));
  __m128i x1 = load128(p + 16), x2 = load128(p + 32), x3 = load128(p + 48);
  for (p += 64, n -= 64; n >= 64; p += 64, n -= 64) {
    x0 = fold128(x0, k4, load128(p));
    x1 = fold128(x1, k4, load128(p + 16));
    x2 = fold128(x2, k4, load128(p + 32));
    x3 = fold128(x3, k4, load128(p + 48));
  }
  x1 = fold128(x0, k1, x1);
  x2 = fold128(x1, k1, x2);
  x3 = fold128(x2, k1, x3);
  return tail128(x3, p, n);
}

// GCC 12 takes the undefined upper lanes of _mm512_extracti32x4_epi32's merge operand for an
// uninitialised read.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#define CORVANTHEL_CRC_AVX512 __attribute__((target("avx512f,vpclmulqdq,pclmul,sse4.1")))

CORVANTHEL_CRC_AVX512 inline __m512i fold512(__m512i lanes, __m512i k, __m512i next) {
  const __m512i low = _mm512_clmulepi64_epi128(lanes, k, 0x00);
  const __m512i high = _mm512_clmulepi64_epi128(lanes, k, 0x11);
  return _mm512_ternarylogic_epi64(low, high, next, 0x96);  // low ^ high ^ next
}

CORVANTHEL_CRC_AVX512 std::uint32_t fold_512(std::uint32_t crc, const std::uint8_t* p,
                                             std::size_t n) {
  if (n < 256) return fold_128(crc, p, n);
  const __m512i k16 = _mm512_set4_epi64(kFold2048High, kFold2048Low, kFold2048High, kFold2048Low);
  const __m512i k4 = _mm512_set4_epi64(kFold512High, kFold512Low, kFold512High, kFold512Low);
  const __m128i k1 = _mm_set_epi64x(kFold128High, kFold128Low);
  __m512i x0 = _mm512_xor_si512(_mm512_loadu_si512(p),
                                _mm512_zextsi128_si512(_mm_cvtsi32_si128(static_cast<int>(~crc))));
  __m512i x1 = _mm512_loadu_si512(p + 64), x2 = _mm512_loadu_si512(p + 128),
          x3 = _mm512_loadu_si512(p + 192);
  for (p += 256, n -= 256; n >= 256; p += 256, n -= 256) {
    x0 = fold512(x0, k16, _mm512_loadu_si512(p));
    x1 = fold512(x1, k16, _mm512_loadu_si512(p + 64));
    x2 = fold512(x2, k16, _mm512_loadu_si512(p + 128));
    x3 = fold512(x3, k16, _mm512_loadu_si512(p + 192));
  }
  x1 = fold512(x0, k4, x1);
  x2 = fold512(x1, k4, x2);
  x3 = fold512(x2, k4, x3);
  for (; n >= 64; p += 64, n -= 64) x3 = fold512(x3, k4, _mm512_loadu_si512(p));
  __m128i lane = _mm512_extracti32x4_epi32(x3, 0);
  lane = fold128(lane, k1, _mm512_extracti32x4_epi32(x3, 1));
  lane = fold128(lane, k1, _mm512_extracti32x4_epi32(x3, 2));
  lane = fold128(lane, k1, _mm512_extracti32x4_epi32(x3, 3));
  return tail128(lane, p, n);
}

#undef CORVANTHEL_CRC_AVX512
#pragma GCC diagnostic pop

int detect() {
  using corvanthel_base::simd::Feature;
  // Each feature counts only where the level in use reaches its own.
  if (corvanthel_base::simd::has(Feature::Vpclmulqdq)) return kCrcFold512;
  if (corvanthel_base::simd::has(Feature::Pclmul)) return kCrcFold128;
  return kCrcZlib;
}

}  // namespace

int best_crc_kernel() {
  static const int best = detect();
  return best;
}

std::uint32_t crc32_with(int kernel, std::uint32_t crc, std::span<const std::uint8_t> bytes) {
  switch (kernel) {
    case kCrcFold512: return fold_512(crc, bytes.data(), bytes.size());
    case kCrcFold128: return fold_128(crc, bytes.data(), bytes.size());
    default: return zlib_crc(crc, bytes.data(), bytes.size());
  }
}

}  // namespace detail

std::uint32_t crc32(std::span<const std::uint8_t> bytes) {
  static const int kernel = detail::best_crc_kernel();
  return detail::crc32_with(kernel, 0, bytes);
}

}  // namespace corvanthel_format::zip
