// Small helpers shared by the compositor's sources.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "corvanthel_doc/vector.hpp"
#include "corvanthel_geom/geom.hpp"
#include "corvanthel_raster/surface.hpp"

namespace corvanthel_compose::detail {

using corvanthel_geom::Rect;

// `r` grown by m on every side, edges saturating at the int32 range.
Rect grow(const Rect& r, std::int64_t m);
// floor / ceil of a double as int32, saturating; NaN gives 0.
std::int32_t floor_to_i32(double v);
std::int32_t ceil_to_i32(double v);
// The path's control bounds with every coordinate floored; none when absent or empty.
std::optional<Rect> floored_control_bounds(const corvanthel_doc::vector::Path& path);
// The surface's default pixel has an alpha sample and it is at most 0.
bool default_transparent(const corvanthel_raster::Surface& s);
// An empty rectangle as (0, 0, 0, 0).
Rect normalize(const Rect& r);
// A stored alpha sample as the compositor takes it: within 0..1, NaN as 0. Only float samples
// can lie outside.
inline float stored_alpha(float a) { return a > 0.0f ? (a < 1.0f ? a : 1.0f) : 0.0f; }
// The layer pixels of `s` over `rect` as straight RGBA (colours unclamped) into `out`, each alpha
// as `stored_alpha` takes it.
void read_layer_rgba(const corvanthel_raster::Surface& s, const Rect& rect,
                     std::span<corvanthel_raster::Rgba> out);

}  // namespace corvanthel_compose::detail
