/*
 * Unites the bounds of single tiles into one rectangle in surface coordinates. Each tile's scan is
 * stored under the address of its bytes and used again only while the tile and the default pixel
 * are both the same. One mutex is held for a whole call, scans included, so concurrent callers
 * wait for one another.
 */
#include "bounds.hpp"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace corvanthel_compose::bounds {
namespace {

using corvanthel_raster::Surface;
using corvanthel_raster::Tile;

struct Entry {
  std::weak_ptr<Tile> tile;             // does not keep the tile alive
  std::vector<std::uint8_t> default_;   // the default pixel the tile was scanned against
  bool any = false;                     // a pixel differs from it
  std::uint16_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // tile-local bounds, ends exclusive
};

constexpr std::size_t kPurgeAbove = 65536;

struct Cache {
  std::mutex lock;
  std::unordered_map<const std::uint8_t*, Entry> entries;
};

Cache& cache() {
  static Cache c;
  return c;
}

// Scans one tile against the default bytes `def` (b bytes a pixel).
Entry scan(const std::shared_ptr<Tile>& tile, const std::vector<std::uint8_t>& def) {
  Entry e;
  e.tile = tile;
  e.default_ = def;
  const std::size_t b = def.size();
  const std::uint8_t* data = tile->data.data();
  int x0 = 256, x1 = -1, y0 = -1, y1 = -1;
  const auto differs = [&](const std::uint8_t* px) { return std::memcmp(px, def.data(), b) != 0; };
  for (int row = 0; row < 256; ++row) {
    const std::uint8_t* r = data + std::size_t(row) * 256 * b;
    int first = -1;
    for (int x = 0; x < 256; ++x)
      if (differs(r + std::size_t(x) * b)) {
        first = x;
        break;
      }
    if (first < 0) continue;
    int last = first;
    // The search from the right stops short of first, which is known to differ, so a row with one
    // such pixel gives last == first.
    for (int x = 255; x > first; --x)
      if (differs(r + std::size_t(x) * b)) {
        last = x;
        break;
      }
    x0 = std::min(x0, first);
    x1 = std::max(x1, last);
    if (y0 < 0) y0 = row;
    y1 = row;
  }
  if (y0 >= 0) {
    e.any = true;
    e.x0 = static_cast<std::uint16_t>(x0);
    // Adding 1 makes the end exclusive; column 255 gives 256, more than 8 bits can hold.
    e.x1 = static_cast<std::uint16_t>(x1 + 1);
    e.y0 = static_cast<std::uint16_t>(y0);
    e.y1 = static_cast<std::uint16_t>(y1 + 1);
  }
  return e;
}

}  // namespace

corvanthel_geom::Rect content_bounds(const Surface& surface) {
  if (surface.tiles().empty()) return {0, 0, 0, 0};
  // The default pixel decoded and encoded again, so equal pixels compare equal byte for byte.
  std::vector<std::uint8_t> def(surface.format().bytes_per_pixel(), 0);
  corvanthel_raster::encode_pixel(surface.format(), surface.default_pixel(), def);

  Cache& c = cache();
  std::lock_guard guard(c.lock);
  // Done before the loop takes iterators. Live tiles stay, so the map can remain above the
  // threshold.
  if (c.entries.size() > kPurgeAbove)
    std::erase_if(c.entries, [](const auto& kv) { return kv.second.tile.expired(); });
  corvanthel_geom::Rect out{0, 0, 0, 0};
  bool any = false;
  for (const auto& [coord, tile] : surface.tiles()) {
    const std::uint8_t* key = tile->data.data();
    auto it = c.entries.find(key);
    // An address can be reused once its tile is freed, so the key alone proves nothing: the weak
    // pointer must still lead to this very tile. The default is compared too, as the result
    // depends on it.
    const bool valid = it != c.entries.end() && it->second.tile.lock() == tile && it->second.default_ == def;
    if (!valid) {
      Entry e = scan(tile, def);
      if (it == c.entries.end())
        it = c.entries.emplace(key, std::move(e)).first;
      else
        it->second = std::move(e);
    }
    const Entry& e = it->second;
    if (!e.any) continue;
    // Widened before multiplying. Tile −1 with x0 = 10 starts at −246.
    const std::int64_t bx = std::int64_t(coord.tx) * 256, by = std::int64_t(coord.ty) * 256;
    const corvanthel_geom::Rect r{static_cast<std::int32_t>(bx + e.x0), static_cast<std::int32_t>(by + e.y0),
                                  static_cast<std::int32_t>(bx + e.x1), static_cast<std::int32_t>(by + e.y1)};
    // The first rectangle replaces the start value, which would otherwise take part in the union
    // as a rectangle at the origin.
    out = any ? out.union_(r) : r;
    any = true;
  }
  return out;
}

}  // namespace corvanthel_compose::bounds
