// Combined layer masks: the product of a layer's feathered pixel and vector masks, rendered once
// over the canvas into a one-channel float surface and kept in a process-wide cache (at most 64
// entries, least recently used out). Safe from any number of threads.
#pragma once

#include <cstddef>
#include <optional>
#include <span>

#include "corvanthel_geom/geom.hpp"
#include "corvanthel_raster/surface.hpp"

namespace corvanthel_doc {
struct Layer;
}

namespace corvanthel_compose::masks {

inline constexpr std::size_t kCacheEntries = 64;

// The combined mask over `canvas` (Grayscale F32 without alpha; its default pixel is the mask's
// value far from everything), or none when the layer has no active vector mask and no active
// pixel mask with a feather.
[[nodiscard]] std::optional<corvanthel_raster::Surface> combined_mask(const corvanthel_doc::Layer& layer,
                                                                    const corvanthel_geom::Rect& canvas);
// Blurs a row-major plane in place by three box passes per row and per column approximating a
// Gaussian of radius `feather`.
void gaussian(std::span<float> values, std::size_t width, std::size_t height, float feather);

}  // namespace corvanthel_compose::masks
