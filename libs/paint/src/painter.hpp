// The frame shared by the brushes that paint a work copy of a stroke's rectangle and write it
// back once (mixer, colour replacement, background eraser).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "corvanthel_paint/render.hpp"

namespace corvanthel_paint::detail {

using corvanthel_geom::Rect;
using corvanthel_raster::Surface;

// The dab rectangles of `dabs` and their union.
struct StrokeArea {
  std::vector<Rect> dabs;
  Rect stroke;
};
[[nodiscard]] StrokeArea stroke_area(const render::BrushContext& ctx,
                                     std::span<const dynamics::Dab> dabs);

// The selection's first value at every pixel of `rect` (all 1 without a selection).
[[nodiscard]] std::vector<float> selection_values(const Surface* selection, const Rect& rect);

// `work` blended into `orig` over `rect` by m = `scale` × selection, then written to `target`:
// alpha-weighted when the format has alpha and `lock_alpha` is off, else linear with the alpha
// value kept under the lock.
void write_back(Surface& target, const Rect& rect, std::vector<float>& orig,
                const std::vector<float>& work, const Surface* selection, float scale,
                bool lock_alpha);

// Keeps the 4-connected part of the positive values of `mask` (over `area`, row-major) that
// holds the pixel `seed` clamped into `area`; all of it becomes 0 when the seed's value is 0.
void keep_component(std::vector<float>& mask, const Rect& area, std::int64_t seed_x,
                    std::int64_t seed_y);

}  // namespace corvanthel_paint::detail
