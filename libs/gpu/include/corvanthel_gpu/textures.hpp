// How layer and mask surfaces become GPU textures: the texel kind each pixel format gets, the
// conversion of one 256 × 256 tile into that kind's texels, and the grid by which views are split
// into chunks and draw tiles.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "corvanthel_geom/geom.hpp"
#include "corvanthel_gfx/types.hpp"
#include "corvanthel_gpu/plan.hpp"

namespace corvanthel_color {
struct PixelFormat;
}
namespace corvanthel_raster {
struct Tile;
}

namespace corvanthel_gpu {

// The layout of a resident texture's texels.
enum class TexelKind : std::uint8_t {
  Rgba8Raw,  // 8-bit RGB with alpha: the tile's bytes as they are
  Rgba8,     // any other 8-bit colour format, as display RGBA
  // 16-bit and float colour formats but Lab, as display RGBA in full floats: a 16-bit sample is
  // exact in them, and a float one is the sample itself, so that the compositor reads the same
  // values as the CPU's (half floats, with their 11 bits, moved steep results by several 8-bit
  // steps).
  Rgba32F,
  LabRgba32F,  // Lab at any depth, converted to sRGB without clipping
  Mask8Raw,    // 8-bit grey masks without alpha: the tile's bytes as they are
  Mask32F,     // any other mask: the first channel's working value
};

// The display RGBA of a colour pixel given as working values, before a texel kind rounds it: Lab
// converted to sRGB without clipping, every other mode as the raster library shows it; a float
// alpha within 0..1 (NaN as 0), as the compositors take it.
[[nodiscard]] std::array<float, 4> display_rgba(const corvanthel_color::PixelFormat& format,
                                                std::span<const float> values);

[[nodiscard]] TexelKind texel_kind(const corvanthel_color::PixelFormat& format, plan::Role role);
[[nodiscard]] corvanthel_gfx::TextureFormat gpu_format(TexelKind kind);
[[nodiscard]] std::uint32_t bytes_per_texel(TexelKind kind);

// The texels of tile (column, row) of `surface` in `kind`'s layout, rows top to bottom; without a
// tile, the surface's default pixel converted and repeated over the whole tile.
[[nodiscard]] std::vector<std::uint8_t> convert_tile(const corvanthel_raster::Surface& surface,
                                                     const corvanthel_raster::Tile* tile,
                                                     TexelKind kind, std::int32_t column,
                                                     std::int32_t row);

// `rect` cut along the multiples of `n` (below 2: 1), rows top to bottom, cells left to right.
[[nodiscard]] std::vector<corvanthel_geom::Rect> grid_rects(const corvanthel_geom::Rect& rect,
                                                            std::uint32_t n);

}  // namespace corvanthel_gpu
