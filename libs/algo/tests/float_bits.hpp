// The bits of float results, for tests that two roads give the same values.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

namespace corvanthel_algo::test_support {

// Each value's bits, every NaN as one: which of two NaNs a sum passes on follows the compiler's
// order of operands, not the arithmetic.
inline std::vector<std::uint32_t> bits_nans_as_one(const std::vector<float>& v) {
  std::vector<std::uint32_t> out;
  out.reserve(v.size());
  for (const float f : v)
    out.push_back(std::isnan(f) ? 0x7fc00000u : std::bit_cast<std::uint32_t>(f));
  return out;
}

}  // namespace corvanthel_algo::test_support
