// BLAKE3 kernel over thirty-two inputs at once (two interleaved groups of sixteen) with
// AVX-512F (this unit is compiled with -mavx512f).
#if defined(__GNUC__) && !defined(__clang__)
// GCC 12 reports the intrinsics' own undefined start values as (maybe) uninitialised.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif
#include <immintrin.h>

#include "blake3_simd.hpp"

namespace corvanthel_platform::blake3::kernels {
namespace {

struct Avx512 {
  using vec = __m512i;
  static constexpr std::size_t W = 16;
  static vec set1(std::uint32_t x) { return _mm512_set1_epi32(static_cast<int>(x)); }
  static vec add(vec a, vec b) { return _mm512_add_epi32(a, b); }
  static vec xor_(vec a, vec b) { return _mm512_xor_si512(a, b); }
  static vec load(const vec* p) { return _mm512_load_si512(p); }
  static vec rot16(vec x) { return _mm512_ror_epi32(x, 16); }
  static vec rot12(vec x) { return _mm512_ror_epi32(x, 12); }
  static vec rot8(vec x) { return _mm512_ror_epi32(x, 8); }
  static vec rot7(vec x) { return _mm512_ror_epi32(x, 7); }
  static vec counter_lo(std::uint64_t c, bool inc) {
    std::uint32_t v[16];
    for (int i = 0; i < 16; ++i) v[i] = static_cast<std::uint32_t>(c + (inc ? i : 0));
    return _mm512_loadu_si512(v);
  }
  static vec counter_hi(std::uint64_t c, bool inc) {
    std::uint32_t v[16];
    for (int i = 0; i < 16; ++i) v[i] = static_cast<std::uint32_t>((c + (inc ? i : 0)) >> 32);
    return _mm512_loadu_si512(v);
  }
  // Rows of 16 words become columns.
  [[gnu::always_inline]] static void transpose(vec v[16]) {
    vec t[16];
#pragma GCC unroll 8
    for (int i = 0; i < 8; ++i) {
      t[2 * i] = _mm512_unpacklo_epi32(v[2 * i], v[2 * i + 1]);
      t[2 * i + 1] = _mm512_unpackhi_epi32(v[2 * i], v[2 * i + 1]);
    }
    // u[4 i + j], 128-bit lane k: rows 4 i .. 4 i + 3 at column 4 k + j.
    vec u[16];
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i) {
      u[4 * i] = _mm512_unpacklo_epi64(t[4 * i], t[4 * i + 2]);
      u[4 * i + 1] = _mm512_unpackhi_epi64(t[4 * i], t[4 * i + 2]);
      u[4 * i + 2] = _mm512_unpacklo_epi64(t[4 * i + 1], t[4 * i + 3]);
      u[4 * i + 3] = _mm512_unpackhi_epi64(t[4 * i + 1], t[4 * i + 3]);
    }
#pragma GCC unroll 4
    for (int j = 0; j < 4; ++j) {
      const vec ab_lo = _mm512_shuffle_i32x4(u[j], u[4 + j], _MM_SHUFFLE(1, 0, 1, 0));
      const vec ab_hi = _mm512_shuffle_i32x4(u[j], u[4 + j], _MM_SHUFFLE(3, 2, 3, 2));
      const vec cd_lo = _mm512_shuffle_i32x4(u[8 + j], u[12 + j], _MM_SHUFFLE(1, 0, 1, 0));
      const vec cd_hi = _mm512_shuffle_i32x4(u[8 + j], u[12 + j], _MM_SHUFFLE(3, 2, 3, 2));
      v[j] = _mm512_shuffle_i32x4(ab_lo, cd_lo, _MM_SHUFFLE(2, 0, 2, 0));
      v[4 + j] = _mm512_shuffle_i32x4(ab_lo, cd_lo, _MM_SHUFFLE(3, 1, 3, 1));
      v[8 + j] = _mm512_shuffle_i32x4(ab_hi, cd_hi, _MM_SHUFFLE(2, 0, 2, 0));
      v[12 + j] = _mm512_shuffle_i32x4(ab_hi, cd_hi, _MM_SHUFFLE(3, 1, 3, 1));
    }
  }
  // Also asks for the block four ahead in each input: sixteen streams 1 KiB apart are more
  // than the hardware prefetcher follows on its own.
  static void load_words(const std::uint8_t* const* in, std::size_t off, vec m[16]) {
#pragma GCC unroll 16
    for (int i = 0; i < 16; ++i) {
      _mm_prefetch(reinterpret_cast<const char*>(in[i] + off + 256), _MM_HINT_T0);
      m[i] = _mm512_loadu_si512(in[i] + off);
    }
    transpose(m);
  }
  // Word w of input i is lane i of h[w]: a transpose of 8 rows of 16 words into 16 outputs of
  // 32 bytes.
  static void store_cvs(vec h[8], std::uint8_t* out) {
    vec t[8];
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i) {
      t[2 * i] = _mm512_unpacklo_epi32(h[2 * i], h[2 * i + 1]);
      t[2 * i + 1] = _mm512_unpackhi_epi32(h[2 * i], h[2 * i + 1]);
    }
    // u[4 q + j], 128-bit lane k: words 4 q .. 4 q + 3 of input 4 k + j.
    vec u[8];
#pragma GCC unroll 2
    for (int q = 0; q < 2; ++q) {
      u[4 * q] = _mm512_unpacklo_epi64(t[4 * q], t[4 * q + 2]);
      u[4 * q + 1] = _mm512_unpackhi_epi64(t[4 * q], t[4 * q + 2]);
      u[4 * q + 2] = _mm512_unpacklo_epi64(t[4 * q + 1], t[4 * q + 3]);
      u[4 * q + 3] = _mm512_unpackhi_epi64(t[4 * q + 1], t[4 * q + 3]);
    }
    // Lanes k and k + 1 of both halves, in output order: inputs 4 k + j and 4 (k + 1) + j.
    const vec lanes01 = _mm512_set_epi64(11, 10, 3, 2, 9, 8, 1, 0);
    const vec lanes23 = _mm512_set_epi64(15, 14, 7, 6, 13, 12, 5, 4);
#pragma GCC unroll 4
    for (int j = 0; j < 4; ++j) {
      const vec a = _mm512_permutex2var_epi64(u[j], lanes01, u[4 + j]);
      const vec b = _mm512_permutex2var_epi64(u[j], lanes23, u[4 + j]);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32 * j), _mm512_castsi512_si256(a));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32 * (4 + j)),
                          _mm512_extracti64x4_epi64(a, 1));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32 * (8 + j)),
                          _mm512_castsi512_si256(b));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32 * (12 + j)),
                          _mm512_extracti64x4_epi64(b, 1));
    }
  }
};

}  // namespace

void hash_many_avx512(const std::uint8_t* const* inputs, std::size_t n, std::size_t blocks,
                      std::uint64_t counter, bool increment, std::uint8_t flags,
                      std::uint8_t flags_start, std::uint8_t flags_end, std::uint8_t* out) {
  std::size_t i = 0;
  for (; i + 2 * Avx512::W <= n; i += 2 * Avx512::W) {
    hash_groups<Avx512, 2>(inputs + i, blocks, counter + (increment ? i : 0), increment, flags,
                           flags_start, flags_end, out + 32 * i);
  }
  inputs += i;
  n -= i;
  counter += increment ? i : 0;
  out += 32 * i;
  hash_many_simd<Avx512>(inputs, n, blocks, counter, increment, flags, flags_start, flags_end, out,
                         hash_many_avx2);
}

}  // namespace corvanthel_platform::blake3::kernels
