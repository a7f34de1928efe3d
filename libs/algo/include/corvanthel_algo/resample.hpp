// Resampling of whole surfaces: scaling about the origin with an interpolation kernel, and
// moving by whole pixels. Both keep the surface's format and run on the calling thread.
#pragma once

#include <cstdint>

#include "corvanthel_raster/surface.hpp"

namespace corvanthel_algo::resample {

// Interpolation kinds: 0 nearest, 1 bilinear, 2 bicubic (Catmull-Rom, a = -0.5).
inline constexpr std::uint32_t kBicubic = 2;

// The surface scaled about the origin by `fx` horizontally and `fy` vertically (both > 0):
// pixel (x, y) of the result samples the source at ((x + 0.5) / fx - 0.5, (y + 0.5) / fy - 0.5),
// colours weighted by alpha. The result covers the scaled content bounds; pixels outside the
// source read as its default pixel. `options` is reserved (0).
[[nodiscard]] corvanthel_raster::Surface resize(const corvanthel_raster::Surface& surface, std::uint32_t interpolation,
                                                std::uint32_t options, double fx, double fy);

// The surface moved by (`dx`, `dy`) whole pixels.
[[nodiscard]] corvanthel_raster::Surface translate_surface(const corvanthel_raster::Surface& surface, std::int32_t dx,
                                                           std::int32_t dy);

}  // namespace corvanthel_algo::resample
