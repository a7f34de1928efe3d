// What the hash listings share (they show that a faster version of a routine keeps its bits):
// the SplitMix64 finaliser and the pseudo-random values their test pictures are made of, and the
// FNV-1a hash of an output, floats by their bit patterns, bytes as they are.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>

namespace corvanthel_bench {

inline std::uint64_t mix(std::uint64_t z) {
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// A value in [0, 1) for channel k of pixel (x, y), the same in every run.
inline float unit(int x, int y, int k) {
  return float(mix((std::uint64_t(std::uint32_t(x)) << 32 | std::uint32_t(y)) * 8 + unsigned(k)) >>
               40) /
         float(1u << 24);
}

inline std::uint64_t output_hash(std::span<const float> v) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (const float f : v) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &f, sizeof bits);
    h = (h ^ bits) * 0x100000001b3ull;
  }
  return h;
}

inline std::uint64_t output_hash(std::span<const std::uint8_t> v) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (const std::uint8_t b : v) h = (h ^ b) * 0x100000001b3ull;
  return h;
}

}  // namespace corvanthel_bench
