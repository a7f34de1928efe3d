// Source placement: a whole-pixel move, a projective resampling, or a mesh warp that follows the
// layer warp and then the placement, all bicubic.
#include "corvanthel_algo/warp.hpp"

#include <cmath>
#include <cstdint>

#include "corvanthel_algo/mesh_warp.hpp"
#include "corvanthel_algo/resample.hpp"
#include "corvanthel_algo/transform.hpp"
#include "corvanthel_base/saturating.hpp"

namespace corvanthel_algo::warp {

namespace {

using corvanthel_geom::Point;
using corvanthel_raster::Surface;

constexpr auto kBicubic = static_cast<std::uint32_t>(transform::Interp::Bicubic);

// An absent warp and an identity warp both count as no movement, so the callers below skip the
// mesh and resample directly.
bool moves_points(const std::optional<corvanthel_geom::warp::Warp>& warp) {
  return warp && !warp->is_identity();
}

bool near_whole(double v) { return std::abs(v - std::round(v)) < 1e-9; }

}  // namespace

// For a named style the returned map holds its own prepared copy. For a Custom style, or when
// preparation yields nothing, it refers to `warp`, which must then outlive the map.
PointMap point_map(const corvanthel_geom::warp::Warp& warp) {
  using corvanthel_geom::warp::WarpStyle;
  if (warp.style != WarpStyle::Custom)
    if (const auto prepared = corvanthel_geom::warp::StyleWarp::create(
            warp.style, warp.vertical, warp.bounds, warp.bend, warp.h_distort, warp.v_distort))
      return [style = *prepared](Point p) { return style.apply(p); };
  return [&warp](Point p) { return warp.map(p); };
}

Surface place_source(const Surface& source, const corvanthel_geom::Rect& source_rect,
                     const corvanthel_geom::Affine& placement,
                     const std::optional<corvanthel_geom::warp::Warp>& warp,
                     const std::optional<corvanthel_geom::Rect>& limit) {
  const auto& [a, b, c, d, e, f] = placement.m;
  // The warp is tested first because even a whole-pixel placement has to bend the points before it
  // moves them.
  if (moves_points(warp))
    return warp_mesh_surface(
        source, source_rect,
        [&, bend = point_map(*warp)](Point p) { return placement.apply(bend(p)); }, kBicubic,
        limit);
  // With an identity matrix and whole offsets the pixels can be shifted without resampling. An
  // offset of 2.9999999999 is rounded to 3 before the cast.
  if (std::abs(a - 1) < 1e-9 && std::abs(b) < 1e-9 && std::abs(c) < 1e-9 &&
      std::abs(d - 1) < 1e-9 && near_whole(e) && near_whole(f))
    return resample::translate_surface(
        source, corvanthel_base::saturating_cast<std::int32_t>(std::round(e)),
        corvanthel_base::saturating_cast<std::int32_t>(std::round(f)));
  return transform::warp_surface(source, source_rect, Homography{{a, c, e, b, d, f, 0, 0, 1}},
                                 transform::Interp::Bicubic);
}

Surface place_source_projective(const Surface& source, const corvanthel_geom::Rect& source_rect,
                                const Homography& placement,
                                const std::optional<corvanthel_geom::warp::Warp>& warp,
                                const std::optional<corvanthel_geom::Rect>& limit) {
  // A plain projective placement has no whole-pixel shortcut, and `limit` has effect just on the
  // mesh path.
  if (!moves_points(warp))
    return transform::warp_surface(source, source_rect, placement, transform::Interp::Bicubic);
  return warp_mesh_surface(
      source, source_rect, [&, bend = point_map(*warp)](Point p) { return placement.map(bend(p)); },
      kBicubic, limit);
}

}  // namespace corvanthel_algo::warp
