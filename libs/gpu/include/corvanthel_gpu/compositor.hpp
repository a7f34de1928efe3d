// What the GPU compositor decides about its device before it draws: the accumulation format
// and the texture sizes it works in.
#pragma once

#include <cstdint>

#include "corvanthel_gfx/types.hpp"

namespace corvanthel_gfx {
class Adapter;
}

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

}  // namespace corvanthel_gpu
