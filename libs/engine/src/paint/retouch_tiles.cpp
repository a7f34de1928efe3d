/*
 * Serves and takes back a stroke's samples through two maps: tiles_ for tiles with samples of
 * their own and clean_ for passing copies of the source. read gathers a rectangle from both and
 * keeps a second copy in before_. The caller changes its Region and passes it to store, which
 * compares it with before_ to find the tiles to write, so a store belongs to the read just before
 * it. holds and take then give out the result without changing either map.
 */
#include "paint/retouch_tiles.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

#include "corvanthel_base/panic.hpp"
#include "corvanthel_paint/finite.hpp"

namespace corvanthel_engine::retouch_cmds {

namespace {

using corvanthel_geom::Rect;
using corvanthel_paint::retouch::Region;

// tile_of shifts by 6 and in_tile masks with kSide - 1, so both rely on a side of 64.
constexpr std::int32_t kSide = WorkTiles::kSide;

// The tile column or row of a pixel coordinate.
constexpr std::int32_t tile_of(std::int32_t v) { return v >> 6; }

// Calls f(tx, ty, part) for every tile that `r` meets, with the part of `r` inside it, rows of
// tiles from the top.
template <typename F>
void each_tile(const Rect& r, const F& f) {
  // Without this an empty rectangle could still meet a tile: x0 = x1 = 5 gives columns tile_of(5)
  // = 0 to tile_of(4) = 0.
  if (r.is_empty()) return;
  // x1 and y1 are exclusive, so x1 = 128 ends at tile_of(127) = 1 and column 2 is not visited.
  for (std::int32_t ty = tile_of(r.y0); ty <= tile_of(r.y1 - 1); ++ty)
    for (std::int32_t tx = tile_of(r.x0); tx <= tile_of(r.x1 - 1); ++tx) {
      // 64 bits, as the far edge of a tile near the largest int32 would overflow; the clamp to `r`
      // makes the narrowing below exact.
      const std::int64_t x0 = std::int64_t(tx) * kSide, y0 = std::int64_t(ty) * kSide;
      const Rect part{std::int32_t(std::max<std::int64_t>(x0, r.x0)),
                      std::int32_t(std::max<std::int64_t>(y0, r.y0)),
                      std::int32_t(std::min<std::int64_t>(x0 + kSide, r.x1)),
                      std::int32_t(std::min<std::int64_t>(y0 + kSide, r.y1))};
      f(tx, ty, part);
    }
}

// Where pixel (x, y) starts in a tile's samples.
inline std::size_t in_tile(std::int32_t x, std::int32_t y, std::size_t spp) {
  // The mask also suits negative coordinates: x = -1 lies in tile -1 at column 63. With 4 samples
  // a pixel, (70, 3) starts at (3 * 64 + 6) * 4 = 792.
  return (std::size_t(y & (kSide - 1)) * kSide + std::size_t(x & (kSide - 1))) * spp;
}

// Where pixel (x, y) starts in the row-major samples over `r`.
inline std::size_t in_rect(const Rect& r, std::int32_t x, std::int32_t y, std::size_t spp) {
  return (std::size_t(y - r.y0) * std::size_t(r.width()) + std::size_t(x - r.x0)) * spp;
}

// Copies the samples of `part` from the layout over `from_rect` (or a tile's, when empty) to
// that over `to_rect` (or a tile's).
void copy_part(const Rect& part, const float* from, const Rect* from_rect, float* to,
               const Rect* to_rect, std::size_t spp) {
  // `part` lies inside one tile, so each of its rows is contiguous in either layout and is copied
  // in one go.
  const std::size_t n = std::size_t(part.width()) * spp;
  for (std::int32_t y = part.y0; y < part.y1; ++y) {
    const float* src =
        from + (from_rect ? in_rect(*from_rect, part.x0, y, spp) : in_tile(part.x0, y, spp));
    float* dst = to + (to_rect ? in_rect(*to_rect, part.x0, y, spp) : in_tile(part.x0, y, spp));
    std::memcpy(dst, src, n * sizeof(float));
  }
}

}  // namespace

WorkTiles::WorkTiles(const Rect& rect, std::size_t spp, Source source, bool keep_read, bool floats)
    : rect_(rect), spp_(spp), source_(std::move(source)), keep_read_(keep_read), floats_(floats) {}

std::uint64_t WorkTiles::key(std::int32_t tx, std::int32_t ty) {
  // ty goes through uint32 so that a negative one is not sign-extended over tx's half: otherwise
  // (0, -1) and (-1, -1) would share a key.
  return (std::uint64_t(std::uint32_t(tx)) << 32) | std::uint32_t(ty);
}

Rect WorkTiles::part_of(std::int32_t tx, std::int32_t ty) const {
  const std::int64_t x0 = std::int64_t(tx) * kSide, y0 = std::int64_t(ty) * kSide;
  return {std::int32_t(std::max<std::int64_t>(x0, rect_.x0)),
          std::int32_t(std::max<std::int64_t>(y0, rect_.y0)),
          std::int32_t(std::min<std::int64_t>(x0 + kSide, rect_.x1)),
          std::int32_t(std::min<std::int64_t>(y0 + kSide, rect_.y1))};
}

// Without `floats` the samples are not examined and the answer is true.
bool WorkTiles::from_source(const Rect& part, std::vector<float>& out) const {
  source_(part, out);
  if (!floats_ || corvanthel_paint::all_finite(out.data(), out.size())) return true;
  corvanthel_paint::zero_non_finite(out.data(), out.size());
  return false;
}

WorkTiles::Tile& WorkTiles::make(std::int32_t tx, std::int32_t ty) {
  // The callers have found no tile here yet; an existing one would lose its samples. References
  // into the map stay valid when later tiles are added.
  Tile& tile = tiles_[key(tx, ty)];
  if (floats_) tile.covered.assign(std::size_t(kSide) * kSide, 0);
  // A clean copy already equals the source, so it is moved in rather than read again, and leaves
  // clean_ so that one map holds the tile.
  if (const auto it = clean_.find(key(tx, ty)); it != clean_.end()) {
    tile.samples = std::move(it->second);
    clean_.erase(it);
    return tile;
  }
  // Pixels of the tile outside the working rectangle stay 0.
  tile.samples.assign(std::size_t(kSide) * kSide * spp_, 0.0f);
  const Rect part = part_of(tx, ty);
  (void)from_source(part, scratch_);
  copy_part(part, scratch_.data(), &part, tile.samples.data(), nullptr, spp_);
  return tile;
}

const float* WorkTiles::samples_of(std::int32_t tx, std::int32_t ty) {
  if (const Tile* tile = find(tx, ty)) return tile->samples.data();
  if (const auto it = clean_.find(key(tx, ty)); it != clean_.end()) return it->second.data();
  const Rect part = part_of(tx, ty);
  const bool finite = from_source(part, scratch_);
  // A tile with non-finite source samples is held at once, so that `cover` finds flags to set in
  // it.
  if (!finite || keep_read_) return make(tx, ty).samples.data();
  // Dropping all the copies ends the pointers given out from clean_ before; `read` has finished
  // with each one before it asks for the next.
  if (clean_.size() >= kCleanTiles) clean_.clear();
  std::vector<float>& samples = clean_[key(tx, ty)];
  samples.assign(std::size_t(kSide) * kSide * spp_, 0.0f);
  copy_part(part, scratch_.data(), &part, samples.data(), nullptr, spp_);
  return samples.data();
}

const WorkTiles::Tile* WorkTiles::find(std::int32_t tx, std::int32_t ty) const {
  const auto it = tiles_.find(key(tx, ty));
  return it == tiles_.end() ? nullptr : &it->second;
}

void WorkTiles::read(const Rect& r, Region& out) {
  out.rect = r;
  out.channels = spp_;
  out.data.resize(std::size_t(r.area()) * spp_);
  each_tile(r, [&](std::int32_t tx, std::int32_t ty, const Rect& part) {
    copy_part(part, samples_of(tx, ty), nullptr, out.data.data(), &r, spp_);
  });
  // What `store` compares with; it must match `out` exactly as handed over.
  before_rect_ = r;
  before_.assign(out.data.begin(), out.data.end());
}

void WorkTiles::store(const Region& region) {
  const Rect& r = region.rect;
  if (r != before_rect_ || region.data.size() != before_.size())
    corvanthel_base::panic("retouch: the working samples stored are not those read last");
  // A dab that changed nothing leaves every tile as it is.
  if (std::memcmp(region.data.data(), before_.data(), before_.size() * sizeof(float)) == 0) return;
  each_tile(r, [&](std::int32_t tx, std::int32_t ty, const Rect& part) {
    auto it = tiles_.find(key(tx, ty));
    if (it == tiles_.end()) {
      bool changed = false;
      const std::size_t n = std::size_t(part.width()) * spp_ * sizeof(float);
      for (std::int32_t y = part.y0; y < part.y1 && !changed; ++y) {
        const std::size_t at = in_rect(r, part.x0, y, spp_);
        changed = std::memcmp(&region.data[at], &before_[at], n) != 0;
      }
      if (!changed) return;
      // The dab may reach just a corner of the tile, so the whole tile is filled from the source
      // before the changed part goes over it.
      make(tx, ty);
      it = tiles_.find(key(tx, ty));
    }
    copy_part(part, region.data.data(), &r, it->second.samples.data(), nullptr, spp_);
  });
}

void WorkTiles::cover(const Rect& r, std::span<const float> coverage) {
  if (!floats_) return;
  each_tile(r, [&](std::int32_t tx, std::int32_t ty, const Rect& part) {
    const auto it = tiles_.find(key(tx, ty));
    if (it == tiles_.end()) return;  // its samples are all finite
    // Flags are set and never cleared here, so they add up over the dabs of the stroke.
    std::uint8_t* flags = it->second.covered.data();
    for (std::int32_t y = part.y0; y < part.y1; ++y)
      for (std::int32_t x = part.x0; x < part.x1; ++x)
        if (coverage[in_rect(r, x, y, 1)] > 0.0f) flags[in_tile(x, y, 1)] = 1;
  });
}

bool WorkTiles::holds(const Rect& part) const {
  // Any pixel of `part` names its tile, as it lies inside one; an empty part has no such pixel.
  return !part.is_empty() && find(tile_of(part.x0), tile_of(part.y0));
}

void WorkTiles::take(const Rect& part, Region& out, std::vector<std::uint8_t>& covered) const {
  out.rect = part;
  out.channels = spp_;
  out.data.resize(std::size_t(part.area()) * spp_);
  // Stays empty without `floats`; with it, a tile that holds no samples gives all flags 0.
  covered.clear();
  if (floats_) covered.assign(std::size_t(part.area()), 0);
  if (part.is_empty()) return;
  const Tile* tile = find(tile_of(part.x0), tile_of(part.y0));
  if (!tile) {
    (void)from_source(part, out.data);
    return;
  }
  copy_part(part, tile->samples.data(), nullptr, out.data.data(), &part, spp_);
  if (floats_)
    for (std::int32_t y = part.y0; y < part.y1; ++y)
      std::memcpy(&covered[in_rect(part, part.x0, y, 1)], &tile->covered[in_tile(part.x0, y, 1)],
                  std::size_t(part.width()));
}

}  // namespace corvanthel_engine::retouch_cmds
