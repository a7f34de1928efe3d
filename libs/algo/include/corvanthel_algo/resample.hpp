// Resampling of whole surfaces: scaling about the origin with an interpolation kernel or with a
// filter that widens when shrinking, and moving by whole pixels. All keep the surface's format;
// the filtered resize runs on the TBB pool, the others on the calling thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "corvanthel_geom/geom.hpp"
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

// Resampling methods of the filtered resize, by their numbers.
enum class Method : std::uint8_t {
  Nearest = 0,          // the source pixel whose area holds the output pixel's centre
  Bilinear = 1,         // tent of radius 1
  Bicubic = 2,          // Catmull-Rom cubic (a = -0.5), radius 2
  Lanczos = 3,          // windowed sinc of three lobes
  PreserveDetails = 4,  // windowed sinc of four lobes: a wider pass band keeps finer detail
};
[[nodiscard]] std::string_view name(Method method);

// The surface scaled about the origin by `fx` horizontally and `fy` vertically, filtered: pixel
// (x, y) of the result is centred on the source position (u, v) = ((x + 0.5) / fx - 0.5,
// (y + 0.5) / fy - 0.5), pixel i of the source being centred on i; the taps are weighted by the
// method's kernel, which widens by 1 / f on an axis that shrinks (scale f < 1) so that every
// source pixel counts; weights are normalised and colours weighted by alpha. Source taps
// outside `clamp` (outside the content bounds when none is given, or when it is empty) read its
// nearest edge pixel. The result covers the output pixels whose kernel reaches the content,
// inside the scaled clamp rectangle; elsewhere it reads as the default pixel, which it keeps with
// the format. Integer samples are clamped to 0..1. An empty surface, or a scale that is not a
// finite positive number, gives an empty surface. Rows of tiles run on the shared TBB pool; the
// source is only read.
[[nodiscard]] corvanthel_raster::Surface resize(const corvanthel_raster::Surface& surface,
                                                Method method,
                                                const std::optional<corvanthel_geom::Rect>& clamp,
                                                double fx, double fy);

// The surface moved by (`dx`, `dy`) whole pixels, with the same format and default pixel.
// Offsets of whole tiles move the tiles themselves (shared with the source); pixels that would
// land beyond the 32-bit coordinate range are dropped.
[[nodiscard]] corvanthel_raster::Surface translate_surface(const corvanthel_raster::Surface& surface, std::int32_t dx,
                                                           std::int32_t dy);

// Only the pixels of `surface` inside `rect`, at their coordinates, with the same format and
// default pixel: everything else reads as the default. Tiles wholly inside stay shared.
[[nodiscard]] corvanthel_raster::Surface crop_surface(const corvanthel_raster::Surface& surface,
                                                      const corvanthel_geom::Rect& rect);

}  // namespace corvanthel_algo::resample
