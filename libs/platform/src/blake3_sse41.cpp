// BLAKE3 kernel over four inputs at once with SSE4.1 (this unit is compiled with -msse4.1).
#include <immintrin.h>

#include "blake3_simd.hpp"

namespace corvanthel_platform::blake3::kernels {
namespace {

// Supplies the four-lane vector operations that the shared kernel template is written over, then
// instantiates that template. Lane i of a vector belongs to input i, so `load_words` transposes
// what it reads along the inputs into one vector per message word, and `store_cvs` transposes back
// before it writes. `hash_many_sse41` sends full groups of four through `Sse41` and leaves the
// last one to three inputs to the portable kernel.
struct Sse41 {
  using vec = __m128i;
  static constexpr std::size_t W = 4;
  static vec set1(std::uint32_t x) { return _mm_set1_epi32(static_cast<int>(x)); }
  static vec add(vec a, vec b) { return _mm_add_epi32(a, b); }
  static vec xor_(vec a, vec b) { return _mm_xor_si128(a, b); }
  static vec rot16(vec x) {
    // The arguments run from byte 15 down to byte 0, so the lowest lane takes source bytes 2, 3,
    // 0, 1: 0x11223344 becomes 0x33441122.
    return _mm_shuffle_epi8(x, _mm_set_epi8(13, 12, 15, 14, 9, 8, 11, 10, 5, 4, 7, 6, 1, 0, 3, 2));
  }
  static vec rot8(vec x) {
    return _mm_shuffle_epi8(x, _mm_set_epi8(12, 15, 14, 13, 8, 11, 10, 9, 4, 7, 6, 5, 0, 3, 2, 1));
  }
  static vec rot12(vec x) { return _mm_or_si128(_mm_srli_epi32(x, 12), _mm_slli_epi32(x, 20)); }
  static vec rot7(vec x) { return _mm_or_si128(_mm_srli_epi32(x, 7), _mm_slli_epi32(x, 25)); }
  static vec counter_lo(std::uint64_t c, bool inc) {
    std::uint32_t v[4];
    for (int i = 0; i < 4; ++i) v[i] = static_cast<std::uint32_t>(c + (inc ? i : 0));
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(v));
  }
  static vec counter_hi(std::uint64_t c, bool inc) {
    std::uint32_t v[4];
    // The sum is formed in 64 bits before it is split, so a carry reaches the high word: from
    // 0xFFFFFFFF, lane 1 gets low 0 and high 1.
    for (int i = 0; i < 4; ++i) v[i] = static_cast<std::uint32_t>((c + (inc ? i : 0)) >> 32);
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(v));
  }
  static void transpose(vec& a, vec& b, vec& c, vec& d) {
    const vec ab01 = _mm_unpacklo_epi32(a, b);
    const vec ab23 = _mm_unpackhi_epi32(a, b);
    const vec cd01 = _mm_unpacklo_epi32(c, d);
    const vec cd23 = _mm_unpackhi_epi32(c, d);
    a = _mm_unpacklo_epi64(ab01, cd01);
    b = _mm_unpackhi_epi64(ab01, cd01);
    c = _mm_unpacklo_epi64(ab23, cd23);
    d = _mm_unpackhi_epi64(ab23, cd23);
  }
  // Also asks for the block four ahead in each input.
  static void load_words(const std::uint8_t* const* in, std::size_t off, vec m[16]) {
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i)
      _mm_prefetch(reinterpret_cast<const char*>(in[i] + off + 256), _MM_HINT_T0);
#pragma GCC unroll 4
    for (int q = 0; q < 4; ++q) {
#pragma GCC unroll 4
      for (int i = 0; i < 4; ++i) {
        m[4 * q + i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in[i] + off + 16 * q));
      }
      transpose(m[4 * q], m[4 * q + 1], m[4 * q + 2], m[4 * q + 3]);
    }
  }
  static void store_cvs(vec h[8], std::uint8_t* out) {
    transpose(h[0], h[1], h[2], h[3]);
    transpose(h[4], h[5], h[6], h[7]);
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i) {
      // After the transposes h[i] holds words 0 to 3 of input i and h[4 + i] its words 4 to 7.
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 32 * i), h[i]);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 32 * i + 16), h[4 + i]);
    }
  }
};

}  // namespace

void hash_many_sse41(const std::uint8_t* const* inputs, std::size_t n, std::size_t blocks,
                     std::uint64_t counter, bool increment, std::uint8_t flags,
                     std::uint8_t flags_start, std::uint8_t flags_end, std::uint8_t* out) {
  hash_many_simd<Sse41>(inputs, n, blocks, counter, increment, flags, flags_start, flags_end, out,
                        hash_many_portable);
}

}  // namespace corvanthel_platform::blake3::kernels
