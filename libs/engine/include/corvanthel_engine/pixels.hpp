// Pixel routines of the engine's commands: clearing and filling a rectangle of a surface,
// optionally through a selection mask.
#pragma once

#include <optional>

#include "corvanthel_engine/tool_state.hpp"
#include "corvanthel_raster/surface.hpp"

namespace corvanthel_engine::pixels {

using corvanthel_geom::Rect;
using corvanthel_raster::Surface;

// In each pixel of `rect`, alpha becomes alpha × (1 − t) with t the mask value (1 without a
// mask); a pixel whose alpha falls to 0 or below has every channel zeroed. The surface is then
// pruned. A surface without alpha is left as it is. `mask` holds the mask's values over `rect`.
void clear_surface(Surface& surface, const Rect& rect, const std::optional<Surface>& mask);

// Lays `color` (straight RGBA) over each pixel of `rect` whose mask value t is above 0 with
// coverage colour alpha × t; alpha is kept when `keep_alpha`, else becomes the covered alpha.
// The colour is converted to the surface's mode.
void fill_surface(Surface& surface, const Rect& rect, const Rgba& color, const std::optional<Surface>& mask,
                  bool keep_alpha);

}  // namespace corvanthel_engine::pixels
