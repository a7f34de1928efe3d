// Portable BLAKE3 compression, one block at a time.
#include <cstring>

#include "blake3_kernels.hpp"

namespace corvanthel_platform::blake3::kernels {
namespace {

// Computes the compression function in plain 32-bit arithmetic and runs it over many inputs, one
// after another. `compress_in_place` loads a block as 16 little-endian words, builds a 16-word
// state from the chaining value, the constants and the block's parameters, stirs it with `g` for
// seven rounds and folds it back into eight words. `hash_many_portable` chains those calls through
// one local chaining value per input, so no state passes between inputs.
inline std::uint32_t rotr(std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

inline std::uint32_t load32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

inline void store32(std::uint8_t* p, std::uint32_t w) {
  p[0] = static_cast<std::uint8_t>(w);
  p[1] = static_cast<std::uint8_t>(w >> 8);
  p[2] = static_cast<std::uint8_t>(w >> 16);
  p[3] = static_cast<std::uint8_t>(w >> 24);
}

inline void g(std::uint32_t* s, int a, int b, int c, int d, std::uint32_t x, std::uint32_t y) {
  s[a] = s[a] + s[b] + x;
  s[d] = rotr(s[d] ^ s[a], 16);
  s[c] = s[c] + s[d];
  s[b] = rotr(s[b] ^ s[c], 12);
  s[a] = s[a] + s[b] + y;
  s[d] = rotr(s[d] ^ s[a], 8);
  s[c] = s[c] + s[d];
  s[b] = rotr(s[b] ^ s[c], 7);
}

}  // namespace

void compress_in_place(std::uint32_t cv[8], const std::uint8_t block[64], std::uint8_t block_len,
                       std::uint64_t counter, std::uint8_t flags) {
  std::uint32_t m[16];
  for (int i = 0; i < 16; ++i) m[i] = load32(block + 4 * i);
  std::uint32_t s[16] = {cv[0],    cv[1],    cv[2],    cv[3],
                         cv[4],    cv[5],    cv[6],    cv[7],
                         kIv[0],   kIv[1],   kIv[2],   kIv[3],
                         static_cast<std::uint32_t>(counter),
                         static_cast<std::uint32_t>(counter >> 32),
                         block_len, flags};
  for (const auto& r : kSchedule) {
    // The first four calls mix the columns of the 4x4 state and the last four its diagonals, so
    // the diagonals need all four columns finished.
    g(s, 0, 4, 8, 12, m[r[0]], m[r[1]]);
    g(s, 1, 5, 9, 13, m[r[2]], m[r[3]]);
    g(s, 2, 6, 10, 14, m[r[4]], m[r[5]]);
    g(s, 3, 7, 11, 15, m[r[6]], m[r[7]]);
    g(s, 0, 5, 10, 15, m[r[8]], m[r[9]]);
    g(s, 1, 6, 11, 12, m[r[10]], m[r[11]]);
    g(s, 2, 7, 8, 13, m[r[12]], m[r[13]]);
    g(s, 3, 4, 9, 14, m[r[14]], m[r[15]]);
  }
  for (int i = 0; i < 8; ++i) cv[i] = s[i] ^ s[i + 8];
}

void hash_many_portable(const std::uint8_t* const* inputs, std::size_t n, std::size_t blocks,
                        std::uint64_t counter, bool increment, std::uint8_t flags,
                        std::uint8_t flags_start, std::uint8_t flags_end, std::uint8_t* out) {
  for (std::size_t i = 0; i < n; ++i) {
    std::uint32_t cv[8];
    std::memcpy(cv, kIv, sizeof cv);
    for (std::size_t b = 0; b < blocks; ++b) {
      std::uint8_t f = flags;
      if (b == 0) f |= flags_start;
      // Not an `else`: with one block, b is 0 and b + 1 equals `blocks`, so that block gets both
      // extra flags.
      if (b + 1 == blocks) f |= flags_end;
      // The counter numbers inputs, not blocks, so it stays the same for all blocks of input i.
      compress_in_place(cv, inputs[i] + b * kBlockLen, kBlockLen, counter + (increment ? i : 0), f);
    }
    for (int w = 0; w < 8; ++w) store32(out + 32 * i + 4 * w, cv[w]);
  }
}

}  // namespace corvanthel_platform::blake3::kernels
