// Radial Blur's zoom of a four-channel image takes eight pixels' rays at once, a pixel in each
// 32-bit lane, on processors with AVX2 wherever the image lies well inside that range, and one
// point at a time elsewhere; both give the same values. Tests turn the lanes off to compare the
// two.
#pragma once

#include <atomic>

namespace corvanthel_algo::blur::detail {

// Whether the lanes are used where they fit (on unless a test turns them off).
std::atomic<bool>& ray_lanes();

}  // namespace corvanthel_algo::blur::detail
