// The working samples of a retouch stroke, held in 64 × 64 tiles of its working rectangle: a tile
// holds samples of its own only from the first dab that changes one of its pixels, and until
// then gives those of its source (the surface before the stroke) again wherever a dab reads it.
// A stroke of any length or extent so costs the tiles it changes, not its rectangle.
//
// One stroke's state on one thread.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <unordered_map>
#include <vector>

#include "corvanthel_geom/geom.hpp"
#include "corvanthel_paint/retouch.hpp"

namespace corvanthel_engine::retouch_cmds {

class WorkTiles {
 public:
  // The samples of the source over a rectangle (inside the working one), row-major, into `out`.
  using Source = std::function<void(const corvanthel_geom::Rect&, std::vector<float>& out)>;

  // Over `rect`, `spp` samples a pixel, from `source`. With `keep_read`, a tile holds its
  // samples from the first read that reaches it (for a source that is costly to ask again).
  // With `floats`, source samples that are not finite read as 0, and a tile whose source holds
  // one holds its samples from the first read that finds it, noting the pixels the dabs cover
  // (`cover`), as only those take the 0 when written back.
  WorkTiles(const corvanthel_geom::Rect& rect, std::size_t spp, Source source, bool keep_read,
            bool floats);

  // The working samples over `r` (inside the working rectangle) into `out`.
  void read(const corvanthel_geom::Rect& r, corvanthel_paint::retouch::Region& out);
  // Takes back `region`, the last one read and changed since: the tiles whose samples changed
  // hold them.
  void store(const corvanthel_paint::retouch::Region& region);
  // Notes the pixels of `r` whose `coverage` (over `r`, row-major) is above 0, in the tiles that
  // note them; `r` lies inside the last rectangle read.
  void cover(const corvanthel_geom::Rect& r, std::span<const float> coverage);

  // Whether the tile of `part` (inside one tile) holds samples of its own.
  [[nodiscard]] bool holds(const corvanthel_geom::Rect& part) const;
  // The working samples over `part` (inside one tile) into `out`, and with `floats` one flag
  // a pixel in `covered`: a dab covered it.
  void take(const corvanthel_geom::Rect& part, corvanthel_paint::retouch::Region& out,
            std::vector<std::uint8_t>& covered) const;

  // The side of a tile, in pixels.
  static constexpr std::int32_t kSide = 64;

 private:
  struct Tile {
    std::vector<float> samples;         // kSide × kSide pixels, those inside the rectangle set
    std::vector<std::uint8_t> covered;  // with `floats`: one flag a pixel
  };
  [[nodiscard]] static std::uint64_t key(std::int32_t tx, std::int32_t ty);
  // The pixels of tile (tx, ty) inside the working rectangle.
  [[nodiscard]] corvanthel_geom::Rect part_of(std::int32_t tx, std::int32_t ty) const;
  // The source over `part`, with the samples that are not finite as 0 under `floats`; whether
  // they were all finite.
  bool from_source(const corvanthel_geom::Rect& part, std::vector<float>& out) const;
  // Tile (tx, ty) made from the source.
  Tile& make(std::int32_t tx, std::int32_t ty);
  // The samples of tile (tx, ty) in a tile's layout: its own, or a copy of the source's kept
  // for the next reads.
  const float* samples_of(std::int32_t tx, std::int32_t ty);
  [[nodiscard]] const Tile* find(std::int32_t tx, std::int32_t ty) const;

  corvanthel_geom::Rect rect_;
  std::size_t spp_;
  Source source_;
  bool keep_read_, floats_;
  std::unordered_map<std::uint64_t, Tile> tiles_;
  // Copies of the source's samples of tiles read lately that hold none of their own, at most
  // kCleanTiles of them: a stroke over the same place reads the source once.
  static constexpr std::size_t kCleanTiles = 64;
  std::unordered_map<std::uint64_t, std::vector<float>> clean_;
  // The samples of the last read as they were then.
  corvanthel_geom::Rect before_rect_;
  std::vector<float> before_;
  mutable std::vector<float> scratch_;
};

}  // namespace corvanthel_engine::retouch_cmds
