// Shape layers with a stroke rendered as two surfaces, fill alone and stroke alone, with the
// stroke reconciled against the layer's cached pixels; kept in a process-wide cache of 32 entries.
// Safe from any number of threads.
#pragma once

#include <optional>
#include <utility>

#include "corvanthel_doc/shape_layer.hpp"
#include "corvanthel_geom/geom.hpp"
#include "corvanthel_raster/surface.hpp"

namespace corvanthel_compose::shape_split {

inline constexpr std::size_t kCacheEntries = 32;

// (fill, stroke) as RGB 8-bit surfaces with alpha over `rect`; none when the shape has no stroke.
[[nodiscard]] std::optional<std::pair<corvanthel_raster::Surface, corvanthel_raster::Surface>> split(
    const corvanthel_doc::vector::ShapeLayer& shape, const corvanthel_geom::Rect& rect);

}  // namespace corvanthel_compose::shape_split
