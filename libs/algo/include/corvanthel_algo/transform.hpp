// Projective resampling of whole surfaces: the interpolation choice and `warp_surface`, on which
// canvas rotation, layer transforms and placements rest. Nothing here can fail or be cancelled.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "corvanthel_algo/homography.hpp"
#include "corvanthel_geom/geom.hpp"
#include "corvanthel_raster/surface.hpp"

namespace corvanthel_algo::transform {

enum class Interp : std::uint8_t { Nearest = 0, Bilinear = 1, Bicubic = 2 };

// "nearest" and "nearestNeighbor" give Nearest, "bilinear" Bilinear, every other text Bicubic.
[[nodiscard]] Interp parse_interp(std::string_view name);

// The pixels of `source` inside `rect` mapped through `map` (source to destination pixel
// coordinates) into a new surface in destination coordinates, resampled with `interp` on
// premultiplied colours. The result has the source's mode and sample type with alpha and a
// transparent default; strong minification first halves the source with the bicubic filter
// until at most a factor of two remains (except for Nearest). An empty rectangle, a singular map
// or a corner sent to infinity give an empty surface. Output tiles run on the shared pool; the
// source is only read.
[[nodiscard]] corvanthel_raster::Surface warp_surface(const corvanthel_raster::Surface& source,
                                                      const corvanthel_geom::Rect& rect,
                                                      const Homography& map, Interp interp);
// The same result inside `clip` and nothing outside it: only the destination pixels within `clip`
// are computed, so the work is bounded by it however far the map throws the rectangle.
[[nodiscard]] corvanthel_raster::Surface warp_surface(const corvanthel_raster::Surface& source,
                                                      const corvanthel_geom::Rect& rect,
                                                      const Homography& map, Interp interp,
                                                      const corvanthel_geom::Rect& clip);

// The same result inside `clip` for a source whose pixels outside `content` are all transparent
// (a selected part of a layer): `rect` still decides the resampling, but only the destination
// pixels that `content` can reach are computed, so the work is bounded by what the result can
// show however far the map throws the rest of `rect`.
[[nodiscard]] corvanthel_raster::Surface warp_surface(const corvanthel_raster::Surface& source,
                                                      const corvanthel_geom::Rect& rect,
                                                      const Homography& map, Interp interp,
                                                      const corvanthel_geom::Rect& clip,
                                                      const corvanthel_geom::Rect& content);

// How many tiles `warp_surface` with these arguments can make at most: the tiles the mapped
// rectangle reaches, within the destination bounds (and `clip`, and what `content` reaches).
// Callers estimate its memory from this.
[[nodiscard]] std::size_t warp_tile_count(const corvanthel_geom::Rect& rect, const Homography& map,
                                          Interp interp);
[[nodiscard]] std::size_t warp_tile_count(const corvanthel_geom::Rect& rect, const Homography& map,
                                          Interp interp, const corvanthel_geom::Rect& clip);
[[nodiscard]] std::size_t warp_tile_count(const corvanthel_geom::Rect& rect, const Homography& map,
                                          Interp interp, const corvanthel_geom::Rect& clip,
                                          const corvanthel_geom::Rect& content);

}  // namespace corvanthel_algo::transform
