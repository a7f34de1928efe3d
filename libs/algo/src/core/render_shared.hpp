// Pieces the render filters and generators share: clamping that gives a fallback for a value
// that is not a number, and the render random stream.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace corvanthel_algo::render_shared {

// v clamped into lo..hi; `fallback` when v is not a number.
[[nodiscard]] inline float clamp_or(float v, float lo, float hi, float fallback) {
  return std::isnan(v) ? fallback : std::clamp(v, lo, hi);
}

// The SplitMix64 mix of one value.
[[nodiscard]] constexpr std::uint64_t mix64(std::uint64_t z) {
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
  return z ^ (z >> 31);
}

// The top 24 bits of a mixed value as a float in [0, 1).
[[nodiscard]] constexpr float top24(std::uint64_t z) { return float(z >> 40) * 0x1p-24f; }

// The render random stream: SplitMix64 on one state; a draw is the top 24 bits of the next value.
struct RenderStream {
  std::uint64_t state = 0;
  std::uint64_t next64() {
    state += 0x9e3779b97f4a7c15ull;
    return mix64(state);
  }
  float next() { return top24(next64()); }
};

}  // namespace corvanthel_algo::render_shared
