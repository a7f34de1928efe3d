// The path mesher's pieces that the shape tessellator also draws with: vertex normals, the fill
// and stroke of an outline, and the outlines of rounded rectangles and circles.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

#include "corvanthel_uikit/tessellator.hpp"
#include "mesh_writer.hpp"

namespace corvanthel_uikit::tessellate_path {

inline constexpr int kMaxQuarterSegments = 64;
inline constexpr int kMaxCircleSegments = 256;
// The most points a rounded rectangle's or a circle's outline has. Outlines up to this size take
// their triangle indices from patterns built once per point count.
inline constexpr std::size_t kMaxOutline =
    std::max(4 * (kMaxQuarterSegments + 1), kMaxCircleSegments);

// Vertex normals of a polyline (outward for a clockwise-on-screen polygon), mitred: each normal
// reaches the offset lines of both adjacent edges, limited for very sharp corners. `out` has
// room for `n`.
void normals(const Vec2* pts, std::size_t n, bool closed, Vec2* out);

// A convex fill feathered by `fill_feather` and a stroke feathered by `feather` along one
// outline with its normals, in one write.
void fill_and_stroke(MeshOut& out, const Vec2* pts, const Vec2* nrm, std::size_t n, Color32 fill,
                     float fill_feather, bool closed, Stroke stroke, float feather);

// A rectangle with sharp corners `corners` (clockwise from the top-left, of positive width and
// height): the very vertices and triangles `fill_and_stroke` gives for them with their diagonal
// normals, closed, written without its general loops.
void sharp_rect(MeshOut& out, const Vec2 corners[4], Color32 fill, float fill_feather,
                Stroke stroke, float feather);

// The stroke of the segment from `a` to `b` whose ends share `normal`: what `fill_and_stroke`
// gives for that open outline of two points.
void line_stroke(MeshOut& out, Vec2 a, Vec2 b, Vec2 normal, Stroke stroke, float feather);

// A polyline or convex polygon whose normals are computed here.
void path(MeshOut& out, const Vec2* pts, std::size_t n, bool closed, Color32 fill, Stroke s,
          float feather);

// The outline of a rounded rectangle and its normals (`normals_at`: in `nrm` or in a corner
// table). The corner tables hold the normals of outlines whose four straight edges have
// positive length, which is nearly every rectangle; others (a side used up by its corners, an
// empty rectangle) go through the general code.
std::size_t rounded_rect_outline(Vec2* pts, Vec2* nrm, const Vec2*& normals_at, const Rect& rect,
                                 Rounding rd, float tolerance);

// A regular polygon of `n` corners on the unit circle, from +x, and its mitred normals. Built
// once per corner count.
struct CircleTable {
  std::vector<Vec2> points, normals;
};
const CircleTable& circle_table(int n);

}  // namespace corvanthel_uikit::tessellate_path
