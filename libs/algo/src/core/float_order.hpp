// The IEEE 754 total order of 32-bit floats as an integer key, for selections and minima that
// must not depend on how NaN compares.
#pragma once

#include <bit>
#include <cstdint>

namespace corvanthel_algo {

// A key whose signed order is the total order (−NaN < −∞ < … < −0 < +0 < … < +∞ < +NaN).
inline std::int32_t total_order_key(float v) {
  const auto bits = std::bit_cast<std::int32_t>(v);
  return bits ^ static_cast<std::int32_t>(static_cast<std::uint32_t>(bits >> 31) >> 1);
}

// The float of a key: the mapping is its own inverse.
inline float from_total_order_key(std::int32_t key) {
  return std::bit_cast<float>(key ^ static_cast<std::int32_t>(static_cast<std::uint32_t>(key >> 31) >> 1));
}

}  // namespace corvanthel_algo
