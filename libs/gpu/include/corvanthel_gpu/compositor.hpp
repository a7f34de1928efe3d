// What the GPU compositor decides about its device before it draws: the accumulation format
// and the texture sizes it works in.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "corvanthel_geom/geom.hpp"
#include "corvanthel_gfx/gfx.hpp"
#include "corvanthel_gpu/plan.hpp"

namespace corvanthel_gpu {

// The texture sizes the compositor works in, in pixels.
struct TextureLimits {
  std::uint32_t texture_limit = 256;  // largest texture side it allocates
  std::uint32_t chunk = 256;          // side of a chunk cell
  std::uint32_t draw_tile = 256;      // side of a draw tile and of every accumulator
  friend bool operator==(const TextureLimits&, const TextureLimits&) = default;
};

// The sizes for a device whose largest 2-D texture side is `device_limit` when at most
// `requested` is wanted: the limit is never below 256, the chunk is the largest power of two of
// 256 … 2048 within it, and the draw tile is the chunk up to 1024.
[[nodiscard]] TextureLimits texture_limits(std::uint32_t device_limit, std::uint32_t requested);

// `Rgba32Float` when the adapter can render to it, else `Rgba16Float`. Blending and filtering are
// never needed: the program reads textures without samplers and never blends in fixed function.
[[nodiscard]] corvanthel_gfx::TextureFormat preferred_acc_format(
    const corvanthel_gfx::Adapter& adapter);

// One 2-D texture of one mip level with its full view and its descriptor.
struct Tex {
  corvanthel_gfx::Texture texture;
  corvanthel_gfx::TextureView view;
  corvanthel_gfx::TextureDescriptor descriptor;

  // A width or height below 1 is raised to 1.
  [[nodiscard]] static Tex create(corvanthel_gfx::Device& device, std::string label,
                                  std::uint32_t width, std::uint32_t height,
                                  corvanthel_gfx::TextureFormat format, std::uint32_t usage);
  // Writes one 32-bit float per pixel of `rect` (rows of its width) at `rect` less the texture's
  // document origin; nothing for an empty rectangle. `values` holds at least the rectangle's area.
  static void write_r32(corvanthel_gfx::Queue& queue, const Tex& tex, std::int32_t origin_x,
                        std::int32_t origin_y, const corvanthel_geom::Rect& rect,
                        std::span<const float> values);
};

// The lookup rows of a pass as one `r32float` texture, 4096 texels wide and a row per lookup row.
[[nodiscard]] Tex lut_texture(corvanthel_gfx::Device& device, corvanthel_gfx::Queue& queue,
                              std::span<const plan::LutRow> rows);

}  // namespace corvanthel_gpu
