// Oil Paint walks the strokes of eight pixels at once in 32-bit lanes wherever the image lies
// well inside that range, and one pixel at a time elsewhere; both give the same values. Tests
// turn the lanes off to compare the two.
#pragma once

#include <atomic>

namespace corvanthel_algo::oil::detail {

// Whether the lanes are used where they fit (on unless a test turns them off).
std::atomic<bool>& lanes_road();

}  // namespace corvanthel_algo::oil::detail
