// Selection masks: the float form the algorithms work on, the 8-bit tiled surface form a
// document keeps, their conversions, the combination of a new mask with the current selection,
// and feathering. Pure functions, safe from several threads.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "corvanthel_geom/geom.hpp"
#include "corvanthel_raster/surface.hpp"

namespace corvanthel_algo::selection {

using corvanthel_geom::Rect;
using corvanthel_raster::Surface;

// How a new mask meets the current selection.
enum class CombineMode : std::uint8_t { Replace = 0, Add = 1, Subtract = 2, Intersect = 3 };

// min(255, trunc(clamp(v, 0, 1) × 255 + 0.5)); NaN gives 0.
std::uint8_t q8(float v);

// The surface's first channel over `rect`, row-major; all zeros without a surface.
std::vector<float> mask_from_surface(const std::optional<Surface>& surface, const Rect& rect);
// A selection surface (8-bit gray, default 0) holding the bytes over `rect`; all-zero tiles are
// never created.
Surface surface_from_coverage8(std::span<const std::uint8_t> bytes, const Rect& rect);
// A selection surface holding q8 of the mask over `rect`.
Surface mask_to_surface(std::span<const float> mask, const Rect& rect);
// The new selection: `mask` over `rect` combined with `existing` (outside `rect` nothing is
// kept); none when it selects nothing or `rect` is empty.
std::optional<Surface> combine(const std::optional<Surface>& existing, std::span<const float> mask, const Rect& rect,
                               CombineMode mode);
// The same over `area` where the new mask is `mask` over `rect` and 0 in the rest of `area`:
// pixel for pixel what `combine` gives with that mask spelled out over `area`, at a cost that
// follows `rect` and the stored tiles of `existing` rather than `area`. Whole tiles outside
// `rect` with the same existing tile share one result tile.
std::optional<Surface> combine_within(const std::optional<Surface>& existing,
                                      std::span<const float> mask, const Rect& rect,
                                      const Rect& area, CombineMode mode);

// Softens a width × height mask with a Gaussian of σ = radius / 2 reaching ⌈3σ⌉ pixels, the
// cost per pixel independent of the radius; values outside the image count as 0. Returns an
// unchanged copy below a radius of 0.2, for an all-zero mask, or when the sizes disagree.
std::vector<float> feather(std::span<const float> mask, std::size_t width, std::size_t height, float radius);

}  // namespace corvanthel_algo::selection
