// Writing a rectangle of a surface a band of whole tile rows at a time, the bands side by side on
// the pool: bands of tile rows share no stored tile, so each is written into a surface of its own
// that holds the band's tiles for the while.
#pragma once

#include <functional>
#include <vector>

#include "corvanthel_raster/surface.hpp"

namespace corvanthel_engine::bands {

using corvanthel_geom::Rect;
using corvanthel_raster::Surface;

// `r` cut at the rows where tiles begin, top to bottom.
[[nodiscard]] std::vector<Rect> tile_row_bands(const Rect& r);

// `write(part, band)` for every band of `tile_row_bands(r)` on the pool, `part` a surface of
// `surface`'s format and default holding the band's tiles of `surface`, which take its tiles back
// afterwards (those `write` removed stay absent). `write` sets every pixel of its band: the tiles
// `r` covers whole start as new memory of unspecified bytes, had at once here (the resident memory
// of dead tiles first) instead of fresh pages faulted in on the workers. A rectangle of one band
// is written into `surface` itself.
void write_in_bands(Surface& surface, const Rect& r,
                    const std::function<void(Surface& part, const Rect& band)>& write);
// `write_in_bands` with each band cut at the tile columns as well: every piece is the part of `r`
// in one stored tile, so a rectangle of a few tile rows still keeps every thread busy.
void write_in_tiles(Surface& surface, const Rect& r,
                    const std::function<void(Surface& part, const Rect& piece)>& write);

}  // namespace corvanthel_engine::bands
