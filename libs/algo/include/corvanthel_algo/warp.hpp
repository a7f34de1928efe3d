// Placing a source image onto the canvas: the source's pixels resampled (bilinear, straight
// samples) through an affine or projective placement onto a rectangle of document pixels, for
// the unfiltered pixels a smart object's filters start from. Pure functions.
#pragma once

#include <optional>

#include "corvanthel_algo/homography.hpp"
#include "corvanthel_geom/geom.hpp"
#include "corvanthel_geom/warp.hpp"
#include "corvanthel_raster/surface.hpp"

namespace corvanthel_algo::warp {

// `source` (its pixels at source coordinates) placed by `transform`, resampled over `target`
// into a surface of the source's format whose default pixel is all zero. A warp is not followed:
// the placement of its frame is used.
[[nodiscard]] corvanthel_raster::Surface place_source(
    const corvanthel_raster::Surface& source, const corvanthel_geom::Rect& target,
    const corvanthel_geom::Affine& transform,
    const std::optional<corvanthel_geom::warp::Warp>& warp);

// The same through a projective placement.
[[nodiscard]] corvanthel_raster::Surface place_source_projective(
    const corvanthel_raster::Surface& source, const corvanthel_geom::Rect& target,
    const Homography& placement);

}  // namespace corvanthel_algo::warp
