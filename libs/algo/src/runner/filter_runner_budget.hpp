// The runner with its batch budget given, for tests that compare batchings.
#pragma once

#include "corvanthel_algo/filter_runner.hpp"

namespace corvanthel_algo::detail {

[[nodiscard]] std::expected<corvanthel_raster::Surface, Cancelled> apply_tiled_budget(
    const corvanthel_raster::Surface& source, const FilterParams& params,
    const corvanthel_geom::Rect& target, const corvanthel_geom::Rect& bounds,
    const corvanthel_raster::Surface* mask, std::int32_t tile_edge,
    std::optional<corvanthel_geom::Rect> clip, const std::function<bool()>& cancel,
    const std::function<void(float)>& progress, std::uint64_t budget);

}  // namespace corvanthel_algo::detail
