// The magic eraser's pixel work: the pixels a wand mask covers lose their alpha, or blend
// towards a background colour when one is given (a layer whose transparency is locked). Works
// in the surface's own sample encoding; the caller owns the document edit.
#pragma once

#include <optional>
#include <vector>

#include "corvanthel_algo/selection.hpp"
#include "corvanthel_geom/geom.hpp"
#include "corvanthel_raster/surface.hpp"

namespace corvanthel_algo::erase {

using corvanthel_geom::Rect;
using corvanthel_raster::Surface;

// Erases `mask` from `target` at `opacity` (clamped to 0..1, not finite counting as 0), under
// `selection` when there is one. With `background` (working values of the surface's colour
// channels, alpha excluded) the covered colours move towards it and alpha stays; without it
// the covered alpha falls, a pixel erased whole becoming all zero bytes, and tiles left equal to
// the default pixel are dropped. Returns the bounds of the tiles written, empty when none was.
Rect magic_erase(Surface& target, const selection::MaskRegion& mask,
                 const std::optional<Surface>& selection,
                 const std::optional<std::vector<float>>& background, float opacity);

}  // namespace corvanthel_algo::erase
