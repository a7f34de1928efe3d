// The detail sharpening that PreserveDetails adds when enlarging: the Unsharp Mask filter with
// amount 30 and threshold 0, run through the tiled filter runner with the filter's own margin.
#include <algorithm>
#include <cstdint>
#include <optional>

#include "corvanthel_algo/filter_params.hpp"
#include "corvanthel_algo/filter_runner.hpp"
#include "corvanthel_algo/resample.hpp"
#include "corvanthel_base/saturating.hpp"

namespace corvanthel_algo::resample {

void sharpen_enlarged(corvanthel_raster::Surface& result, float radius,
                      const corvanthel_geom::Rect& bounds) {
  using corvanthel_base::saturating_add;
  const FilterParams params{FilterParams::UnsharpMask{30.0f, radius, 0.0f}};
  const Halo halo = params.halo();
  corvanthel_geom::Rect target = bounds;
  std::int32_t tile_edge = 256;
  if (!halo.whole) {
    const corvanthel_geom::Rect content = result.content_bounds();
    if (content.is_empty()) return;
    const auto margin = static_cast<std::int32_t>(std::min<std::uint32_t>(halo.margin, INT32_MAX));
    target = {saturating_add(content.x0, -margin), saturating_add(content.y0, -margin),
              saturating_add(content.x1, margin), saturating_add(content.y1, margin)};
    // Tiles at least twice the margin wide, so that the border read is not most of each tile.
    const std::int64_t edge = 64 * ((2 * std::int64_t{margin} + 63) / 64);
    tile_edge = static_cast<std::int32_t>(std::clamp<std::int64_t>(edge, 256, 2048));
  }
  if (target.is_empty()) return;
  result = apply_tiled(result, params, target, bounds, nullptr, tile_edge, std::nullopt);
}

}  // namespace corvanthel_algo::resample
