// The join of four 8-bit planes with AVX2 (this unit is compiled with -mavx2): 32 pixels a step
// where the SSE2 join takes 16. The bytes are moved, never computed, so that every input gives
// the pixels the SSE2 join gives: each 128-bit half of a register is joined as the SSE2 join
// joins a register, and the halves are then put back in pixel order.
#pragma GCC diagnostic ignored "-Wpsabi"

#include "psd_import/join_avx2.hpp"

#include <immintrin.h>

#include <cstring>

namespace corvanthel_io::psd_import::detail {

bool stream_joined_avx2(std::uint8_t* to, const std::array<const std::uint8_t*, 4>& planes,
                        std::size_t n, std::uint32_t flips) {
  const std::uint8_t* const s0 = planes[0];
  const std::uint8_t* const s1 = planes[1];
  const std::uint8_t* const s2 = planes[2];
  const std::uint8_t* const s3 = planes[3];
  const __m128i mask = _mm_set1_epi32(static_cast<int>(flips));
  __m128i seen = _mm_setzero_si128();
  std::size_t i = 0;
  // Four pixels a step, from 4-byte loads, as the SSE2 join's last pixels.
  const auto four = [&] {
    const auto load = [&](const std::uint8_t* p) {
      std::int32_t v;
      std::memcpy(&v, p + i, 4);
      return _mm_cvtsi32_si128(v);
    };
    const __m128i px = _mm_xor_si128(
        _mm_unpacklo_epi16(_mm_unpacklo_epi8(load(s0), load(s1)),
                           _mm_unpacklo_epi8(load(s2), load(s3))),
        mask);
    seen = _mm_or_si128(seen, px);
    _mm_stream_si128(reinterpret_cast<__m128i*>(to + i * 4), px);
    i += 4;
  };
  // Up to the first 32-byte boundary of the output, which the wide stores need.
  while (i < n && reinterpret_cast<std::uintptr_t>(to + i * 4) % 32 != 0) four();
  const __m256i wide_mask = _mm256_set1_epi32(static_cast<int>(flips));
  __m256i wide_seen = _mm256_setzero_si256();
  for (; i + 32 <= n; i += 32) {
    const auto load = [&](const std::uint8_t* p) {
      return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
    };
    const __m256i p0 = load(s0), p1 = load(s1), p2 = load(s2), p3 = load(s3);
    // In each half: the bytes of two planes paired, then the pairs joined into pixels; the low
    // half holds pixels 0-15, the high half 16-31.
    const __m256i lo01 = _mm256_unpacklo_epi8(p0, p1), hi01 = _mm256_unpackhi_epi8(p0, p1);
    const __m256i lo23 = _mm256_unpacklo_epi8(p2, p3), hi23 = _mm256_unpackhi_epi8(p2, p3);
    const __m256i q0 = _mm256_unpacklo_epi16(lo01, lo23);  // pixels 0-3 and 16-19
    const __m256i q1 = _mm256_unpackhi_epi16(lo01, lo23);  // 4-7 and 20-23
    const __m256i q2 = _mm256_unpacklo_epi16(hi01, hi23);  // 8-11 and 24-27
    const __m256i q3 = _mm256_unpackhi_epi16(hi01, hi23);  // 12-15 and 28-31
    auto* out = reinterpret_cast<__m256i*>(to + i * 4);
    const auto put = [&](__m256i* at, __m256i px) {
      px = _mm256_xor_si256(px, wide_mask);
      wide_seen = _mm256_or_si256(wide_seen, px);
      _mm256_stream_si256(at, px);
    };
    put(out, _mm256_permute2x128_si256(q0, q1, 0x20));
    put(out + 1, _mm256_permute2x128_si256(q2, q3, 0x20));
    put(out + 2, _mm256_permute2x128_si256(q0, q1, 0x31));
    put(out + 3, _mm256_permute2x128_si256(q2, q3, 0x31));
  }
  while (i < n) four();
  seen = _mm_or_si128(seen, _mm_or_si128(_mm256_castsi256_si128(wide_seen),
                                         _mm256_extracti128_si256(wide_seen, 1)));
  return _mm_movemask_epi8(_mm_cmpeq_epi8(seen, _mm_setzero_si128())) != 0xFFFF;
}

}  // namespace corvanthel_io::psd_import::detail
