#include "corvanthel_gpu/compositor.hpp"

#include <algorithm>

#include <bit>
#include <cstring>

#include "corvanthel_base/panic.hpp"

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

Tex Tex::create(corvanthel_gfx::Device& device, std::string label, std::uint32_t width,
                std::uint32_t height, corvanthel_gfx::TextureFormat format, std::uint32_t usage) {
  Tex t;
  t.descriptor = {
      .label = std::move(label),
      .size = {std::max<std::uint32_t>(width, 1), std::max<std::uint32_t>(height, 1), 1},
      .format = format,
      .usage = usage};
  t.texture = device.create_texture(t.descriptor);
  t.view = t.texture.create_view();
  return t;
}

namespace {

// Little-endian bytes of 32-bit floats.
std::vector<std::uint8_t> le_bytes(std::span<const float> values) {
  std::vector<std::uint8_t> out(values.size() * 4);
  for (std::size_t i = 0; i < values.size(); ++i) {
    const auto bits = std::bit_cast<std::uint32_t>(values[i]);
    for (std::size_t b = 0; b < 4; ++b) out[4 * i + b] = static_cast<std::uint8_t>(bits >> (8 * b));
  }
  return out;
}

}  // namespace

void Tex::write_r32(corvanthel_gfx::Queue& queue, const Tex& tex, std::int32_t origin_x,
                    std::int32_t origin_y, const corvanthel_geom::Rect& rect,
                    std::span<const float> values) {
  if (rect.is_empty()) return;
  const auto w = static_cast<std::uint32_t>(rect.width()),
             h = static_cast<std::uint32_t>(rect.height());
  if (values.size() < std::size_t(w) * h)
    corvanthel_base::panic("gpu: fewer map values than the rectangle holds");
  const std::int64_t x = std::int64_t(rect.x0) - origin_x, y = std::int64_t(rect.y0) - origin_y;
  queue.write_texture(
      {tex.texture, 0, {static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), 0}},
      le_bytes(values.first(std::size_t(w) * h)), {.bytes_per_row = 4 * w, .rows_per_image = h},
      {w, h, 1});
}

Tex lut_texture(corvanthel_gfx::Device& device, corvanthel_gfx::Queue& queue,
                std::span<const plan::LutRow> rows) {
  namespace tu = corvanthel_gfx::texture_usage;
  Tex t = Tex::create(device, "zv_compose_lut", plan::kLutWidth,
                      static_cast<std::uint32_t>(rows.size()),
                      corvanthel_gfx::TextureFormat::R32Float, tu::CopyDst | tu::TextureBinding);
  if (rows.empty()) return t;
  std::vector<float> values(rows.size() * plan::kLutWidth, 0.0f);
  for (std::size_t r = 0; r < rows.size(); ++r)
    std::copy_n(rows[r].begin(), std::min(rows[r].size(), plan::kLutWidth),
                values.begin() + std::ptrdiff_t(r * plan::kLutWidth));
  queue.write_texture({t.texture, 0, {}}, le_bytes(values),
                      {.bytes_per_row = std::uint32_t(plan::kLutWidth * 4),
                       .rows_per_image = std::uint32_t(rows.size())},
                      {std::uint32_t(plan::kLutWidth), std::uint32_t(rows.size()), 1});
  return t;
}

}  // namespace corvanthel_gpu
