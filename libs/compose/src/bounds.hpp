// Content bounds of surfaces, remembered per tile in a process-wide cache: a tile that still
// exists has not changed, so a surface that differs from an earlier one by a few tiles scans only
// those. Safe from any number of threads.
#pragma once

#include "corvanthel_geom/geom.hpp"
#include "corvanthel_raster/surface.hpp"

namespace corvanthel_compose::bounds {

// The smallest rectangle holding every pixel that differs from the surface's default pixel;
// (0, 0, 0, 0) when there is none.
[[nodiscard]] corvanthel_geom::Rect content_bounds(const corvanthel_raster::Surface& surface);

}  // namespace corvanthel_compose::bounds
