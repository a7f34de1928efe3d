// Internal: the many-input BLAKE3 kernel written once over a vector type of W 32-bit lanes, one
// input per lane. Included only by the translation units compiled for SSE4.1, AVX2 and
// AVX-512; every name here has internal linkage so no vector code leaks into other units.
// Loops over vectors are unrolled (`#pragma GCC unroll`) so that the message words, the
// transposes and the state stay in registers rather than in arrays in memory; only
// `hash_groups` keeps its message words in memory, on purpose.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "blake3_kernels.hpp"

namespace corvanthel_platform::blake3::kernels {
namespace {

// V provides: type vec, constant W, set1, add, xor_, rot16, rot12, rot8, rot7, load_words
// (W inputs, block offset, 16 output vectors: word w of each input), counter_lo/hi, and
// store_cvs (8 vectors to W 32-byte outputs); for hash_groups also load (one aligned vector).
template <typename V>
[[gnu::always_inline]] inline void g(typename V::vec* s, int a, int b, int c, int d,
                                     typename V::vec x, typename V::vec y) {
  s[a] = V::add(V::add(s[a], s[b]), x);
  s[d] = V::rot16(V::xor_(s[d], s[a]));
  s[c] = V::add(s[c], s[d]);
  s[b] = V::rot12(V::xor_(s[b], s[c]));
  s[a] = V::add(V::add(s[a], s[b]), y);
  s[d] = V::rot8(V::xor_(s[d], s[a]));
  s[c] = V::add(s[c], s[d]);
  s[b] = V::rot7(V::xor_(s[b], s[c]));
}

// One round with its message order known at compile time, so that the message words and the
// state stay in registers instead of being indexed through the schedule in memory.
template <typename V, std::size_t R>
[[gnu::always_inline]] inline void round(typename V::vec* s, const typename V::vec* m) {
  constexpr const std::uint8_t* r = kSchedule[R];
  g<V>(s, 0, 4, 8, 12, m[r[0]], m[r[1]]);
  g<V>(s, 1, 5, 9, 13, m[r[2]], m[r[3]]);
  g<V>(s, 2, 6, 10, 14, m[r[4]], m[r[5]]);
  g<V>(s, 3, 7, 11, 15, m[r[6]], m[r[7]]);
  g<V>(s, 0, 5, 10, 15, m[r[8]], m[r[9]]);
  g<V>(s, 1, 6, 11, 12, m[r[10]], m[r[11]]);
  g<V>(s, 2, 7, 8, 13, m[r[12]], m[r[13]]);
  g<V>(s, 3, 4, 9, 14, m[r[14]], m[r[15]]);
}

template <typename V>
inline void hash_group(const std::uint8_t* const* inputs, std::size_t blocks,
                       std::uint64_t counter, bool increment, std::uint8_t flags,
                       std::uint8_t flags_start, std::uint8_t flags_end, std::uint8_t* out) {
  using vec = typename V::vec;
  vec h[8];
#pragma GCC unroll 8
  for (int i = 0; i < 8; ++i) h[i] = V::set1(kIv[i]);
  const vec lo = V::counter_lo(counter, increment);
  const vec hi = V::counter_hi(counter, increment);
  for (std::size_t b = 0; b < blocks; ++b) {
    std::uint8_t f = flags;
    if (b == 0) f |= flags_start;
    if (b + 1 == blocks) f |= flags_end;
    vec m[16];
    V::load_words(inputs, b * kBlockLen, m);
    vec s[16] = {h[0],           h[1],           h[2],           h[3],
                 h[4],           h[5],           h[6],           h[7],
                 V::set1(kIv[0]), V::set1(kIv[1]), V::set1(kIv[2]), V::set1(kIv[3]),
                 lo,             hi,             V::set1(static_cast<std::uint32_t>(kBlockLen)),
                 V::set1(f)};
    round<V, 0>(s, m);
    round<V, 1>(s, m);
    round<V, 2>(s, m);
    round<V, 3>(s, m);
    round<V, 4>(s, m);
    round<V, 5>(s, m);
    round<V, 6>(s, m);
#pragma GCC unroll 8
    for (int i = 0; i < 8; ++i) h[i] = V::xor_(s[i], s[i + 8]);
  }
  V::store_cvs(h, out);
}

// G groups of W inputs at once, group k being inputs[k W, (k + 1) W), with the message words
// transposed into memory and read from there as operands of the additions, so that only the
// states need registers. One group's compression is a chain of dependent operations whose
// latency, not the number of vector units, bounds it where vector operations take two cycles;
// with two groups (whose states take all 32 registers of AVX-512) the other group's
// independent chain fills the idle units. AVX2, with 16 registers, takes one group: the state
// alone fills them (its byte shuffles read their patterns from memory), where `hash_group`'s
// message words in registers too made the compiler spill the state. On one thread of an
// AVX2-only EPYC: 2,530 MB/s with `hash_group`, 3,060 with one group and the patterns in
// registers, 3,450 with them in memory (b3sum 3,350); two groups ran at 2,310, their states in
// memory, and the four G steps of a half round interleaved at 2,510. SSE4.1 keeps `hash_group`.
//
// Two is also the most that pays with AVX-512: three groups ran a fifth slower and four two
// thirds slower, their states spilling to memory. The few states the compiler spills with two
// cost nothing measurable: the rounds written by hand with all 32 states in fixed registers ran
// at the same speed. What bounds them is the units' rate on this mix, where only two of four
// units rotate (about three operations a cycle at most, when eight chains rotate together).
//
// One G step on every state, their operations alternating so that each dependent one has the
// other groups' to overlap with.
template <typename V, int G>
[[gnu::always_inline]] inline void g_mem(typename V::vec (*s)[16], int a, int b, int c, int d,
                                         const typename V::vec (*m)[16], int x, int y) {
#pragma GCC unroll 2
  for (int k = 0; k < G; ++k) s[k][a] = V::add(V::add(s[k][a], V::load(&m[k][x])), s[k][b]);
#pragma GCC unroll 2
  for (int k = 0; k < G; ++k) s[k][d] = V::rot16(V::xor_(s[k][d], s[k][a]));
#pragma GCC unroll 2
  for (int k = 0; k < G; ++k) s[k][c] = V::add(s[k][c], s[k][d]);
#pragma GCC unroll 2
  for (int k = 0; k < G; ++k) s[k][b] = V::rot12(V::xor_(s[k][b], s[k][c]));
#pragma GCC unroll 2
  for (int k = 0; k < G; ++k) s[k][a] = V::add(V::add(s[k][a], V::load(&m[k][y])), s[k][b]);
#pragma GCC unroll 2
  for (int k = 0; k < G; ++k) s[k][d] = V::rot8(V::xor_(s[k][d], s[k][a]));
#pragma GCC unroll 2
  for (int k = 0; k < G; ++k) s[k][c] = V::add(s[k][c], s[k][d]);
#pragma GCC unroll 2
  for (int k = 0; k < G; ++k) s[k][b] = V::rot7(V::xor_(s[k][b], s[k][c]));
}

// Where undefined-behaviour checks are compiled in (clang's sanitizer build) the rounds of
// `hash_groups` are functions of their own. Inlined, they put thousands of checks into its block
// loop, each a way out of it to its report, and clang's simplification of the loop's induction
// variable asks of each check whether the conditions before it decide it, walking back through
// all the checks above: 25.7 CPU-s for the AVX-512 unit at -O1, 3 with the rounds out of line,
// whose calls cost the sanitizer build's hashing a tenth. The optimised build inlines them.
#if defined(CORVANTHEL_BLAKE3_ROUNDS_OUT_OF_LINE)
#define CORVANTHEL_BLAKE3_ROUND [[gnu::noinline]]
#else
#define CORVANTHEL_BLAKE3_ROUND [[gnu::always_inline]] inline
#endif

template <typename V, int G, std::size_t R>
CORVANTHEL_BLAKE3_ROUND void round_mem(typename V::vec (*s)[16], const typename V::vec (*m)[16]) {
  constexpr const std::uint8_t* r = kSchedule[R];
  constexpr int kG[8][4] = {{0, 4, 8, 12},  {1, 5, 9, 13},  {2, 6, 10, 14}, {3, 7, 11, 15},
                            {0, 5, 10, 15}, {1, 6, 11, 12}, {2, 7, 8, 13},  {3, 4, 9, 14}};
#pragma GCC unroll 8
  for (int i = 0; i < 8; ++i) {
    g_mem<V, G>(s, kG[i][0], kG[i][1], kG[i][2], kG[i][3], m, r[2 * i], r[2 * i + 1]);
  }
}

template <typename V, int G>
inline void hash_groups(const std::uint8_t* const* inputs, std::size_t blocks,
                        std::uint64_t counter, bool increment, std::uint8_t flags,
                        std::uint8_t flags_start, std::uint8_t flags_end, std::uint8_t* out) {
  using vec = typename V::vec;
  constexpr std::size_t W = V::W;
  vec s[G][16];
#pragma GCC unroll 2
  for (int k = 0; k < G; ++k) {
#pragma GCC unroll 8
    for (int i = 0; i < 8; ++i) s[k][i] = V::set1(kIv[i]);
  }
  // Message words of the block being compressed and of the next one: the next block's are
  // loaded and transposed while this one is compressed, so the rounds never wait for them.
  alignas(64) vec m[2][G][16];
  alignas(64) vec counters[G][2];
#pragma GCC unroll 2
  for (int k = 0; k < G; ++k) {
    const std::uint64_t c = counter + (increment ? k * W : 0);
    counters[k][0] = V::counter_lo(c, increment);
    counters[k][1] = V::counter_hi(c, increment);
  }
  const bool chunks = blocks == kChunkLen / kBlockLen;
  for (std::size_t b = 0; b < blocks; ++b) {
    std::uint8_t f = flags;
    if (b == 0) f |= flags_start;
    if (b + 1 == blocks) f |= flags_end;
    if (b == 0) {
#pragma GCC unroll 2
      for (int k = 0; k < G; ++k) V::load_words(inputs + k * W, 0, m[0][k]);
    }
    const auto& cur = m[b % 2];
    if (b + 1 < blocks) {
#pragma GCC unroll 2
      for (int k = 0; k < G; ++k) {
        V::load_words(inputs + k * W, (b + 1) * kBlockLen, m[(b + 1) % 2][k]);
      }
    }
    if (chunks) {
      // The chunk walk's next call reads the G W chunks that follow these: ask for them into
      // L2, spread over this call so that the memory reads overlap the compression. Each block
      // asks for G W / 16 whole chunks, line after line in address order: memory serves one
      // run of consecutive lines faster than the same lines scattered over 32 chunks, which
      // matters most when other cores share its bandwidth. (Prefetches never fault, so past
      // the input's end they are only wasted.)
      constexpr std::size_t kLines = kChunkLen / kBlockLen;
#pragma GCC unroll 32
      for (std::size_t i = 0; i < G * W; ++i) {
        const std::size_t line = G * W * b + i;
        __builtin_prefetch(
            reinterpret_cast<const void*>(reinterpret_cast<std::uintptr_t>(inputs[line / kLines]) +
                                          (line % kLines) * kBlockLen + G * W * kChunkLen),
            0, 2);
      }
    }
    // From here on the words are read from memory rather than kept in registers.
    asm volatile("" : : "r"(m) : "memory");
#pragma GCC unroll 2
    for (int k = 0; k < G; ++k) {
#pragma GCC unroll 4
      for (int i = 0; i < 4; ++i) s[k][8 + i] = V::set1(kIv[i]);
      s[k][12] = V::load(&counters[k][0]);
      s[k][13] = V::load(&counters[k][1]);
      s[k][14] = V::set1(static_cast<std::uint32_t>(kBlockLen));
      s[k][15] = V::set1(f);
    }
    round_mem<V, G, 0>(s, cur);
    round_mem<V, G, 1>(s, cur);
    round_mem<V, G, 2>(s, cur);
    round_mem<V, G, 3>(s, cur);
    round_mem<V, G, 4>(s, cur);
    round_mem<V, G, 5>(s, cur);
    round_mem<V, G, 6>(s, cur);
#pragma GCC unroll 2
    for (int k = 0; k < G; ++k) {
#pragma GCC unroll 8
      for (int i = 0; i < 8; ++i) s[k][i] = V::xor_(s[k][i], s[k][i + 8]);
    }
  }
#pragma GCC unroll 2
  for (int k = 0; k < G; ++k) V::store_cvs(s[k], out + 32 * W * k);
}

// Groups of W inputs go through V; the fewer than W left over go to `rest`, the next narrower
// kernel (the upper levels of a tree reduction have 8, 4, 2 and 1 parents).
template <typename V>
inline void hash_many_simd(const std::uint8_t* const* inputs, std::size_t n, std::size_t blocks,
                           std::uint64_t counter, bool increment, std::uint8_t flags,
                           std::uint8_t flags_start, std::uint8_t flags_end, std::uint8_t* out,
                           HashMany rest) {
  std::size_t i = 0;
  for (; i + V::W <= n; i += V::W) {
    hash_group<V>(inputs + i, blocks, counter + (increment ? i : 0), increment, flags,
                  flags_start, flags_end, out + 32 * i);
  }
  if (i < n) {
    rest(inputs + i, n - i, blocks, counter + (increment ? i : 0), increment, flags, flags_start,
         flags_end, out + 32 * i);
  }
}

}  // namespace
}  // namespace corvanthel_platform::blake3::kernels
