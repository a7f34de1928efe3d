// Helpers of the transform commands that other command families share: the active-layer rule and
// straight-alpha compositing of one surface over another.
#pragma once

#include <optional>
#include <string>

#include "corvanthel_algo/homography.hpp"
#include "corvanthel_raster/surface.hpp"

namespace corvanthel_engine {
class Session;
}

namespace corvanthel_engine::transform_cmds {

// Enabled when the active document has an active layer, else "no active layer".
std::optional<std::string> has_layer(const Session& session);

// Lays `source` over `destination` (straight alpha, source over) within the source's content
// bounds; alpha-only surfaces combine alpha alone. Nothing when the source is empty.
void composite_over(corvanthel_raster::Surface& destination,
                    const corvanthel_raster::Surface& source);

// The single-channel surface resampled through the projective map `h` (interpolation 0 nearest,
// 1 bilinear, 2 bicubic), with the same format and default value. Only pixels inside `limit` are
// computed: the result is clipped to it, which bounds the work however far `h` throws the content.
[[nodiscard]] corvanthel_raster::Surface warp_gray(const corvanthel_raster::Surface& surface,
                                                   const corvanthel_algo::Homography& h,
                                                   int interpolation,
                                                   const corvanthel_geom::Rect& limit);

}  // namespace corvanthel_engine::transform_cmds
