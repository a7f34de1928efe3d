#include "corvanthel_gpu/compositor.hpp"

#include <algorithm>

#include "corvanthel_gfx/gfx.hpp"

namespace corvanthel_gpu {

TextureLimits texture_limits(std::uint32_t device_limit, std::uint32_t requested) {
  TextureLimits out;
  out.texture_limit = std::max<std::uint32_t>(256, std::min(device_limit, requested));
  out.chunk = 256;
  while (out.chunk < 2048 && out.chunk * 2 <= out.texture_limit) out.chunk *= 2;
  out.draw_tile = std::min<std::uint32_t>(out.chunk, 1024);
  return out;
}

corvanthel_gfx::TextureFormat preferred_acc_format(const corvanthel_gfx::Adapter& adapter) {
  const auto features = adapter.texture_format_features(corvanthel_gfx::TextureFormat::Rgba32Float);
  return (features.allowed_usages & corvanthel_gfx::texture_usage::RenderAttachment) != 0
             ? corvanthel_gfx::TextureFormat::Rgba32Float
             : corvanthel_gfx::TextureFormat::Rgba16Float;
}

}  // namespace corvanthel_gpu
