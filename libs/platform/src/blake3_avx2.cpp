// BLAKE3 kernel over eight inputs at once with AVX2 (this unit is compiled with -mavx2).
#include <immintrin.h>

#include "blake3_simd.hpp"

namespace corvanthel_platform::blake3::kernels {
namespace {

// Gives the shared template `hash_groups` its 256-bit vector operations and runs it over eight
// inputs at a time. Message words are transposed as they are loaded, so that lane i of a vector
// belongs to input i; the counters are laid out the same way, and a last transpose turns the lanes
// back into one 32-byte chaining value per input. Inputs left over after the full groups of eight
// go to the SSE4.1 kernel, which continues at the matching counter and output position. Nothing is
// kept between calls.
struct Avx2 {
  using vec = __m256i;
  static constexpr std::size_t W = 8;
  // An aligned load: `p` must lie on a 32-byte boundary, unlike the input and output bytes, which
  // are accessed unaligned.
  static vec load(const vec* p) { return _mm256_load_si256(p); }
  static vec set1(std::uint32_t x) { return _mm256_set1_epi32(static_cast<int>(x)); }
  static vec add(vec a, vec b) { return _mm256_add_epi32(a, b); }
  static vec xor_(vec a, vec b) { return _mm256_xor_si256(a, b); }
  // The byte shuffles take their patterns as memory operands, written as assembly: the compiler
  // keeps an intrinsic's pattern in a register, and the two patterns took two of the sixteen that
  // the state needs.
  alignas(32) static constexpr std::uint8_t kRot16[32] = {2, 3,  0,  1,  6,  7, 4,  5,  10, 11, 8,
                                                          9, 14, 15, 12, 13, 2, 3,  0,  1,  6,  7,
                                                          4, 5,  10, 11, 8,  9, 14, 15, 12, 13};
  alignas(32) static constexpr std::uint8_t kRot8[32] = {1, 2,  3,  0,  5,  6, 7,  4,  9,  10, 11,
                                                         8, 13, 14, 15, 12, 1, 2,  3,  0,  5,  6,
                                                         7, 4,  9,  10, 11, 8, 13, 14, 15, 12};
  // `vpshufb` picks bytes within each 128-bit lane separately, so a pattern holds its 16 indices
  // twice. The memory operand spans a whole `__m256i`: `pattern` must point to 32 readable bytes.
  static vec shuffle_from(vec x, const std::uint8_t* pattern) {
    vec r;
    asm("vpshufb %2, %1, %0" : "=x"(r) : "x"(x), "m"(*reinterpret_cast<const __m256i*>(pattern)));
    return r;
  }
  static vec rot16(vec x) { return shuffle_from(x, kRot16); }
  static vec rot8(vec x) { return shuffle_from(x, kRot8); }
  // AVX2 has no 32-bit rotate, and 12 is not a whole number of bytes, so two shifts adding up to
  // 32 are joined: 1 becomes 0 | 1 << 20 = 0x00100000.
  static vec rot12(vec x) {
    return _mm256_or_si256(_mm256_srli_epi32(x, 12), _mm256_slli_epi32(x, 20));
  }
  static vec rot7(vec x) { return _mm256_or_si256(_mm256_srli_epi32(x, 7), _mm256_slli_epi32(x, 25)); }
  static vec counter_lo(std::uint64_t c, bool inc) {
    std::uint32_t v[8];
    for (int i = 0; i < 8; ++i) v[i] = static_cast<std::uint32_t>(c + (inc ? i : 0));
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(v));
  }
  // The addition is done in 64 bits before the shift, so a carry out of the low word reaches the
  // right lanes: from c = 0xFFFFFFFE with `inc`, lanes 0 and 1 get 0 and lanes 2 to 7 get 1.
  static vec counter_hi(std::uint64_t c, bool inc) {
    std::uint32_t v[8];
    for (int i = 0; i < 8; ++i) v[i] = static_cast<std::uint32_t>((c + (inc ? i : 0)) >> 32);
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(v));
  }
  // Rows of 8 words become columns.
  static void transpose(vec v[8]) {
    // In the names, letters are rows and digits are columns. Unpacking stays inside 128-bit lanes,
    // hence 0145 rather than 0123.
    const vec ab0145 = _mm256_unpacklo_epi32(v[0], v[1]);
    const vec ab2367 = _mm256_unpackhi_epi32(v[0], v[1]);
    const vec cd0145 = _mm256_unpacklo_epi32(v[2], v[3]);
    const vec cd2367 = _mm256_unpackhi_epi32(v[2], v[3]);
    const vec ef0145 = _mm256_unpacklo_epi32(v[4], v[5]);
    const vec ef2367 = _mm256_unpackhi_epi32(v[4], v[5]);
    const vec gh0145 = _mm256_unpacklo_epi32(v[6], v[7]);
    const vec gh2367 = _mm256_unpackhi_epi32(v[6], v[7]);
    const vec abcd04 = _mm256_unpacklo_epi64(ab0145, cd0145);
    const vec abcd15 = _mm256_unpackhi_epi64(ab0145, cd0145);
    const vec abcd26 = _mm256_unpacklo_epi64(ab2367, cd2367);
    const vec abcd37 = _mm256_unpackhi_epi64(ab2367, cd2367);
    const vec efgh04 = _mm256_unpacklo_epi64(ef0145, gh0145);
    const vec efgh15 = _mm256_unpackhi_epi64(ef0145, gh0145);
    const vec efgh26 = _mm256_unpacklo_epi64(ef2367, gh2367);
    const vec efgh37 = _mm256_unpackhi_epi64(ef2367, gh2367);
    // 0x20 joins the two low lanes and 0x31 the two high ones, so columns 0 and 4 both come from
    // the 04 pair.
    v[0] = _mm256_permute2x128_si256(abcd04, efgh04, 0x20);
    v[4] = _mm256_permute2x128_si256(abcd04, efgh04, 0x31);
    v[1] = _mm256_permute2x128_si256(abcd15, efgh15, 0x20);
    v[5] = _mm256_permute2x128_si256(abcd15, efgh15, 0x31);
    v[2] = _mm256_permute2x128_si256(abcd26, efgh26, 0x20);
    v[6] = _mm256_permute2x128_si256(abcd26, efgh26, 0x31);
    v[3] = _mm256_permute2x128_si256(abcd37, efgh37, 0x20);
    v[7] = _mm256_permute2x128_si256(abcd37, efgh37, 0x31);
  }
  // Also asks for the block four ahead in each input, which the hardware prefetcher does not
  // follow across eight streams 1 KiB apart.
  static void load_words(const std::uint8_t* const* in, std::size_t off, vec m[16]) {
#pragma GCC unroll 8
    for (int i = 0; i < 8; ++i)
      _mm_prefetch(reinterpret_cast<const char*>(in[i] + off + 256), _MM_HINT_T0);
#pragma GCC unroll 2
    // A 64-byte block has 16 words but a vector holds 8, so each half is transposed by itself;
    // m[w] then holds word w of all eight inputs.
    for (int half = 0; half < 2; ++half) {
#pragma GCC unroll 8
      for (int i = 0; i < 8; ++i) {
        m[8 * half + i] =
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in[i] + off + 32 * half));
      }
      transpose(m + 8 * half);
    }
  }
  static void store_cvs(vec h[8], std::uint8_t* out) {
    // Works in place, so `h` no longer holds the state by word afterwards.
    transpose(h);
#pragma GCC unroll 8
    for (int i = 0; i < 8; ++i) _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32 * i), h[i]);
  }
};

}  // namespace

void hash_many_avx2(const std::uint8_t* const* inputs, std::size_t n, std::size_t blocks,
                    std::uint64_t counter, bool increment, std::uint8_t flags,
                    std::uint8_t flags_start, std::uint8_t flags_end, std::uint8_t* out) {
  std::size_t i = 0;
  // Groups must run in ascending order: when parents are reduced, `out` overlaps the inputs, and a
  // group's output ends at byte 32 (i + 8), before the next unread input at 64 (i + 8).
  for (; i + Avx2::W <= n; i += Avx2::W) {
    hash_groups<Avx2, 1>(inputs + i, blocks, counter + (increment ? i : 0), increment, flags,
                         flags_start, flags_end, out + 32 * i);
  }
  // With n = 13, the last 5 inputs start at counter + 8 if incrementing, and write from out + 256.
  if (i < n) {
    hash_many_sse41(inputs + i, n - i, blocks, counter + (increment ? i : 0), increment, flags,
                    flags_start, flags_end, out + 32 * i);
  }
}

}  // namespace corvanthel_platform::blake3::kernels
