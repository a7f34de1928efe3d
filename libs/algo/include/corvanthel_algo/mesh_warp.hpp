// Resampling of surfaces through non-projective geometry: a mesh of textured triangles, a point
// map sampled on a regular grid of such triangles, and single-channel masks carried through a
// point map with their background value. Nothing here fails, reports progress or can be
// cancelled; pieces of the output run on the shared TBB pool.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "corvanthel_geom/geom.hpp"
#include "corvanthel_geom/warp.hpp"
#include "corvanthel_raster/surface.hpp"

namespace corvanthel_algo::warp {

// A vertex of a triangle mesh: where it lands, then where it samples the source.
struct MeshVertex {
  double dst_x = 0.0;
  double dst_y = 0.0;
  double src_x = 0.0;
  double src_y = 0.0;
  friend bool operator==(const MeshVertex&, const MeshVertex&) = default;
};

// Three indices into the vertex list, in either winding.
using Triangle = std::array<std::size_t, 3>;

// Where a source point goes.
using PointMap = std::function<corvanthel_geom::Point(corvanthel_geom::Point)>;

// The source mapped through the triangles, in destination coordinates: an alpha surface of the
// source's mode and sample type with a transparent default. Each destination pixel inside a
// triangle samples the source at the barycentric mix of the triangle's source points, with
// `interpolation` 0 nearest, 1 bilinear or 2 bicubic (Catmull-Rom), colours weighted by alpha;
// where triangles overlap the later one decides. Only source pixels inside `source_rect` are
// read. An empty rectangle or mesh, or any vertex with a destination that is not finite, gives
// the empty surface. Every index must be below the number of vertices. With a `limit` only the
// destination pixels inside it are made (the rest of the result would be the same).
[[nodiscard]] corvanthel_raster::Surface warp_triangles(
    const corvanthel_raster::Surface& source, const corvanthel_geom::Rect& source_rect,
    const std::vector<MeshVertex>& vertices, const std::vector<Triangle>& triangles,
    std::uint32_t interpolation, const std::optional<corvanthel_geom::Rect>& limit = std::nullopt);

// The source mapped through `map`, sampled every 4 pixels of `source_rect` (at most 512 cells a
// side) and affine between the samples; `map` is called from the pool's threads, several at once,
// so it must be safe to call concurrently (a pure function of its point).
[[nodiscard]] corvanthel_raster::Surface warp_mesh_surface(
    const corvanthel_raster::Surface& source, const corvanthel_geom::Rect& source_rect,
    const PointMap& map, std::uint32_t interpolation,
    const std::optional<corvanthel_geom::Rect>& limit = std::nullopt);

// How many 256-pixel pieces `warp_mesh_surface` with these arguments works on and can keep: those
// its triangles reach. Callers estimate its memory from this (each piece holds its pixels as an
// output tile until the end, and as floats while a worker renders it). `map` is called as there.
[[nodiscard]] std::size_t mesh_piece_count(
    const corvanthel_geom::Rect& source_rect, const PointMap& map,
    const std::optional<corvanthel_geom::Rect>& limit = std::nullopt);

// The rectangle `warp_mesh_surface` of `source_rect` through `map` makes its pixels in when only
// the grid vertices whose source points lie in `within` (both ends included) count: one pixel
// wider than their destinations on every side, clamped to the ±2^20 a warp reaches. None when no
// vertex lies there or one that does lands at a coordinate that is not finite. With every vertex
// in `within` this holds every pixel the warp makes. `map` is called as there.
[[nodiscard]] std::optional<corvanthel_geom::Rect> mesh_reach(
    const corvanthel_geom::Rect& source_rect, const PointMap& map,
    const corvanthel_geom::warp::Bounds& within);

// A single-channel surface without alpha (a mask or selection) mapped through `map`, in the same
// format: the content moves, laid over the background value (the first sample of the default
// pixel) by its coverage, and the area it leaves reads as the background. With a `limit` the
// moved content is made only inside it. `map` is called as `warp_mesh_surface` calls it.
[[nodiscard]] corvanthel_raster::Surface warp_mesh_gray(
    const corvanthel_raster::Surface& source, const PointMap& map, std::uint32_t interpolation,
    const std::optional<corvanthel_geom::Rect>& limit = std::nullopt);

}  // namespace corvanthel_algo::warp
