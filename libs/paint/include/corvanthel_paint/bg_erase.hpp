// The background eraser: lowers the alpha of the pixels under a stroke whose colour lies close to
// a sampled background colour, optionally sparing those close to the foreground colour. Colours
// compare in the layer's own channels, on the stroke's work copy, so later dabs see what earlier
// ones erased.
#pragma once

#include <array>

#include "corvanthel_geom/geom.hpp"
#include "corvanthel_paint/dynamics.hpp"
#include "corvanthel_paint/replace.hpp"
#include "corvanthel_raster/surface.hpp"

namespace corvanthel_paint::bg_erase {

struct EraserOptions {
  std::array<float, 4> foreground = {0.0f, 0.0f, 0.0f, 1.0f};
  std::array<float, 4> background = {1.0f, 1.0f, 1.0f, 1.0f};
  float tolerance = 0.0f;  // 0..1; a value that is not finite counts as 0
  replace::Sampling sampling = replace::Sampling::Continuous;
  replace::Limits limits = replace::Limits::Contiguous;
  bool protect_foreground = false;
};

// One stroke on `target`, which must have alpha; the stroke rectangle, or (0, 0, 0, 0) (and the
// surface untouched) without alpha or without dabs.
corvanthel_geom::Rect apply_background_eraser(corvanthel_raster::Surface& target,
                                              const dynamics::Stroke& stroke,
                                              const EraserOptions& options,
                                              const corvanthel_raster::Surface* selection);

}  // namespace corvanthel_paint::bg_erase
