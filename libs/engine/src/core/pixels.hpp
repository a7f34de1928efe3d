// Pixel routines of the engine's commands: clearing and filling a rectangle of a surface,
// optionally through a selection mask.
#pragma once

#include <optional>
#include <vector>

#include "corvanthel_engine/tool_state.hpp"
#include "corvanthel_raster/surface.hpp"

namespace corvanthel_doc::adjust {
struct Adjustment;
}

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

// The pixels of `rect` with `adjustment` applied, blended with the old ones by the mask's values
// (1 without a mask), in the surface's encoding. `mode` chooses the adjustment gamma at 8 and 16
// bits: 1.732 for Bitmap, Grayscale and Duotone, none otherwise; 32-bit surfaces use 1.
[[nodiscard]] std::vector<float> adjusted(const Surface& surface, const Rect& rect,
                                          const corvanthel_doc::adjust::Adjustment& adjustment,
                                          const std::optional<Surface>& mask, corvanthel_color::ColorMode mode);

// Adjusts the surface's content bounds in place (nothing when it has no content).
void adjust_surface(Surface& surface, const corvanthel_doc::adjust::Adjustment& adjustment,
                    const std::optional<Surface>& mask, corvanthel_color::ColorMode mode);

}  // namespace corvanthel_engine::pixels
