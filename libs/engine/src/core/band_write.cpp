#include "core/band_write.hpp"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>

#include "corvanthel_base/pool_for.hpp"
#include "corvanthel_raster/fresh_tiles.hpp"

namespace corvanthel_engine::bands {

std::vector<Rect> tile_row_bands(const Rect& r) {
  std::vector<Rect> out;
  for (std::int64_t y = r.y0; y < r.y1;) {
    const std::int64_t next = std::min<std::int64_t>(r.y1, ((y >> corvanthel_geom::kTileShift) + 1)
                                                               << corvanthel_geom::kTileShift);
    out.push_back(Rect{r.x0, static_cast<std::int32_t>(y), r.x1, static_cast<std::int32_t>(next)});
    y = next;
  }
  return out;
}

void write_in_bands(Surface& surface, const Rect& r,
                    const std::function<void(Surface& part, const Rect& band)>& write) {
  if (r.is_empty()) return;
  const std::vector<Rect> bands = tile_row_bands(r);
  if (bands.size() < 2) return write(surface, r);
  std::size_t whole = 0;
  for (const Rect& band : bands)
    for (const corvanthel_geom::TileCoord t : band.tiles())
      whole += r.contains(Rect::of_tile(t)) ? 1 : 0;
  std::vector<std::shared_ptr<corvanthel_raster::Tile>> fresh;
  try {
    fresh = corvanthel_raster::fresh_tiles(
        whole, corvanthel_raster::kTilePixels * surface.format().bytes_per_pixel());
  } catch (const std::bad_alloc&) {
    fresh.clear();  // each band's writer then asks for its own
  }
  std::size_t next = 0;
  std::vector<Surface> parts;
  parts.reserve(bands.size());
  for (const Rect& band : bands) {
    parts.push_back(Surface::with_default_bytes(surface.format(), surface.default_bytes()));
    for (auto& [coord, tile] : surface.take_tiles(band)) {
      if (next < fresh.size() && r.contains(Rect::of_tile(coord))) tile = std::move(fresh[next++]);
      parts.back().set_tile(coord, std::move(tile));
    }
  }
  corvanthel_base::pool_for(std::size_t{0}, bands.size(),
                            [&](std::size_t b) { write(parts[b], bands[b]); });
  std::vector<std::pair<corvanthel_geom::TileCoord, std::shared_ptr<corvanthel_raster::Tile>>> back;
  for (const Surface& part : parts)
    for (const auto& [coord, tile] : part.tiles()) back.emplace_back(coord, tile);
  surface.set_tiles(std::move(back));
}

}  // namespace corvanthel_engine::bands
