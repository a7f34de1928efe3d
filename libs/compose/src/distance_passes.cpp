#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "corvanthel_base/panic.hpp"
#include "corvanthel_base/pool_for.hpp"
#include "corvanthel_compose/distance.hpp"
#include "distance_passes.hpp"

namespace corvanthel_compose::effects::distance_passes {

void columns_by_scan(std::span<const std::uint8_t> mask, std::uint32_t width, std::uint32_t height,
                     float* dist, std::uint32_t* nearest) {
  if (height > kExactHeight)
    corvanthel_base::panic("column scan of a mask taller than its exact height");
  const std::size_t W = width, H = height;
  // Columns in strips whose rows are whole runs of memory; each strip is scanned down, keeping
  // the nearest seed at or above every pixel in `nearest`, then up, choosing between that and the
  // nearest seed at or below. A missing seed lies so far beyond the map that the other one wins.
  constexpr std::size_t kStrip = 512;
  constexpr std::int32_t kNoneAbove = std::numeric_limits<std::int32_t>::min() / 2;
  constexpr std::int32_t kNoneBelow = std::numeric_limits<std::int32_t>::max() / 2;
  const std::uint32_t last_row = height == 0 ? 0 : height - 1;
  const std::int32_t far = std::bit_cast<std::int32_t>(kFar);
  corvanthel_base::pool_for_runs(
      0, (W + kStrip - 1) / kStrip, 1, [&](std::size_t first, std::size_t last) {
        std::int32_t edge[kStrip];
        for (std::size_t strip = first; strip != last; ++strip) {
          const std::size_t x0 = strip * kStrip, n = std::min(kStrip, W - x0);
          std::fill(edge, edge + n, kNoneAbove);
          for (std::size_t y = 0; y < H; ++y) {
            const std::uint8_t* m = mask.data() + y * W + x0;
            std::uint32_t* above = nearest + y * W + x0;
            const std::int32_t row = static_cast<std::int32_t>(y);
            for (std::size_t c = 0; c < n; ++c) {
              edge[c] = m[c] != 0 ? row : edge[c];
              above[c] = static_cast<std::uint32_t>(edge[c]);
            }
          }
          std::fill(edge, edge + n, kNoneBelow);
          for (std::size_t y = H; y-- > 0;) {
            const std::uint8_t* m = mask.data() + y * W + x0;
            std::uint32_t* near = nearest + y * W + x0;
            float* d = dist + y * W + x0;
            const std::int32_t row = static_cast<std::int32_t>(y);
            const std::int32_t lonely = static_cast<std::int32_t>(y == 0 ? 0 : last_row);
            for (std::size_t c = 0; c < n; ++c) {
              edge[c] = m[c] != 0 ? row : edge[c];
              const std::int32_t up = static_cast<std::int32_t>(near[c]), down = edge[c];
              const std::int32_t p = row - up <= down - row ? up : down;
              // Without a seed either way, p is kNoneBelow: far, but its square is still finite.
              const std::int32_t none =
                  -static_cast<std::int32_t>((up == kNoneAbove) & (down == kNoneBelow));
              const float dy = static_cast<float>(row - p);
              const std::int32_t sq = std::bit_cast<std::int32_t>(dy * dy);
              d[c] = std::bit_cast<float>((far & none) | (sq & ~none));
              near[c] = static_cast<std::uint32_t>((lonely & none) | (p & ~none));
            }
          }
        }
      });
}

void finish_row(const float* squared, const std::uint32_t* rows, const std::uint32_t* arg,
                std::size_t width, float* dist, std::uint32_t* nearest) {
  for (std::size_t x = 0; x < width; ++x) dist[x] = std::sqrt(squared[x]);
  for (std::size_t x = 0; x < width; ++x)
    nearest[x] = static_cast<std::uint32_t>(rows[arg[x]] * width + arg[x]);
}

}  // namespace corvanthel_compose::effects::distance_passes
