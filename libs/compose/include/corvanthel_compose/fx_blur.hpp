// Blurs and dilation of effect maps: the tent blur (a box of fractional width applied twice
// along rows and twice along columns with running sums, so its cost does not depend on the
// width), the tent's kernel for renderers that convolve directly, and an anti-aliased dilation
// through a distance field. Rows of large maps are spread over at most 16 threads of their own,
// joined before the call returns.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "corvanthel_compose/effect_map.hpp"

namespace corvanthel_compose::effects {

struct TentKernel {
  std::int32_t radius = 0;
  std::vector<float> weights;  // 2 × radius + 1 weights summing to 1
  friend bool operator==(const TentKernel&, const TentKernel&) = default;
};

// The kernel of `tent` with this width: the normalised box of width max(width, 1) convolved with
// itself.
[[nodiscard]] TentKernel tent_kernel(float width);
// Blurs the map in place; nothing happens for widths of 1 or less (or NaN).
void tent(Map& map, float width);
// As `tent`, with rows spread over at most `processors` threads (at most 16).
void tent(Map& map, float width, unsigned processors);
// Box of `width` along `line` (zeros outside it): out[k] is the box centred on index a + k, for
// k = 0 .. out.size() − 1. Double precision running sum.
void box_line(std::span<const double> line, std::int64_t a, std::span<double> out, float width);
// One row blurred by the tent of `width`, with zeros beyond both ends.
void tent_fast(std::span<const float> src, std::span<float> dst, float width);
// `tent_fast` over every row of length `row` of `src` into `dst`, spread over threads of their
// own for inputs of at least 65536 samples.
void rows_par(std::span<const float> src, std::span<float> dst, std::size_t row, float width);
void rows_par(std::span<const float> src, std::span<float> dst, std::size_t row, float width,
              unsigned processors);
// The map dilated by radius r: covered pixels gain r, others the coverage of a shape grown by r
// with a one-pixel linear edge; nothing loses coverage. r ≤ 0 gives a copy.
[[nodiscard]] Map dilate(const Map& map, float r);
// out[x × height + y] = values[y × width + x].
[[nodiscard]] std::vector<float> transpose_map(std::span<const float> values, std::uint32_t width,
                                               std::uint32_t height);
// The same into `out` (width × height values, not `values` itself).
void transpose_into(std::span<const float> values, std::span<float> out, std::uint32_t width,
                    std::uint32_t height);

}  // namespace corvanthel_compose::effects
