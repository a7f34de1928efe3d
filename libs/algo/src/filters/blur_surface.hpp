// The methods of Surface Blur, for tests that hold them against each other.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "corvanthel_algo/image.hpp"
#include "corvanthel_algo/work_context.hpp"
#include "corvanthel_geom/geom.hpp"

namespace corvanthel_algo::blur::detail {

// The window radius and the threshold as a difference of values, as Surface Blur derives them.
struct SurfaceWindow {
  std::int64_t radius = 0;  // R, the window being 2R + 1 pixels square
  float width = 0.0f;       // W, the difference at which a weight reaches 0
  std::int32_t levels = 0;  // K, W in whole 8-bit levels
};
[[nodiscard]] SurfaceWindow surface_window(float radius, float threshold);

// The weighted sum over every window position. Both methods ask `stop` between rows.
[[nodiscard]] std::vector<float> surface_direct(const Image& image,
                                                const corvanthel_geom::Rect& target, bool alpha,
                                                const SurfaceWindow& w,
                                                const TileStop& stop = TileStop::never());
// The sliding histogram of 8-bit levels; nothing when a sample the window reaches is not an exact
// level.
[[nodiscard]] std::optional<std::vector<float>> surface_histogram(
    const Image& image, const corvanthel_geom::Rect& target, bool alpha, const SurfaceWindow& w,
    const TileStop& stop = TileStop::never());
// The sliding histogram of 16-bit codes, each coarse bin of 64 codes holding its count and the
// sums of its codes and of their squares, so that a bin on one side of the centre adds its
// weighted sums at once; nothing when a sample the window reaches is not an exact code.
[[nodiscard]] std::optional<std::vector<float>> surface_histogram16(
    const Image& image, const corvanthel_geom::Rect& target, bool alpha, const SurfaceWindow& w,
    const TileStop& stop = TileStop::never());

}  // namespace corvanthel_algo::blur::detail
