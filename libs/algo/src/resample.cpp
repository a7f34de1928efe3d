// Surface resampling.
#include "corvanthel_algo/resample.hpp"

#include <algorithm>
#include <cstring>
#include <cmath>
#include <cstdint>
#include <vector>

namespace corvanthel_algo::resample {

using corvanthel_geom::Rect;
using corvanthel_raster::Surface;

namespace {

// Kernel weights of the four taps around a fractional position t in [0, 1).
void weights(std::uint32_t interpolation, double t, double w[4]) {
  if (interpolation == 0) {
    w[0] = w[3] = 0;
    w[1] = t < 0.5 ? 1 : 0;
    w[2] = 1 - w[1];
    return;
  }
  if (interpolation == 1) {
    w[0] = w[3] = 0;
    w[1] = 1 - t;
    w[2] = t;
    return;
  }
  // Catmull-Rom (a = -0.5).
  const double t2 = t * t;
  const double t3 = t2 * t;
  w[0] = -0.5 * t3 + t2 - 0.5 * t;
  w[1] = 1.5 * t3 - 2.5 * t2 + 1.0;
  w[2] = -1.5 * t3 + 2.0 * t2 + 0.5 * t;
  w[3] = 0.5 * t3 - 0.5 * t2;
}

}  // namespace

Surface resize(const Surface& surface, std::uint32_t interpolation, std::uint32_t, double fx, double fy) {
  const auto& format = surface.format();
  Surface out = Surface::with_default_bytes(format, surface.default_bytes());
  const Rect b = surface.content_bounds();
  if (b.width() <= 0 || b.height() <= 0 || !(fx > 0) || !(fy > 0)) return out;
  const std::size_t n = format.samples_per_pixel();
  const bool alpha = format.alpha;
  const bool clamp = format.sample != corvanthel_color::SampleType::F32;

  // The source with a border of two pixels of the default around its content.
  const Rect src{b.x0 - 2, b.y0 - 2, b.x1 + 2, b.y1 + 2};
  std::vector<float> pixels = surface.read_region(src);
  const std::int64_t sw = src.width();
  const std::int64_t sh = src.height();
  if (alpha) {
    for (std::size_t p = 0; p < pixels.size(); p += n)
      for (std::size_t c = 0; c + 1 < n; ++c) pixels[p + c] *= pixels[p + n - 1];
  }

  const Rect dst{static_cast<std::int32_t>(std::floor(b.x0 * fx)), static_cast<std::int32_t>(std::floor(b.y0 * fy)),
                 static_cast<std::int32_t>(std::ceil(b.x1 * fx)), static_cast<std::int32_t>(std::ceil(b.y1 * fy))};
  const std::int64_t dw = dst.width();
  const std::int64_t dh = dst.height();
  // Horizontal taps of every output column, then the vertical pass row by row.
  std::vector<std::int64_t> col0(static_cast<std::size_t>(dw));
  std::vector<double> colw(static_cast<std::size_t>(dw) * 4);
  for (std::int64_t x = 0; x < dw; ++x) {
    const double u = (static_cast<double>(dst.x0 + x) + 0.5) / fx - 0.5 - src.x0;
    const double f = std::floor(u);
    col0[static_cast<std::size_t>(x)] = static_cast<std::int64_t>(f) - 1;
    weights(interpolation, u - f, &colw[static_cast<std::size_t>(x) * 4]);
  }
  const std::vector<float> fallback = surface.default_pixel();
  std::vector<double> premul_default(n);
  for (std::size_t c = 0; c < n; ++c)
    premul_default[c] = alpha && c + 1 < n ? fallback[c] * fallback[n - 1] : fallback[c];
  const auto at = [&](std::int64_t x, std::int64_t y, std::size_t c) -> double {
    if (x < 0 || y < 0 || x >= sw || y >= sh) return premul_default[c];
    return pixels[static_cast<std::size_t>((y * sw + x)) * n + c];
  };

  std::vector<float> row(static_cast<std::size_t>(dw) * n);
  std::vector<double> acc(n);
  for (std::int64_t y = 0; y < dh; ++y) {
    const double v = (static_cast<double>(dst.y0 + y) + 0.5) / fy - 0.5 - src.y0;
    const double fv = std::floor(v);
    const std::int64_t r0 = static_cast<std::int64_t>(fv) - 1;
    double wy[4];
    weights(interpolation, v - fv, wy);
    for (std::int64_t x = 0; x < dw; ++x) {
      std::fill(acc.begin(), acc.end(), 0.0);
      const std::int64_t c0 = col0[static_cast<std::size_t>(x)];
      const double* wx = &colw[static_cast<std::size_t>(x) * 4];
      for (int j = 0; j < 4; ++j) {
        if (wy[j] == 0) continue;
        for (int i = 0; i < 4; ++i) {
          const double w = wy[j] * wx[i];
          if (w == 0) continue;
          for (std::size_t c = 0; c < n; ++c) acc[c] += w * at(c0 + i, r0 + j, c);
        }
      }
      float* o = &row[static_cast<std::size_t>(x) * n];
      double a = alpha ? std::clamp(acc[n - 1], 0.0, 1.0) : 1.0;
      for (std::size_t c = 0; c < n; ++c) {
        double value = acc[c];
        if (alpha && c + 1 == n) {
          value = a;
        } else if (alpha) {
          value = a > 0 ? value / a : 0.0;
        }
        if (clamp) value = std::clamp(value, 0.0, 1.0);
        o[c] = static_cast<float>(value);
      }
    }
    out.write_region(Rect{dst.x0, static_cast<std::int32_t>(dst.y0 + y), dst.x1, static_cast<std::int32_t>(dst.y0 + y + 1)},
                     row);
  }
  out.prune();
  return out;
}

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
