// Rectangles cut into square work tiles and grown by margins, for the tiled passes of edge
// refinement, decontamination and Select Sky.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "corvanthel_base/saturating.hpp"
#include "corvanthel_geom/geom.hpp"

namespace corvanthel_algo {

// The tiles of `rect` from its top-left corner, `size` pixels square, the last of each row and
// column cut short at its edge; rows of tiles outer, left to right within a row.
inline std::vector<corvanthel_geom::Rect> tiles_of(const corvanthel_geom::Rect& rect,
                                                   std::int32_t size) {
  std::vector<corvanthel_geom::Rect> out;
  if (rect.is_empty()) return out;
  for (std::int64_t y = rect.y0; y < rect.y1; y += size)
    for (std::int64_t x = rect.x0; x < rect.x1; x += size)
      out.push_back({std::int32_t(x), std::int32_t(y),
                     std::int32_t(std::min<std::int64_t>(x + size, rect.x1)),
                     std::int32_t(std::min<std::int64_t>(y + size, rect.y1))});
  return out;
}

// `r` grown by `by` on every side, the edges saturating at the 32-bit limits.
inline corvanthel_geom::Rect grown(const corvanthel_geom::Rect& r, std::int32_t by) {
  using corvanthel_base::saturating_add;
  return {saturating_add(r.x0, -by), saturating_add(r.y0, -by), saturating_add(r.x1, by),
          saturating_add(r.y1, by)};
}

}  // namespace corvanthel_algo
