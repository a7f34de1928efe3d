#include "corvanthel_raster/surface.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <new>
#include <optional>
#include <tuple>
#include <unordered_map>

#include "corvanthel_base/huge_pages.hpp"
#include "corvanthel_base/out_of_memory.hpp"
#include "corvanthel_base/panic.hpp"
#include "corvanthel_raster/free_memory.hpp"
#include "pixel_codec.hpp"
#include "streaming.hpp"
#include "surface_detail.hpp"
#include "tile_memory.hpp"

namespace corvanthel_raster {

using corvanthel_base::panic;
using corvanthel_geom::saturating_add;
using corvanthel_geom::tile_rect;

// ---- TileData ----

void TileData::Free::operator()(std::uint8_t* p) const noexcept {
  if (!detail::release_batched_block(p)) std::free(p);
}

TileData::TileData(std::size_t size) : size_(size) {
  if (size == 0) return;
  // calloc hands out zeroed memory; large blocks come fresh from the system with no fill pass.
  auto* p = static_cast<std::uint8_t*>(std::calloc(size, 1));
  if (!p) throw corvanthel_base::OutOfMemory(size);
  bytes_.reset(p);
}

TileData TileData::for_overwrite(std::size_t size) {
  TileData d;
  d.size_ = size;
  if (size == 0) return d;
  if (std::uint8_t* b = detail::take_batched_block(size)) {
    d.bytes_.reset(b);
    return d;
  }
  auto* p = static_cast<std::uint8_t*>(std::malloc(size));
  if (!p) throw corvanthel_base::OutOfMemory(size);
  d.bytes_.reset(p);
  return d;
}

TileData::TileData(const TileData& other) : size_(other.size_) {
  if (size_ == 0) return;
  auto* p = static_cast<std::uint8_t*>(std::malloc(size_));
  if (!p) throw corvanthel_base::OutOfMemory(size_);
  std::memcpy(p, other.data(), size_);
  bytes_.reset(p);
}

TileData& TileData::operator=(const TileData& other) {
  if (this != &other) *this = TileData(other);
  return *this;
}

bool operator==(const TileData& a, const TileData& b) {
  return a.size_ == b.size_ && (a.size_ == 0 || std::memcmp(a.data(), b.data(), a.size_) == 0);
}

// ---- helpers ----

namespace detail {

std::size_t region_count(const Rect& rect, std::size_t per_pixel, std::size_t element_size) {
  const std::uint64_t area = rect.area();
  std::uint64_t count = 0;
  const std::uint64_t limit =
      std::uint64_t(std::numeric_limits<std::ptrdiff_t>::max()) / std::max<std::size_t>(element_size, 1);
  if (__builtin_mul_overflow(area, std::uint64_t(per_pixel), &count) || count > limit)
    panic("region too large to allocate");
  return static_cast<std::size_t>(count);
}

std::size_t fresh_whole_tiles(const TileMap& tiles, const Rect& rect) {
  std::size_t n = 0;
  for (TileCoord t : rect.tiles()) {
    const Rect clip = tile_rect(t).intersect(rect);
    if (clip.width() < 256 || clip.height() < 256) continue;
    n += !owns_tile(tiles, t);
  }
  return n;
}

bool region_matches(const Rect& rect, std::size_t per_pixel, std::size_t size) {
  std::uint64_t count = 0;
  if (__builtin_mul_overflow(rect.area(), std::uint64_t(per_pixel), &count)) return false;
  return count == size;
}

}  // namespace detail

namespace {

std::vector<std::uint8_t> encode_default(const PixelFormat& format, std::span<const float> pixel) {
  std::vector<std::uint8_t> bytes(format.bytes_per_pixel(), 0);
  encode_pixel(format, pixel, bytes);
  return bytes;
}

std::size_t tile_bytes(const PixelFormat& format) { return kTilePixels * format.bytes_per_pixel(); }

}  // namespace

// ---- construction ----

Surface::Surface(const PixelFormat& format)
    : default_(format.bytes_per_pixel(), 0), format_(format) {}

Surface Surface::with_default(const PixelFormat& format, std::span<const float> pixel) {
  Surface s(format);
  s.default_ = encode_default(format, pixel);
  return s;
}

Surface Surface::with_default_bytes(const PixelFormat& format, std::span<const std::uint8_t> bytes) {
  if (bytes.size() != format.bytes_per_pixel()) panic("default pixel length mismatch");
  Surface s(format);
  s.default_.assign(bytes.begin(), bytes.end());
  return s;
}

bool operator==(const Surface& a, const Surface& b) {
  if (a.format_ != b.format_ || a.default_ != b.default_ || a.tiles_.size() != b.tiles_.size())
    return false;
  auto ia = a.tiles_.begin();
  for (auto ib = b.tiles_.begin(); ib != b.tiles_.end(); ++ia, ++ib) {
    if (ia->first != ib->first) return false;
    if (ia->second == ib->second) continue;
    if (!(ia->second->data == ib->second->data)) return false;
  }
  return true;
}

std::shared_ptr<Tile> Surface::solid_tile(std::span<const float> pixel) const {
  const std::vector<std::uint8_t> px = encode_default(format_, pixel);
  auto tile = std::make_shared<Tile>(tile_bytes(format_));
  if (!detail::all_zero(px.data(), px.size()))
    detail::fill_pixels(tile->data.data(), px.data(), px.size(), kTilePixels);
  return tile;
}

std::shared_ptr<Tile> Surface::default_tile() const {
  auto tile = std::make_shared<Tile>(tile_bytes(format_));
  if (!detail::all_zero(default_.data(), default_.size()))
    detail::fill_pixels(tile->data.data(), default_.data(), default_.size(), kTilePixels);
  return tile;
}

const Tile* Surface::find_tile(TileCoord coord) const {
  const auto it = tiles_.find(coord);
  if (it == tiles_.end()) return nullptr;
  if (it->second->data.size() != tile_bytes(format_)) panic("tile does not match the surface format");
  return it->second.get();
}

// ---- pixel access ----

void Surface::read_pixel(std::int32_t x, std::int32_t y, std::span<float> out) const {
  const std::size_t n = std::min(out.size(), format_.samples_per_pixel());
  const Tile* tile = find_tile(TileCoord::of_pixel(x, y));
  const std::uint8_t* src;
  if (tile) {
    src = tile->data.data() + detail::tile_offset(x, y, format_.bytes_per_pixel());
  } else {
    src = default_.data();
  }
  detail::decode_samples(format_.sample, src, n, out.data());
}

void Surface::write_pixel(std::int32_t x, std::int32_t y, std::span<const float> values) {
  const std::size_t n = std::min(values.size(), format_.samples_per_pixel());
  Tile& tile = tile_mut(TileCoord::of_pixel(x, y));
  if (tile.data.size() != tile_bytes(format_)) panic("tile does not match the surface format");
  detail::encode_samples(format_.sample, values.data(), n,
                         tile.data.data() + detail::tile_offset(x, y, format_.bytes_per_pixel()));
}

Rgba Surface::rgba(std::int32_t x, std::int32_t y) const {
  float values[5] = {0, 0, 0, 0, 0};
  const std::size_t spp = format_.samples_per_pixel();
  read_pixel(x, y, std::span<float>(values, spp));
  return to_rgba(format_, std::span<const float>(values, spp));
}

std::vector<float> Surface::default_pixel() const {
  const std::size_t spp = format_.samples_per_pixel();
  std::vector<float> out(spp);
  detail::decode_samples(format_.sample, default_.data(), spp, out.data());
  return out;
}

// ---- regions ----

std::vector<float> Surface::read_region(const Rect& rect) const {
  std::vector<float> out;
  read_region_into(rect, out);
  return out;
}

void Surface::read_region_into(const Rect& rect, std::vector<float>& out) const {
  const std::size_t spp = format_.samples_per_pixel();
  const std::size_t count = detail::region_count(rect, spp, sizeof(float));
  // Every value is written below, so the part of a reused buffer that is kept is not zero-filled
  // first. A large fresh buffer asks for huge pages: its first write then faults far less.
  if (count > out.capacity() && count * sizeof(float) >= corvanthel_base::kHugePageBytes)
    corvanthel_base::resize_on_huge_pages(out, count);
  else
    out.resize(count);
  read_region_to(rect, out);
}

void Surface::read_region_to(const Rect& rect, std::span<float> out) const {
  const std::size_t spp = format_.samples_per_pixel();
  const std::size_t bpp = format_.bytes_per_pixel();
  const std::size_t count = detail::region_count(rect, spp, sizeof(float));
  if (out.size() != count) panic("region data length mismatch");
  if (count == 0) return;
  const std::vector<float> def = default_pixel();
  const std::size_t width = static_cast<std::size_t>(rect.width());
  // A large output is written around the caches, which then hold the stored rows alone.
  const detail::SampleRecoder recoder(format_.sample, SampleType::F32);
  std::optional<detail::StreamingWriter> streaming;
  if (recoder.can_stream() && count * sizeof(float) >= detail::kStreamedOutputBytes)
    streaming.emplace(recoder);
  for (TileCoord t : rect.tiles()) {
    const Rect clip = tile_rect(t).intersect(rect);
    const std::size_t cw = static_cast<std::size_t>(clip.width());
    const Tile* tile = find_tile(t);
    for (std::int32_t y = clip.y0; y < clip.y1; ++y) {
      float* dst = out.data() + (std::size_t(std::int64_t(y) - rect.y0) * width + std::size_t(std::int64_t(clip.x0) - rect.x0)) * spp;
      if (streaming && tile) {
        const std::uint8_t* src = tile->data.data() + detail::tile_offset(clip.x0, y, bpp);
        if (y + 1 < clip.y1) detail::prefetch_segment<false>(src + 256 * bpp, cw * bpp);
        streaming->write(y, src, cw * spp, reinterpret_cast<std::uint8_t*>(dst));
        continue;
      }
      if (!streaming && y + 1 < clip.y1)
        detail::prefetch_segment<true>(dst + width * spp, cw * spp * sizeof(float));
      if (tile) {
        detail::decode_samples(format_.sample, tile->data.data() + detail::tile_offset(clip.x0, y, bpp),
                               cw * spp, dst);
      } else {
        for (std::size_t i = 0; i < cw; ++i) std::copy(def.begin(), def.end(), dst + i * spp);
      }
    }
  }
}

void Surface::write_region(const Rect& rect, std::span<const float> values) {
  const std::size_t spp = format_.samples_per_pixel();
  const std::size_t bpp = format_.bytes_per_pixel();
  if (!detail::region_matches(rect, spp, values.size()))
    panic("region data length mismatch");
  const std::size_t width = static_cast<std::size_t>(rect.width());
  const detail::TileBatch batch(detail::fresh_whole_tiles(tiles_, rect), tile_bytes(format_));
  // Large writes store the tiles they overwrite around the caches; the rows of a tile follow one
  // another, so they are written as one row of the writer. New tiles are written through the
  // caches: the system has just zeroed their pages through them, and streaming stores to cached
  // lines measured slower than ordinary ones.
  const detail::SampleRecoder recoder(SampleType::F32, format_.sample);
  std::optional<detail::StreamingWriter> streaming;
  if (recoder.can_stream() && values.size() / spp * bpp >= detail::kStreamedOutputBytes)
    streaming.emplace(recoder);
  for (TileCoord t : rect.tiles()) {
    const Rect clip = tile_rect(t).intersect(rect);
    const std::size_t cw = static_cast<std::size_t>(clip.width());
    const bool stream = streaming && detail::owns_tile(tiles_, t);
    Tile& tile = tile_for_write(t, clip);
    for (std::int32_t y = clip.y0; y < clip.y1; ++y) {
      const float* src =
          values.data() + (std::size_t(std::int64_t(y) - rect.y0) * width + std::size_t(std::int64_t(clip.x0) - rect.x0)) * spp;
      if (y + 1 < clip.y1) detail::prefetch_segment<false>(src + width * spp, cw * spp * sizeof(float));
      std::uint8_t* dst = tile.data.data() + detail::tile_offset(clip.x0, y, bpp);
      if (stream)
        streaming->write(0, reinterpret_cast<const std::uint8_t*>(src), cw * spp, dst);
      else
        detail::encode_samples(format_.sample, src, cw * spp, dst);
    }
  }
}

void Surface::fill_rect(const Rect& rect, std::span<const float> pixel) {
  const std::size_t spp = format_.samples_per_pixel();
  const std::size_t bpp = format_.bytes_per_pixel();
  if (pixel.size() < spp) panic("fill pixel has fewer values than the surface format");
  std::vector<std::uint8_t> px(bpp, 0);
  encode_pixel(format_, pixel.first(spp), px);
  if (rect.is_empty()) return;
  // A tile's result depends only on what it held and on the part of it that is filled, so tiles
  // that held the same tile (or none) and are filled over the same part share one result: a
  // uniform region costs one tile for its inside and a few for its edges, whatever its size.
  // Tiles held here alone never meet again and are written in place.
  struct Done {
    std::shared_ptr<Tile> before, after;  // `before` stays alive while its address is a key
  };
  std::map<std::tuple<const Tile*, std::int32_t, std::int32_t, std::int32_t, std::int32_t>, Done>
      done;
  std::shared_ptr<Tile> solid;
  const std::int32_t tx0 = rect.x0 >> 8, tx1 = (rect.x1 - 1) >> 8;
  const std::int32_t ty0 = rect.y0 >> 8, ty1 = (rect.y1 - 1) >> 8;
  // Columns, then rows: the map's order, so each new entry goes in at the hint.
  auto hint = tiles_.lower_bound(TileCoord{tx0, ty0});
  for (std::int64_t tx = tx0; tx <= tx1; ++tx) {
    for (std::int64_t ty = ty0; ty <= ty1; ++ty) {
      const TileCoord t{static_cast<std::int32_t>(tx), static_cast<std::int32_t>(ty)};
      const Rect whole = tile_rect(t);
      const Rect clip = whole.intersect(rect);
      // Whether the fill covers all of the tile's pixels: the last tile of the plane reaches one
      // pixel past the largest coordinate, so its rectangle is one pixel short of the tile.
      const bool covers_tile =
          clip.width() == corvanthel_geom::kTileSize && clip.height() == corvanthel_geom::kTileSize;
      if (hint != tiles_.end() && hint->first < t) hint = tiles_.lower_bound(t);
      const bool present = hint != tiles_.end() && hint->first == t;
      if (present && hint->second.use_count() == 1 && !covers_tile) {
        Tile& tile = *hint->second;
        if (tile.data.size() != tile_bytes(format_))
          panic("tile does not match the surface format");
        for (std::int32_t y = clip.y0; y < clip.y1; ++y)
          detail::fill_pixels(tile.data.data() + detail::tile_offset(clip.x0, y, bpp), px.data(),
                              bpp, static_cast<std::size_t>(clip.width()));
        ++hint;
        continue;
      }
      if (covers_tile) {
        // Whatever the tile held, it becomes the one shared tile of the fill's inside.
        if (!solid) {
          solid = std::make_shared<Tile>();
          solid->data = TileData::for_overwrite(tile_bytes(format_));
          detail::fill_pixels(solid->data.data(), px.data(), bpp, kTilePixels);
        }
        if (present) {
          hint->second = solid;
          ++hint;
        } else {
          tiles_.emplace_hint(hint, t, solid);
        }
        continue;
      }
      std::shared_ptr<Tile> before = present ? hint->second : nullptr;
      const auto key = std::make_tuple(before.get(), clip.x0 - whole.x0, clip.y0 - whole.y0,
                                       clip.x1 - whole.x0, clip.y1 - whole.y0);
      auto [it, fresh] = done.try_emplace(key);
      if (fresh) {
        auto tile = std::make_shared<Tile>();
        if (before) {
          if (before->data.size() != tile_bytes(format_))
            panic("tile does not match the surface format");
          tile->data = before->data;
        } else {
          tile = default_tile();
        }
        for (std::int32_t y = clip.y0; y < clip.y1; ++y)
          detail::fill_pixels(tile->data.data() + detail::tile_offset(clip.x0, y, bpp), px.data(),
                              bpp, static_cast<std::size_t>(clip.width()));
        it->second = Done{std::move(before), std::move(tile)};
      }
      if (present) {
        hint->second = it->second.after;
        ++hint;
      } else {
        tiles_.emplace_hint(hint, t, it->second.after);
      }
    }
  }
}

// ---- tiles and bounds ----

void Surface::set_tile(TileCoord coord, std::shared_ptr<Tile> tile) {
  if (!tile || tile->data.size() != tile_bytes(format_))
    panic("tile does not match the surface format");
  tiles_.insert_or_assign(coord, std::move(tile));
}

void Surface::remove_tile(TileCoord coord) { tiles_.erase(coord); }

void Surface::clear_tiles() {
  // The tiles that die here go back to the tile memory together. Their reference counts are
  // asked for ahead of the walk that drops them: after a large job they are rarely still cached,
  // and each one reached only through its map entry would cost a wait of its own. A tile made
  // with its count in one allocation has the count just before it.
  const TileReleaseBatch batch;
  for (const auto& entry : tiles_) {
    const auto tile = reinterpret_cast<std::uintptr_t>(entry.second.get());
    __builtin_prefetch(reinterpret_cast<const void*>(tile - sizeof(long)), 1);
    __builtin_prefetch(reinterpret_cast<const void*>(tile), 1);
  }
  tiles_.clear();
}

Tile& Surface::tile_mut(TileCoord coord) {
  const auto it = tiles_.find(coord);
  if (it == tiles_.end()) {
    auto tile = default_tile();
    Tile& ref = *tile;
    tiles_.insert_or_assign(coord, std::move(tile));
    return ref;
  }
  if (it->second.use_count() != 1) it->second = std::make_shared<Tile>(*it->second);
  return *it->second;
}

void Surface::own_tiles(std::span<const TileCoord> coords) {
  std::size_t needed = 0;
  for (TileCoord t : coords) needed += !detail::owns_tile(tiles_, t);
  if (needed == 0) return;
  const std::size_t bytes = tile_bytes(format_);
  const detail::TileBatch batch(needed, bytes);
  const bool zero_default = detail::all_zero(default_.data(), default_.size());
  for (TileCoord t : coords) {
    const auto it = tiles_.find(t);
    if (it != tiles_.end() && it->second.use_count() == 1) continue;
    auto tile = std::make_shared<Tile>();
    tile->data = TileData::for_overwrite(bytes);
    if (it != tiles_.end()) {
      std::memcpy(tile->data.data(), it->second->data.data(), bytes);
      it->second = std::move(tile);
      continue;
    }
    // A block fresh from the system is zero already.
    if (!zero_default || !detail::last_block_zeroed())
      detail::fill_pixels(tile->data.data(), default_.data(), default_.size(), kTilePixels);
    tiles_.insert_or_assign(t, std::move(tile));
  }
}

// Its callers write every pixel of `clip` next, so an absent tile written in part takes the
// default pixel outside `clip` only.
Tile& Surface::tile_for_write(TileCoord coord, const Rect& clip) {
  const bool whole = clip.width() >= 256 && clip.height() >= 256;
  const auto it = tiles_.find(coord);
  if (it != tiles_.end()) {
    if (it->second.use_count() == 1) return *it->second;
    if (!whole) return tile_mut(coord);
  }
  auto tile = std::make_shared<Tile>();
  tile->data = TileData::for_overwrite(tile_bytes(format_));
  if (!whole) {
    // An absent tile written in part: only the pixels outside `clip` take the default pixel.
    // Worked out on the tile's own columns and rows, since a tile's rectangle saturates at the
    // edge of the 32-bit plane while its last column and row still exist.
    const std::int64_t ox = std::int64_t{coord.tx} * 256, oy = std::int64_t{coord.ty} * 256;
    const auto local = [](std::int64_t v) { return std::clamp<std::int64_t>(v, 0, 256); };
    const std::int64_t cx0 = local(clip.x0 - ox), cx1 = local(clip.x1 - ox);
    const std::int64_t cy0 = local(clip.y0 - oy), cy1 = local(clip.y1 - oy);
    const std::size_t bpp = format_.bytes_per_pixel();
    std::uint8_t* bytes = tile->data.data();
    const auto fill = [&](std::int64_t x0, std::int64_t x1, std::int64_t y) {
      if (x1 > x0)
        detail::fill_pixels(bytes + static_cast<std::size_t>(y * 256 + x0) * bpp, default_.data(),
                            bpp, static_cast<std::size_t>(x1 - x0));
    };
    const bool rows_empty = cx1 <= cx0 || cy1 <= cy0;
    for (std::int64_t y = 0; y < 256; ++y) {
      if (rows_empty || y < cy0 || y >= cy1) {
        fill(0, 256, y);
      } else {
        fill(0, cx0, y);
        fill(cx1, 256, y);
      }
    }
  }
  Tile& ref = *tile;
  tiles_.insert_or_assign(coord, std::move(tile));
  return ref;
}

std::vector<std::pair<TileCoord, std::shared_ptr<Tile>>> Surface::take_tiles(const Rect& rect) {
  std::vector<std::uint8_t> absent;
  return take_tiles(rect, absent);
}

std::vector<std::pair<TileCoord, std::shared_ptr<Tile>>> Surface::take_tiles(
    const Rect& rect, std::vector<std::uint8_t>& absent) {
  std::vector<std::pair<TileCoord, std::shared_ptr<Tile>>> out;
  absent.clear();
  const auto range = rect.tiles();
  if (range.size() == 0) return out;
  out.reserve(range.size());
  for (TileCoord t : range) out.emplace_back(t, nullptr);
  absent.assign(out.size(), 1);
  // The map is ordered by column, then row: each column's tiles in the rectangle are one run of
  // it, found by one search and erased at once.
  const std::int32_t tx0 = rect.x0 >> corvanthel_geom::kTileShift,
                     ty0 = rect.y0 >> corvanthel_geom::kTileShift;
  const std::int32_t tx1 = (rect.x1 - 1) >> corvanthel_geom::kTileShift,
                     ty1 = (rect.y1 - 1) >> corvanthel_geom::kTileShift;
  const std::size_t columns = std::size_t(std::int64_t(tx1) - tx0 + 1);
  for (std::int64_t tx = tx0; tx <= tx1; ++tx) {
    const auto first = tiles_.lower_bound(TileCoord{std::int32_t(tx), ty0});
    auto it = first;
    for (; it != tiles_.end() && it->first.tx == tx && it->first.ty <= ty1; ++it) {
      const std::size_t i =
          std::size_t(std::int64_t(it->first.ty) - ty0) * columns + std::size_t(tx - tx0);
      out[i].second = std::move(it->second);
      absent[i] = 0;
    }
    tiles_.erase(first, it);
  }
  std::shared_ptr<Tile> shared_default;
  for (std::size_t i = 0; i < out.size(); ++i)
    if (absent[i] != 0) {
      if (!shared_default) shared_default = default_tile();
      out[i].second = shared_default;
    }
  return out;
}

void Surface::set_tiles(std::vector<std::pair<TileCoord, std::shared_ptr<Tile>>> tiles) {
  for (const auto& [coord, tile] : tiles)
    if (!tile || tile->data.size() != tile_bytes(format_))
      panic("tile does not match the surface format");
  std::stable_sort(tiles.begin(), tiles.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  // Each key follows the one before: the place just after the last one set is where it goes
  // unless tiles already in the map lie between them, where the map searches as for one key.
  auto hint = tiles_.end();
  for (auto& [coord, tile] : tiles)
    hint = std::next(tiles_.insert_or_assign(hint, coord, std::move(tile)));
}

bool Surface::has_tiles_in(const Rect& rect) const {
  if (rect.is_empty() || tiles_.empty()) return false;
  const auto range = rect.tiles();
  if (range.size() > tiles_.size()) {
    // Fewer tiles than coordinates: test each tile against the range instead.
    const std::int32_t tx0 = rect.x0 >> 8, ty0 = rect.y0 >> 8;
    const std::int32_t tx1 = (rect.x1 - 1) >> 8, ty1 = (rect.y1 - 1) >> 8;
    for (const auto& [c, tile] : tiles_)
      if (c.tx >= tx0 && c.tx <= tx1 && c.ty >= ty0 && c.ty <= ty1) return true;
    return false;
  }
  for (TileCoord t : range)
    if (tiles_.count(t)) return true;
  return false;
}

Rect Surface::tile_bounds() const {
  Rect r{0, 0, 0, 0};
  for (const auto& [c, tile] : tiles_) r = r.union_(tile_rect(c));
  return r;
}

Rect Surface::content_bounds() const { return content_bounds(nullptr); }

Rect Surface::content_bounds(IndexLoop each) const {
  if (tiles_.empty()) return {0, 0, 0, 0};
  std::int32_t min_tx = std::numeric_limits<std::int32_t>::max(), max_tx = std::numeric_limits<std::int32_t>::min();
  std::int32_t min_ty = min_tx, max_ty = max_tx;
  for (const auto& [c, tile] : tiles_) {
    min_tx = std::min(min_tx, c.tx);
    max_tx = std::max(max_tx, c.tx);
    min_ty = std::min(min_ty, c.ty);
    max_ty = std::max(max_ty, c.ty);
  }
  // Border tiles first, then each ring further in: early tiles grow the result quickly, so most
  // interior tiles are skipped unread.
  // Ties keep map order: the map position breaks them.
  struct Entry {
    std::int32_t key;
    std::size_t position;
    TileCoord coord;
    const Tile* tile;
    bool shared;
  };
  std::vector<Entry> order;
  order.reserve(tiles_.size());
  for (const auto& [c, tile] : tiles_) {
    const std::int32_t key = std::min({c.tx - min_tx, max_tx - c.tx, c.ty - min_ty, max_ty - c.ty});
    order.push_back({key, order.size(), c, tile.get(), tile.use_count() > 1});
  }
  std::sort(order.begin(), order.end(), [](const Entry& a, const Entry& b) {
    return a.key != b.key ? a.key < b.key : a.position < b.position;
  });

  const std::size_t bpp = format_.bytes_per_pixel();
  std::vector<std::uint8_t> default_row(256 * bpp);
  detail::fill_pixels(default_row.data(), default_.data(), bpp, 256);
  const std::size_t row_bytes = 256 * bpp;

  // The non-default part of one tile, in tile pixels; first_row < 0 when there is none.
  struct Inside {
    std::int32_t first_col = 256, end_col = 0, first_row = -1, end_row = 0;
  };
  const std::uint8_t* def = default_.data();
  // The first and last rows holding content are found from either end. Each row between them
  // is compared only where it could widen the columns found so far (left of the first, right of
  // the last), and rows stop being read once the content spans the whole tile: a tile full of
  // content costs a few rows, and one whose content ends short of its edge one comparison a row.
  const auto scan = [&](const Tile& tile) {
    Inside in;
    const auto row_at = [&](std::int32_t row) {
      return tile.data.data() + std::size_t(row) * row_bytes;
    };
    // Whether pixels [from, to) of `p` all hold the default.
    const auto plain = [&](const std::uint8_t* p, std::int32_t from, std::int32_t to) {
      return std::memcmp(p + std::size_t(from) * bpp, default_row.data(),
                         std::size_t(to - from) * bpp) == 0;
    };
    std::int32_t top = 0;
    while (top < 256) {
      if (top + 8 < 256)
        for (std::size_t b = 0; b < row_bytes; b += 64) __builtin_prefetch(row_at(top + 8) + b, 0, 0);
      if (!plain(row_at(top), 0, 256)) break;
      ++top;
    }
    if (top == 256) return in;
    std::int32_t bottom = 255;
    while (bottom > top) {
      if (bottom - 8 > top)
        for (std::size_t b = 0; b < row_bytes; b += 64) __builtin_prefetch(row_at(bottom - 8) + b, 0, 0);
      if (!plain(row_at(bottom), 0, 256)) break;
      --bottom;
    }
    in.first_row = top;
    in.end_row = bottom + 1;
    for (std::int32_t row = top; row <= bottom; ++row) {
      const std::uint8_t* p = row_at(row);
      // The parts a row further down compares are asked for now (here and in the searches
      // above): rows lie a kilobyte or more apart, and their reads otherwise wait on memory one
      // after another.
      if (row + 8 <= bottom) {
        const std::uint8_t* ahead = row_at(row + 8);
        for (std::size_t b = 0; b < std::size_t(in.first_col) * bpp; b += 64)
          __builtin_prefetch(ahead + b, 0, 0);
        for (std::size_t b = std::size_t(in.end_col) * bpp; b < row_bytes; b += 64)
          __builtin_prefetch(ahead + b, 0, 0);
      }
      if (in.first_col > 0 && !plain(p, 0, in.first_col)) {
        std::int32_t left = 0;
        while (std::memcmp(p + std::size_t(left) * bpp, def, bpp) == 0) ++left;
        in.first_col = left;
      }
      if (in.end_col < 256 && !plain(p, in.end_col, 256)) {
        std::int32_t right = 255;
        while (std::memcmp(p + std::size_t(right) * bpp, def, bpp) == 0) --right;
        in.end_col = right + 1;
      }
      if (in.first_col == 0 && in.end_col == 256) break;
    }
    return in;
  };
  // A tile stored at many places is scanned once.
  std::unordered_map<const Tile*, Inside> shared;

  // With a loop given, the outermost ring (the first entries) is scanned by it, each tile on its
  // own: a tile skipped below lies inside the bounds found so far, so that its content adds
  // nothing to their union, and every tile of the ring taken instead gives the same union.
  constexpr std::size_t kLoopRing = 8;  // fewer tiles are scanned here, as the rest
  std::size_t ring = 0;
  while (each && ring < order.size() && order[ring].key == 0) ++ring;
  std::vector<Inside> outer(ring >= kLoopRing ? ring : 0);
  for (std::size_t i = 0; i < outer.size(); ++i)
    if (order[i].tile->data.size() != kTilePixels * bpp)
      panic("tile does not match the surface format");
  if (!outer.empty()) {
    const auto body = [&](std::size_t i) { outer[i] = scan(*order[i].tile); };
    each(outer.size(), &body,
         [](const void* b, std::size_t i) { (*static_cast<const decltype(body)*>(b))(i); });
  }

  Rect result{0, 0, 0, 0};
  for (std::size_t i = 0; i < order.size(); ++i) {
    const Entry& e = order[i];
    const Rect t = tile_rect(e.coord);
    Inside in;
    if (i < outer.size()) {
      in = outer[i];
    } else if (!result.is_empty() && t.x0 >= result.x0 && t.y0 >= result.y0 && t.x1 <= result.x1 &&
               t.y1 <= result.y1) {
      continue;
    } else if (e.tile->data.size() != kTilePixels * bpp) {
      panic("tile does not match the surface format");
    } else if (e.shared) {
      const auto [seen, fresh] = shared.try_emplace(e.tile);
      if (fresh) seen->second = scan(*e.tile);
      in = seen->second;
    } else {
      in = scan(*e.tile);
    }
    if (in.first_row < 0) continue;
    const Rect content{saturating_add(t.x0, in.first_col), saturating_add(t.y0, in.first_row),
                       saturating_add(t.x0, in.end_col), saturating_add(t.y0, in.end_row)};
    result = result.union_(content);
  }
  return result;
}

void Surface::prune() {
  const std::size_t dl = default_.size();
  // One row of default pixels, compared against each row of a tile at once.
  constexpr std::size_t kRowPixels = 256;
  std::vector<std::uint8_t> pattern(kRowPixels * dl);
  detail::fill_pixels(pattern.data(), default_.data(), dl, kRowPixels);
  auto all_default = [&](const TileData& data) {
    const std::size_t n = data.size();
    if (n % dl != 0) return false;  // a short last piece differs
    std::size_t off = 0;
    while (off < n) {
      const std::size_t chunk = std::min(pattern.size(), n - off);
      if (std::memcmp(data.data() + off, pattern.data(), chunk) != 0) return false;
      off += chunk;
    }
    return true;
  };
  // A tile stored at many places is compared once.
  std::unordered_map<const Tile*, bool> shared;
  for (auto it = tiles_.begin(); it != tiles_.end();) {
    bool drop = false;
    if (it->second.use_count() == 1) {
      drop = all_default(it->second->data);
    } else {
      const auto [seen, fresh] = shared.try_emplace(it->second.get(), false);
      if (fresh) seen->second = all_default(it->second->data);
      drop = seen->second;
    }
    if (drop)
      it = tiles_.erase(it);
    else
      ++it;
  }
}

}  // namespace corvanthel_raster
