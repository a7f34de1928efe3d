// Moving and cropping surfaces by whole pixels, tile by tile.
#include "corvanthel_algo/resample.hpp"

#include <algorithm>
#include <cstring>
#include <cmath>
#include <cstdint>
#include <vector>

namespace corvanthel_algo::resample {

using corvanthel_geom::Rect;
using corvanthel_raster::Surface;

Surface translate_surface(const Surface& surface, std::int32_t dx, std::int32_t dy) {
  Surface out = Surface::with_default_bytes(surface.format(), surface.default_bytes());
  const Rect b = surface.content_bounds();
  if (b.width() <= 0 || b.height() <= 0) return out;
  if (dx == 0 && dy == 0) return surface;
  constexpr std::int64_t kTile = corvanthel_geom::kTileSize;
  // An offset of whole tiles moves the tiles themselves: no pixel is copied. Tiles that would
  // land beyond the 32-bit coordinate range are dropped.
  if (dx % kTile == 0 && dy % kTile == 0) {
    const std::int64_t tdx = dx / kTile, tdy = dy / kTile;
    const std::int64_t lowest = INT32_MIN / kTile, highest = INT32_MAX / kTile - 1;
    for (const auto& [coord, tile] : surface.tiles()) {
      const std::int64_t tx = coord.tx + tdx, ty = coord.ty + tdy;
      if (tx < lowest || tx > highest || ty < lowest || ty > highest) continue;
      out.set_tile(corvanthel_geom::TileCoord{static_cast<std::int32_t>(tx), static_cast<std::int32_t>(ty)}, tile);
    }
    return out;
  }
  // The corners are computed in 64 bits and saturated to the 32-bit range; the pixels that would
  // land beyond it are dropped.
  const auto shift = [](std::int32_t v, std::int32_t d) {
    return static_cast<std::int32_t>(
        std::clamp<std::int64_t>(std::int64_t{v} + d, INT32_MIN, INT32_MAX));
  };
  const Rect to{shift(b.x0, dx), shift(b.y0, dy), shift(b.x1, dx), shift(b.y1, dy)};
  if (to.is_empty()) return out;
  // Destination tile by destination tile, each written once: every row segment is copied as raw
  // samples from the source tile it comes from, or takes the default pixel where none is stored.
  // Exact at every depth, and no tile is filled before it is written.
  const std::size_t bpp = surface.format().bytes_per_pixel();
  const std::span<const std::uint8_t> fallback = surface.default_bytes();
  const auto put_default = [&](std::uint8_t* at, std::size_t pixels) {
    for (std::size_t i = 0; i < pixels; ++i) std::memcpy(at + i * bpp, fallback.data(), bpp);
  };
  const auto tile_of = [](std::int64_t v) { return static_cast<std::int32_t>(v >> 8); };
  for (const corvanthel_geom::TileCoord t : to.tiles()) {
    const Rect dst = corvanthel_geom::tile_rect(t).intersect(to);
    const Rect src{static_cast<std::int32_t>(std::int64_t{dst.x0} - dx), static_cast<std::int32_t>(std::int64_t{dst.y0} - dy),
                   static_cast<std::int32_t>(std::int64_t{dst.x1} - dx), static_cast<std::int32_t>(std::int64_t{dst.y1} - dy)};
    if (!surface.has_tiles_in(src)) continue;
    auto tile = std::make_shared<corvanthel_raster::Tile>();
    tile->data = corvanthel_raster::TileData::for_overwrite(std::size_t{65536} * bpp);
    std::uint8_t* bytes = tile->data.data();
    // The tile's own 256 rows and columns from its corner (the last tile before the 32-bit limit
    // reaches past the range that a rectangle can name).
    const std::int64_t left = std::int64_t{t.tx} * 256, top = std::int64_t{t.ty} * 256;
    for (std::int64_t y = top; y < top + 256; ++y) {
      std::uint8_t* row = bytes + static_cast<std::size_t>(y - top) * 256 * bpp;
      if (y < dst.y0 || y >= dst.y1) {
        put_default(row, 256);
        continue;
      }
      put_default(row, static_cast<std::size_t>(dst.x0 - left));
      put_default(row + static_cast<std::size_t>(dst.x1 - left) * bpp, static_cast<std::size_t>(left + 256 - dst.x1));
      // The source row, in at most two pieces split at a source tile edge.
      const std::int64_t sy = std::int64_t{y} - dy;
      std::int64_t sx = std::int64_t{dst.x0} - dx;
      std::int64_t x = dst.x0;
      while (x < dst.x1) {
        const std::int64_t tile_end = (std::int64_t{tile_of(sx)} + 1) * 256;
        const auto n = static_cast<std::size_t>(std::min<std::int64_t>(dst.x1 - x, tile_end - sx));
        std::uint8_t* at = row + static_cast<std::size_t>(x - left) * bpp;
        const auto found = surface.tiles().find(corvanthel_geom::TileCoord{tile_of(sx), tile_of(sy)});
        if (found == surface.tiles().end()) {
          put_default(at, n);
        } else {
          const std::size_t offset = (static_cast<std::size_t>(sy & 255) * 256 + static_cast<std::size_t>(sx & 255)) * bpp;
          std::memcpy(at, found->second->data.data() + offset, n * bpp);
        }
        x += static_cast<std::int64_t>(n);
        sx += static_cast<std::int64_t>(n);
      }
    }
    out.set_tile(t, std::move(tile));
  }
  out.prune();
  return out;
}

Surface crop_surface(const Surface& surface, const Rect& rect) {
  Surface out = Surface::with_default_bytes(surface.format(), surface.default_bytes());
  if (rect.is_empty()) return out;
  for (const auto& [coord, tile] : surface.tiles()) {
    const Rect whole = corvanthel_geom::tile_rect(coord);
    const Rect piece = whole.intersect(rect);
    if (piece.is_empty()) continue;
    if (piece == whole) {
      out.set_tile(coord, tile);
    } else {
      out.write_interleaved(piece, surface.to_interleaved(piece));
    }
  }
  return out;
}

}  // namespace corvanthel_algo::resample
