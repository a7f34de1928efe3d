// Turns clipped shapes into anti-aliased triangle meshes: every filled edge gets a feathered
// band one physical pixel wide that fades to transparent; lines thinner than a pixel fade their
// colour instead. Pure functions: safe from several threads.
#pragma once

#include <array>
#include <cstddef>
#include <vector>

#include "corvanthel_uikit/output.hpp"

namespace corvanthel_uikit {

struct TessellationOptions {
  float pixels_per_point = 1.0f;
  bool anti_alias = true;
  // Font atlas size in pixels, to turn glyph uv pixels into 0..1.
  std::array<std::size_t, 2> atlas_size{1, 1};
  // Maximum distance (physical pixels) between an arc and its chords.
  float arc_tolerance = 0.25f;
};

[[nodiscard]] std::vector<ClippedPrimitive> tessellate(const std::vector<ClippedShape>& shapes,
                                                       const TessellationOptions& options);
// The same into `out`, kept by the caller between frames: the shapes under one clip rectangle
// that repeat, in order, what they were at the last call into `out` keep the primitives they
// made then, untouched, and only the others are tessellated again, into the buffers of the
// primitives given up. A caller changes nothing in `out` between calls (when it does, or hands
// in another vector, everything is tessellated again).
void tessellate_into(const std::vector<ClippedShape>& shapes, const TessellationOptions& options,
                     std::vector<ClippedPrimitive>& out);

// Low-level pieces, also used by widgets that build meshes.
namespace tessellate_path {
// Appends a convex polygon (clockwise on screen) filled with `color`, feathered by `feather`.
void fill_convex(Mesh& mesh, const std::vector<Vec2>& points, Color32 color, float feather);
// Appends a stroked polyline.
void stroke(Mesh& mesh, const std::vector<Vec2>& points, bool closed, Stroke stroke, float feather);
// The outline of a rounded rectangle, clockwise from the top-left corner's arc.
void rounded_rect_points(std::vector<Vec2>& out, const Rect& rect, Rounding rounding,
                         float tolerance);
}  // namespace tessellate_path

}  // namespace corvanthel_uikit
