// The selection's outline for the marching ants: the mask's boundary traced on a grid of square
// cells (one sample a cell), the scale matched to the zoom, the traced region and the one-entry
// cache that keeps a trace until the selection, the region or the scale change.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "corvanthel_geom/geom.hpp"

namespace corvanthel_raster {
class Surface;
}

namespace corvanthel_ui::outline {

// A horizontal or vertical edge, (x0, y0) to (x1, y1) in document pixels.
using Segment = std::array<std::int32_t, 4>;

// The boundary of `mask` (first channel above 0.5 is inside; exactly 0.5 is outside) within
// `bounds`, sampled at the centre pixel of each `step` × `step` cell (below 2: 1): horizontal
// edges first, boundary by boundary from the top, then vertical ones from the left; each clamped
// into the bounds. Empty bounds read nothing.
[[nodiscard]] std::vector<Segment> outline_scaled(const corvanthel_raster::Surface& mask,
                                                  const corvanthel_geom::Rect& bounds,
                                                  std::int32_t step);

// The cell size for a zoom: 2^floor(log2(1 / max(zoom, 0.001))), 1 to 64.
[[nodiscard]] std::int32_t scale_for(float zoom);
// The region to trace: the visible document range (minimum and maximum corners, any order) in
// blocks of 256 × k pixels, with one block of margin on every side.
[[nodiscard]] corvanthel_geom::Rect region_for(double x0, double y0, double x1, double y1,
                                               std::int32_t k);
// The cache key of a trace: the mask's tiles (identity and place), the region, k and the
// document.
[[nodiscard]] std::uint64_t trace_key(const corvanthel_raster::Surface& mask,
                                      const corvanthel_geom::Rect& region, std::int32_t k,
                                      std::uint64_t doc_id);

// The last trace: its document, key and segments.
struct Cache {
  std::uint64_t doc = 0;
  std::uint64_t key = 0;
  bool valid = false;
  std::shared_ptr<const std::vector<Segment>> segments;
};

}  // namespace corvanthel_ui::outline
