// Laplace's equation over masked pixels with the unmasked pixels as fixed boundary values: the
// membrane fill replaces masked pixels by the smooth harmonic interpolation of the pixels around
// them, and the seamless clone adds such an interpolation of the difference to a source patch. The
// solver is a coarse-to-fine cascade over halved grids with successive over-relaxation at each
// grid.
//
// Images are width × height × channels 32-bit floats, row-major and interleaved; masks are
// width × height flags (non-zero = free, to be solved). Channels are solved in parallel on the
// shared pool from 4096 pixels on; the cancel query is then called from pool threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "corvanthel_algo/work_context.hpp"
#include "corvanthel_base/expected.hpp"

namespace corvanthel_algo::poisson {

// The image with its masked values replaced, channel by channel, by the solution; never
// cancels. A plane without any fixed pixel leaves 0 in every masked value.
[[nodiscard]] std::vector<float> membrane_fill(std::size_t width, std::size_t height,
                                               std::size_t channels, std::span<const float> image,
                                               std::span<const std::uint8_t> mask);
// The same, asking the cancel query before it starts and after all channels (and inside the
// solves); Cancelled when it said so. Progress is not reported.
[[nodiscard]] corvanthel_base::Expected<std::vector<float>, Cancelled> membrane_fill_with(
    std::size_t width, std::size_t height, std::size_t channels, std::span<const float> image,
    std::span<const std::uint8_t> mask, const WorkContext& context);

// `source` blended into `target`: inside the mask the source plus the membrane interpolation of
// (target − source) fixed at the unmasked pixels, so that the result keeps the source's detail
// and meets the target at the mask's border; outside the mask the target. A plane without any
// fixed pixel leaves the source unchanged inside the mask. Source and target must both hold
// width × height × channels values.
[[nodiscard]] std::vector<float> seamless_clone(std::size_t width, std::size_t height,
                                                std::size_t channels, std::span<const float> source,
                                                std::span<const float> target,
                                                std::span<const std::uint8_t> mask);
// The same into a window of larger images: `source`, `target` and `out` hold rows of `stride`
// pixels (stride ≥ width), the window starting at their first value; the mask covers the window
// alone. Only the masked pixels of `out` are written (source plus correction), so `out` may be
// the target itself.
void seamless_clone_into(std::size_t width, std::size_t height, std::size_t channels,
                         std::size_t stride, std::span<const float> source,
                         std::span<const float> target, std::span<const std::uint8_t> mask,
                         std::span<float> out);

// The free pixels of row `y` of a window: its columns x0 ≤ x < x1.
struct FreeRun {
  std::uint32_t y = 0, x0 = 0, x1 = 0;
};

// The correction `seamless_clone_into` adds to the source inside the mask (the membrane
// interpolation of target − source fixed at the other pixels), for a window whose free pixels are
// given as runs in row order, not overlapping: the same values bit for bit, `channels` for each
// free pixel in row order. `difference`(y, row) writes target − source of row y (width × channels
// values; those at free pixels are not read); it is called once for each row, in order. Only the
// free pixels and the pixels the solve reads around them are held at each grid, so the memory
// follows the free pixels, not the window.
[[nodiscard]] std::vector<float> seamless_correction(
    std::size_t width, std::size_t height, std::size_t channels, std::span<const FreeRun> free,
    const std::function<void(std::size_t, std::span<float>)>& difference);

// Solves the free pixels of one plane in place: a mean start and relaxation on small problems,
// otherwise the problem restricted to a half-size grid, solved there, prolonged and relaxed.
// `depth` is 0 for the top call. Stops early, without an error, when `cancel` says so.
void solve_rec(std::size_t width, std::size_t height, std::span<const std::uint8_t> mask,
               std::span<float> plane, std::size_t depth, const std::function<bool()>& cancel);
// Gauss–Seidel sweeps with relaxation factor `omega` over the free pixels in index order until
// a sweep changes no value by 0.00002 or more, at most `max_iterations` sweeps.
void sor(std::size_t width, std::size_t height, std::span<const std::uint8_t> mask,
         std::span<float> plane, std::size_t max_iterations, const std::function<bool()>& cancel,
         float omega);

}  // namespace corvanthel_algo::poisson
