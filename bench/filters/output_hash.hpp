// The FNV-1a hash of a filter's output, for the hash listings that show a faster version of a
// filter keeps its bits: floats by their bit patterns, bytes as they are.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>

namespace corvanthel_bench::filters {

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

}  // namespace corvanthel_bench::filters
