// Helpers shared by the surface sources.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "corvanthel_raster/surface.hpp"

namespace corvanthel_raster::detail {

// width × height × per_pixel elements of `element_size` bytes, or an internal error when that
// many cannot be allocated.
std::size_t region_count(const Rect& rect, std::size_t per_pixel, std::size_t element_size);

// Whether a caller's buffer of `size` elements holds exactly width × height × per_pixel.
bool region_matches(const Rect& rect, std::size_t per_pixel, std::size_t size);

// Repeats the `size` bytes at `pixel` `count` times into `dst`.
inline void fill_pixels(std::uint8_t* dst, const std::uint8_t* pixel, std::size_t size,
                        std::size_t count) {
  if (size == 0 || count == 0) return;
  std::memcpy(dst, pixel, size);
  std::size_t done = 1;
  while (done < count) {  // double the filled prefix
    const std::size_t n = done < count - done ? done : count - done;
    std::memcpy(dst + done * size, dst, n * size);
    done += n;
  }
}

inline bool all_zero(const std::uint8_t* p, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i)
    if (p[i] != 0) return false;
  return true;
}

// The tiles a write over `rect` replaces by fresh blocks: those it covers whole that are absent
// or shared.
std::size_t fresh_whole_tiles(const TileMap& tiles, const Rect& rect);

// Whether the tile at `t` is stored and held by this map alone, so that a write keeps its memory.
inline bool owns_tile(const TileMap& tiles, TileCoord t) {
  const auto it = tiles.find(t);
  return it != tiles.end() && it->second.use_count() == 1;
}

// Asks the cache for the `bytes` bytes at `p`, a row segment that is read (Write false) or
// written (Write true) a little later. Consecutive row segments of a region are a whole region
// row apart, and the hardware's stream prefetchers stop at every page edge they cross.
template <bool Write>
inline void prefetch_segment(const void* p, std::size_t bytes) {
  const auto* b = static_cast<const char*>(p);
  for (std::size_t off = 0; off < bytes; off += 64) __builtin_prefetch(b + off, Write ? 1 : 0, 3);
}

// Region reads and writes whose output is at least this large write it around the caches (see
// `StreamingWriter`): it is more than a core's share of a typical last-level cache,
// so little of it would still be cached when the caller goes on, and streaming stores save
// reading every output line from memory before overwriting it.
inline constexpr std::size_t kStreamedOutputBytes = std::size_t(4) << 20;

// Byte offset of pixel (x, y) within its tile.
inline std::size_t tile_offset(std::int32_t x, std::int32_t y, std::size_t bpp) {
  return (std::size_t(y & 255) * 256 + std::size_t(x & 255)) * bpp;
}

}  // namespace corvanthel_raster::detail
