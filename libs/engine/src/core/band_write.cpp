/*
 * Cuts a rectangle at stored-tile boundaries and runs a writer over the pieces on the pool, each
 * piece in a temporary surface of its own. Both entry points build a piece list and hand it to
 * write_pieces, which moves the tiles out, runs the writers and puts the tiles back. The target
 * surface gives up and regains its tiles outside the parallel part, so the workers share no tile
 * map.
 */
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
    // Shifting down and up again finds the next tile boundary, for negative rows too. It is
    // computed in 64 bits because it can pass the 32-bit range before the cut to r.y1. If tiles
    // were 256 rows high, rows 100 to 600 would give 100-256, 256-512 and 512-600.
    const std::int64_t next = std::min<std::int64_t>(r.y1, ((y >> corvanthel_geom::kTileShift) + 1)
                                                               << corvanthel_geom::kTileShift);
    out.push_back(Rect{r.x0, static_cast<std::int32_t>(y), r.x1, static_cast<std::int32_t>(next)});
    y = next;
  }
  return out;
}

namespace {

// `write(part, piece)` for every piece on the pool, `part` holding the piece's tiles; no two
// pieces touch the same stored tile.
void write_pieces(Surface& surface, const Rect& r, const std::vector<Rect>& pieces,
                  const std::function<void(Surface& part, const Rect& piece)>& write) {
  std::size_t whole = 0;
  for (const Rect& piece : pieces)
    for (const corvanthel_geom::TileCoord t : piece.tiles())
      whole += r.contains(Rect::of_tile(t)) ? 1 : 0;
  std::vector<std::shared_ptr<corvanthel_raster::Tile>> fresh;
  try {
    fresh = corvanthel_raster::fresh_tiles(
        whole, corvanthel_raster::kTilePixels * surface.format().bytes_per_pixel());
  } catch (const std::bad_alloc&) {
    fresh.clear();  // each piece's writer then asks for its own
  }
  std::size_t next = 0;
  std::vector<Surface> parts;
  parts.reserve(pieces.size());
  for (const Rect& piece : pieces) {
    parts.push_back(Surface::with_default_bytes(surface.format(), surface.default_bytes()));
    for (auto& [coord, tile] : surface.take_tiles(piece)) {
      // Only tiles wholly inside the rectangle are swapped for fresh memory. A tile on its edge
      // keeps its old pixels, since the writer does not set those outside. The size test also
      // covers the empty list left by a failed allocation.
      if (next < fresh.size() && r.contains(Rect::of_tile(coord))) tile = std::move(fresh[next++]);
      parts.back().set_tile(coord, std::move(tile));
    }
  }
  corvanthel_base::pool_for(std::size_t{0}, pieces.size(),
                            [&](std::size_t b) { write(parts[b], pieces[b]); });
  std::vector<std::pair<corvanthel_geom::TileCoord, std::shared_ptr<corvanthel_raster::Tile>>> back;
  for (const Surface& part : parts)
    for (const auto& [coord, tile] : part.tiles()) back.emplace_back(coord, tile);
  surface.set_tiles(std::move(back));
}

}  // namespace

void write_in_bands(Surface& surface, const Rect& r,
                    const std::function<void(Surface& part, const Rect& band)>& write) {
  if (r.is_empty()) return;
  const std::vector<Rect> bands = tile_row_bands(r);
  if (bands.size() < 2) return write(surface, r);
  write_pieces(surface, r, bands, write);
}

void write_in_tiles(Surface& surface, const Rect& r,
                    const std::function<void(Surface& part, const Rect& piece)>& write) {
  if (r.is_empty()) return;
  std::vector<Rect> pieces;
  for (const Rect& band : tile_row_bands(r))
    for (const corvanthel_geom::TileCoord t : band.tiles())
      pieces.push_back(Rect::of_tile(t).intersect(band));
  // A single piece needs no tile exchange, so the writer gets the target surface itself.
  if (pieces.size() < 2) return write(surface, r);
  write_pieces(surface, r, pieces, write);
}

}  // namespace corvanthel_engine::bands
