// The CPU half of the effect maps: a layer's coverage and its distance fields, computed in bands
// on the data-parallel pool, the fingerprint that says when the coverage must be built again, and
// the tile snapshots that say where it changed.
#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "corvanthel_gpu/compositor.hpp"
#include "corvanthel_gpu/fx_program.hpp"

namespace corvanthel_raster {
class Surface;
}

namespace corvanthel_gpu::fx {

// The layer's coverage over `rect` (0 … 1, row-major), the same the CPU compositor's effects
// start from, computed in strips of 128 rows in parallel; empty for an empty rectangle.
[[nodiscard]] std::vector<float> shape(const corvanthel_doc::Document& document,
                                       const corvanthel_doc::Layer& layer,
                                       const corvanthel_geom::Rect& rect);

// The values of `rect` out of a plane laid out over `source` (rows of its width); `rect` lies
// within `source`.
[[nodiscard]] std::vector<float> crop(std::span<const float> values,
                                      const corvanthel_geom::Rect& source,
                                      const corvanthel_geom::Rect& rect);

// The surface's tiles by coordinate.
[[nodiscard]] TileSnapshot snapshot(const corvanthel_raster::Surface& surface);

// The distance field `key` over `rect` of the coverage `plane` laid out over `region`, moved by
// the key's shift first (0 where it moves in from beyond the region), exact up to `reach`
// pixels: computed in bands of at least 128 rows, each over the band grown by reach + 4 (within
// the region).
[[nodiscard]] std::vector<float> field(FieldKey key, std::int32_t reach,
                                       std::span<const float> plane,
                                       const corvanthel_geom::Rect& region,
                                       const corvanthel_geom::Rect& rect);

// Fingerprint of everything that shapes the layer's coverage except the tiles of its content and
// mask surfaces, which the snapshots track; for a group, of its whole subtree, tiles included.
[[nodiscard]] std::uint64_t shape_key(const corvanthel_doc::Document& document,
                                      const corvanthel_doc::Layer& layer);

// Whether the layer's outside strokes measure from its local coverage, as the CPU compositor's
// do: a shape layer whose style is not drawn from its path.
[[nodiscard]] bool local_coverage(const corvanthel_doc::Layer& layer);

// The anchor of linked bevel textures: the style's reference point, else the shape bounds'
// top-left corner.
[[nodiscard]] std::pair<double, double> link_origin(const corvanthel_doc::Layer& layer,
                                                    const corvanthel_geom::Rect& shape_bounds);

// The map programs of the layer's enabled effects, in order.
[[nodiscard]] std::vector<MapProgram> programs_of(const corvanthel_doc::Document& document,
                                                  const corvanthel_doc::Layer& layer, bool local,
                                                  std::pair<double, double> origin);

}  // namespace corvanthel_gpu::fx
