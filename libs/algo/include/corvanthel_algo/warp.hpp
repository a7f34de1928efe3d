// Placing a smart object's source content in document space: the source's pixels inside a
// rectangle carried by an affine or projective placement, after an optional warp, resampled
// bicubically (or moved by whole pixels when the placement is one). Pure functions.
#pragma once

#include <optional>

#include "corvanthel_algo/homography.hpp"
#include "corvanthel_algo/mesh_warp.hpp"
#include "corvanthel_geom/geom.hpp"
#include "corvanthel_geom/warp.hpp"
#include "corvanthel_raster/surface.hpp"

namespace corvanthel_algo::warp {

// The layer warp as a point map for the mesh warps: a preset prepared once, not again for every
// grid vertex.
[[nodiscard]] PointMap point_map(const corvanthel_geom::warp::Warp& warp);

// `source`'s pixels inside `source_rect` (usually its content bounds) placed by `placement`.
// Without a warp that moves points: a whole-pixel translation moves the content unchanged
// (`translate_surface`, same format and default), any other placement resamples it through
// `warp_surface`. With one: the point map that applies the warp and then the placement, through
// `warp_mesh_surface`. Resampled results are alpha surfaces with a transparent default. With a
// `limit` the warp through the mesh makes only the pixels inside it (the others are those it
// would make without one); the roads without a warp ignore it.
[[nodiscard]] corvanthel_raster::Surface place_source(
    const corvanthel_raster::Surface& source, const corvanthel_geom::Rect& source_rect,
    const corvanthel_geom::Affine& placement,
    const std::optional<corvanthel_geom::warp::Warp>& warp,
    const std::optional<corvanthel_geom::Rect>& limit = std::nullopt);

// The same through a projective placement: `warp_surface` without a warp that moves points, the
// warp and then the homography through `warp_mesh_surface` with one, `limit` as above.
[[nodiscard]] corvanthel_raster::Surface place_source_projective(
    const corvanthel_raster::Surface& source, const corvanthel_geom::Rect& source_rect,
    const Homography& placement, const std::optional<corvanthel_geom::warp::Warp>& warp,
    const std::optional<corvanthel_geom::Rect>& limit = std::nullopt);

}  // namespace corvanthel_algo::warp
