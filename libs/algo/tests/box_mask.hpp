// A rectangular mask of flags for the tests of the completion, fill and membrane algorithms.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace corvanthel_algo::test_support {

// A w × h mask whose flags are set over [x0, x1) × [y0, y1).
inline std::vector<std::uint8_t> box_mask(std::size_t w, std::size_t h, std::size_t x0,
                                          std::size_t y0, std::size_t x1, std::size_t y1) {
  std::vector<std::uint8_t> m(w * h, 0);
  for (std::size_t y = y0; y < y1; ++y)
    for (std::size_t x = x0; x < x1; ++x) m[y * w + x] = 1;
  return m;
}

}  // namespace corvanthel_algo::test_support
