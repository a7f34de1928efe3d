// Radial Blur's zoom takes the points of a four-channel ray eight at a time in 32-bit lanes
// wherever the image lies well inside that range, and one at a time elsewhere; both give the same
// values. Tests turn the lanes off to compare the two.
#pragma once

#include <atomic>

namespace corvanthel_algo::blur::detail {

// Whether the lanes are used where they fit (on unless a test turns them off).
std::atomic<bool>& ray_lanes();

}  // namespace corvanthel_algo::blur::detail
