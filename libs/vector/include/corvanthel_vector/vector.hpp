// Coverage of document paths: the rasteriser of a path's interior and of a stroke outline, and
// vector masks made ready for repeated rendering.
#pragma once

#include <optional>
#include <variant>
#include <vector>

#include "corvanthel_vector/path.hpp"
#include "corvanthel_vector/raster.hpp"
#include "corvanthel_vector/stroke.hpp"

namespace corvanthel_vector {

using raster::Rasterizer;

// The interior of `path`: each run of subpaths (a subpath and the Join subpaths after it) is one
// component with the path's fill rule; the first run combines, later runs by their first
// subpath's operation. Curves are flattened within `flatness` pixels.
// With `visible`, curves are flattened finely only where they can reach it: such a rasteriser
// renders rectangles inside `visible` exactly, and is meant for no others.
[[nodiscard]] Rasterizer fill_rasterizer(
    const corvanthel_vector::Path& path, double flatness,
    const std::optional<corvanthel_geom::Rect>& visible = std::nullopt);

// The outline of `path` stroked with `params`, as one non-zero component. With `visible`, pieces
// of the outline that cannot reach it are left out and dashes are cut only where they can be
// seen (their phase runs on over the rest): such a rasteriser renders rectangles inside
// `visible` exactly, and is meant for no others.
[[nodiscard]] Rasterizer stroke_rasterizer(
    const corvanthel_vector::Path& path, const stroke::StrokeParams& params, double flatness,
    const std::optional<corvanthel_geom::Rect>& visible = std::nullopt);

// A vector mask ready for rendering; read only after construction, shareable between threads.
struct CompiledVectorMask {
  std::variant<Rasterizer, float> coverage;  // the path's coverage, or one value everywhere
  bool apply_density = false;                // enabled with a density below 1
  float density = 1.0f;                      // strength, at least 0

  explicit CompiledVectorMask(const corvanthel_vector::VectorMask& mask);
  // One value per pixel of `rect`, rows top to bottom: 1 where the layer shows, 0 where hidden.
  [[nodiscard]] std::vector<float> render(const corvanthel_geom::Rect& rect) const;
};

// CompiledVectorMask(mask).render(rect).
[[nodiscard]] std::vector<float> vector_mask_values(const corvanthel_vector::VectorMask& mask,
                                                    const corvanthel_geom::Rect& rect);

}  // namespace corvanthel_vector
