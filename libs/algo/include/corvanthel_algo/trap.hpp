// Trapping: the inks of a CMYK image spread at colour edges so that neighbouring inks overlap.
// A pure function of its input; it uses the shared data-parallel pool.
#pragma once

#include <cstddef>
#include <span>

namespace corvanthel_algo::trap {

// Raises every ink of each inked pixel (C, M, Y or K above 0.0001) to the largest amount of that
// ink within the (2r + 1)² square around it, clipped to the image; bare paper stays as it is.
// `pixels` holds width × height pixels of `channels` interleaved values, inks first; values past
// the fourth (alpha) are neither read nor changed. Nothing happens when r is 0, the image is
// empty or a pixel has fewer than four values. Throws corvanthel_base::OutOfMemory, before
// allocating anything, when its work (the maxima of as many rows as the square is tall) needs
// more memory than the machine has.
void trap(std::span<float> pixels, std::size_t width, std::size_t height, std::size_t channels,
          std::size_t r);

}  // namespace corvanthel_algo::trap
