// Applying a kept filter command to a surface, for smart filters: the command id and its
// parameters give a new surface, or nothing when the id is not one this engine can apply here
// or its parameters are refused (the caller then keeps the pixels it had). Touches nothing but
// its arguments; safe from any thread.
#pragma once

#include <optional>
#include <string_view>

#include "corvanthel_base/json.hpp"
#include "corvanthel_geom/geom.hpp"
#include "corvanthel_raster/surface.hpp"

namespace corvanthel_engine::filters {

// `rect` is the rectangle to process, `mask` the selection, `bounds` the image's bounds. The
// filters without parameters (Solarize, Find Edges) are answered; every other family gives
// nothing until its reader is built.
[[nodiscard]] std::optional<corvanthel_raster::Surface> apply_filter_to_surface(
    std::string_view id, const corvanthel_base::json::Value& params,
    const corvanthel_raster::Surface& surface, const corvanthel_geom::Rect& rect,
    const corvanthel_raster::Surface* mask, const corvanthel_geom::Rect& bounds);

}  // namespace corvanthel_engine::filters
