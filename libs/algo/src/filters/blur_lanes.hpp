// Motion Blur and Radial Blur's zoom of a four-channel image take eight pixels' points at once, a
// pixel in each 32-bit lane, on processors with AVX2 wherever the image lies well inside that
// range, and one point at a time elsewhere; Motion Blur sums the pixels whose points all lie on
// pixel centres as whole rows. Every road gives the same values; tests turn the faster ones off to
// compare them.
#pragma once

#include <atomic>

namespace corvanthel_algo::blur::detail {

// Whether the lanes are used where they fit (on unless a test turns them off).
std::atomic<bool>& ray_lanes();

// How Motion Blur takes the pixels whose points all lie on pixel centres: as sums of whole rows,
// with AVX2 where the processor has it or portably, or point by point like the others.
enum class CentreRows { Fast, Portable, Off };
std::atomic<CentreRows>& centre_rows();

}  // namespace corvanthel_algo::blur::detail
