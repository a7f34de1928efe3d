// Moving and cropping surfaces by whole pixels, tile by tile.
#include "corvanthel_algo/resample.hpp"

#include <algorithm>
#include <cstring>
#include <cmath>
#include <cstdint>
#include <vector>

#include "corvanthel_base/pool_for.hpp"
#include "corvanthel_raster/fresh_tiles.hpp"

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

Surface crop_translate_surface(const Surface& surface, const Rect& keep, std::int32_t dx, std::int32_t dy) {
  constexpr std::int32_t kTile = corvanthel_geom::kTileSize;
  // Whole-tile offsets share tiles instead of copying them, and there the two steps are taken
  // as they are.
  if (keep.is_empty() || (dx % kTile == 0 && dy % kTile == 0))
    return translate_surface(crop_surface(surface, keep), dx, dy);
  Surface out = Surface::with_default_bytes(surface.format(), surface.default_bytes());
  const Rect kept = surface.tile_bounds().intersect(keep);
  if (kept.is_empty()) return out;
  // Any other offset gives a canonical surface on the old road: every destination pixel is the
  // source pixel it comes from when that lies in `keep` and the default otherwise, and the tiles
  // are exactly those holding a pixel unlike the default (the move prunes the rest). That depends
  // on the pixels alone, so the tiles are written here straight from the source, one pass, with
  // no cropped copy between. A move whose pixels would leave the 32-bit range, where the old
  // road saturates its corners, takes the old road.
  const std::int64_t x0 = std::int64_t{kept.x0} + dx, y0 = std::int64_t{kept.y0} + dy;
  const std::int64_t x1 = std::int64_t{kept.x1} + dx, y1 = std::int64_t{kept.y1} + dy;
  if (x0 < INT32_MIN || y0 < INT32_MIN || x1 > INT32_MAX || y1 > INT32_MAX)
    return translate_surface(crop_surface(surface, keep), dx, dy);
  const Rect to{static_cast<std::int32_t>(x0), static_cast<std::int32_t>(y0), static_cast<std::int32_t>(x1),
                static_cast<std::int32_t>(y1)};
  const auto source_of = [&](const Rect& r) {
    return Rect{static_cast<std::int32_t>(std::int64_t{r.x0} - dx), static_cast<std::int32_t>(std::int64_t{r.y0} - dy),
                static_cast<std::int32_t>(std::int64_t{r.x1} - dx), static_cast<std::int32_t>(std::int64_t{r.y1} - dy)};
  };
  std::vector<corvanthel_geom::TileCoord> targets;
  for (const corvanthel_geom::TileCoord t : to.tiles())
    if (surface.has_tiles_in(source_of(corvanthel_geom::tile_rect(t).intersect(to)))) targets.push_back(t);
  if (targets.empty()) return out;

  const std::size_t bpp = surface.format().bytes_per_pixel();
  const std::size_t row_bytes = std::size_t{256} * bpp;
  const std::span<const std::uint8_t> fallback = surface.default_bytes();
  std::vector<std::uint8_t> default_row(row_bytes);
  for (std::size_t i = 0; i < 256; ++i) std::memcpy(default_row.data() + i * bpp, fallback.data(), bpp);
  const bool zero_default = std::ranges::all_of(fallback, [](std::uint8_t b) { return b == 0; });
  std::vector<bool> zeroed;
  std::vector<std::shared_ptr<corvanthel_raster::Tile>> tiles =
      corvanthel_raster::fresh_tiles(targets.size(), corvanthel_raster::kTilePixels * bpp, zeroed);
  const auto tile_of = [](std::int64_t v) { return static_cast<std::int32_t>(v >> 8); };
  const auto stored = [&](std::int32_t tx, std::int32_t ty) -> const std::uint8_t* {
    const auto found = surface.tiles().find(corvanthel_geom::TileCoord{tx, ty});
    return found == surface.tiles().end() ? nullptr : found->second->data.data();
  };
  corvanthel_base::pool_for(std::size_t{0}, targets.size(), [&](std::size_t i) {
    const corvanthel_geom::TileCoord t = targets[i];
    const Rect dst = corvanthel_geom::tile_rect(t).intersect(to);
    const Rect src = source_of(dst);
    // The source spans at most two tile columns and two tile rows; the columns split at `split`
    // (destination x), where the second column starts.
    const std::int32_t cx = tile_of(src.x0), cy = tile_of(src.y0);
    const std::uint8_t* from[2][2] = {{stored(cx, cy), stored(cx + 1, cy)}, {stored(cx, cy + 1), stored(cx + 1, cy + 1)}};
    const std::int64_t split = std::min<std::int64_t>(dst.x1, (std::int64_t{cx} + 1) * 256 + dx);
    const std::int64_t left = std::int64_t{t.tx} * 256, top = std::int64_t{t.ty} * 256;
    const bool skip_default = zero_default && zeroed[i];
    std::uint8_t* bytes = tiles[i]->data.data();
    bool any_stored = false;
    const auto put_default = [&](std::uint8_t* at, std::int64_t pixels) {
      if (!skip_default && pixels > 0) std::memcpy(at, default_row.data(), static_cast<std::size_t>(pixels) * bpp);
    };
    const auto put = [&](std::uint8_t* at, const std::uint8_t* tile, std::int64_t sx, std::int64_t sy, std::int64_t pixels) {
      if (pixels <= 0) return;
      if (!tile) return put_default(at, pixels);
      any_stored = true;
      std::memcpy(at, tile + (static_cast<std::size_t>(sy & 255) * 256 + static_cast<std::size_t>(sx & 255)) * bpp,
                  static_cast<std::size_t>(pixels) * bpp);
    };
    for (std::int64_t y = top; y < top + 256; ++y) {
      std::uint8_t* row = bytes + static_cast<std::size_t>(y - top) * row_bytes;
      if (y < dst.y0 || y >= dst.y1) {
        put_default(row, 256);
        continue;
      }
      const std::int64_t sy = y - dy;
      const auto* const* pair = from[tile_of(sy) == cy ? 0 : 1];
      put_default(row, dst.x0 - left);
      put(row + static_cast<std::size_t>(dst.x0 - left) * bpp, pair[0], std::int64_t{dst.x0} - dx, sy, split - dst.x0);
      put(row + static_cast<std::size_t>(split - left) * bpp, pair[1], split - dx, sy, dst.x1 - split);
      put_default(row + static_cast<std::size_t>(dst.x1 - left) * bpp, left + 256 - dst.x1);
    }
    // A tile whose every pixel is the default is not kept, as the old road's prune drops it.
    bool all_default = !any_stored;
    if (!all_default) {
      all_default = true;
      for (std::size_t r = 0; r < 256 && all_default; ++r)
        all_default = std::memcmp(bytes + r * row_bytes, default_row.data(), row_bytes) == 0;
    }
    if (all_default) tiles[i].reset();
  });
  std::vector<std::pair<corvanthel_geom::TileCoord, std::shared_ptr<corvanthel_raster::Tile>>> placed;
  placed.reserve(targets.size());
  for (std::size_t i = 0; i < targets.size(); ++i)
    if (tiles[i]) placed.emplace_back(targets[i], std::move(tiles[i]));
  out.set_tiles(std::move(placed));
  return out;
}

}  // namespace corvanthel_algo::resample
