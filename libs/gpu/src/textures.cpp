/*
 * Chooses how a surface is stored on the GPU and converts its tiles to that form. texel_kind()
 * picks the representation from the pixel format and the role, gpu_format() and bytes_per_texel()
 * describe it, and convert_tile() produces the bytes of one 256 × 256 tile. Colours go through
 * display_rgba(), so a default pixel taken as a constant agrees with the same pixel in a float
 * texture. grid_rects() cuts a rectangle along a fixed grid.
 */
#include "corvanthel_gpu/textures.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "corvanthel_color/convert.hpp"
#include "corvanthel_raster/pixel.hpp"
#include "corvanthel_raster/surface.hpp"

namespace corvanthel_gpu {

namespace {

using corvanthel_color::ColorMode;
using corvanthel_color::SampleType;
using corvanthel_geom::Rect;
constexpr std::int64_t kTextureTile = 256;
constexpr std::size_t kTexels = 256 * 256;

std::int32_t texture_sat32(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

// Floor division that is right for negative numerators.
std::int64_t floor_divide(std::int64_t a, std::int64_t n) {
  return a >= 0 ? a / n : -((-a + n - 1) / n);
}

// Adds a half and truncates, which rounds to the nearest step: 0.5 gives 127.5 + 0.5 = 128, and 1
// gives 255.5, cut to 255.
std::uint8_t unorm8(float v) {
  return static_cast<std::uint8_t>(
      std::min(255.0f, std::trunc(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f)));
}

// Writes the texels of one pixel given as working values at `out`: bytes_per_texel(kind) bytes.
void write_texel(std::uint8_t* out, const corvanthel_color::PixelFormat& format, TexelKind kind,
                 std::span<const float> values) {
  switch (kind) {
    case TexelKind::Mask32F:
    case TexelKind::Mask8Raw: {
      float v = values.empty() ? 0.0f : values[0];
      // A float mask sample counts within 0..1, NaN as 0, as the CPU compositor reads it.
      if (format.sample == SampleType::F32) v = v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
      // convert_tile() copies stored tiles of this kind byte for byte, so this branch serves the
      // default pixel.
      if (kind == TexelKind::Mask8Raw)
        *out = unorm8(v);
      else
        std::memcpy(out, &v, 4);
      return;
    }
    case TexelKind::LabRgba32F: {
      const auto texel = display_rgba(format, values);
      std::memcpy(out, texel.data(), 16);
      return;
    }
    default: break;
  }
  const auto rgba = display_rgba(format, values);
  if (kind == TexelKind::Rgba32F) {
    std::memcpy(out, rgba.data(), 16);
    return;
  }
  for (std::size_t c = 0; c < rgba.size(); ++c) out[c] = unorm8(rgba[c]);
}

}  // namespace

// Lab samples are stored in 0..1 and are spread to their own ranges first: L by 100, a and b by
// 255 less 128, so 128/255 is neutral. The result is not clamped, and colours outside sRGB keep
// values below 0 or above 1. For Lab, `values` needs three samples, or four with alpha.
corvanthel_raster::Rgba display_rgba(const corvanthel_color::PixelFormat& format,
                                     std::span<const float> values) {
  corvanthel_raster::Rgba rgba;
  if (format.mode == ColorMode::Lab) {
    const auto rgb = corvanthel_color::convert::lab_to_srgb_unclamped(
        values[0] * 100.0f, values[1] * 255.0f - 128.0f, values[2] * 255.0f - 128.0f);
    rgba = {rgb[0], rgb[1], rgb[2], format.alpha ? values[3] : 1.0f};
  } else {
    rgba = corvanthel_raster::to_rgba(format, values);
  }
  // A float alpha sample is composited within 0..1, NaN as 0, as the CPU compositor reads it;
  // integer samples decode inside already.
  if (format.sample == SampleType::F32 && format.alpha) {
    const float a = rgba[3];
    rgba[3] = a > 0.0f ? (a < 1.0f ? a : 1.0f) : 0.0f;
  }
  return rgba;
}

// The raw kinds are for tiles whose bytes already are the texels. 8-bit RGB without alpha still
// needs a fourth byte and so takes the converting Rgba8. Lab is tested before the sample type, so
// that 8-bit Lab gets float texels too.
TexelKind texel_kind(const corvanthel_color::PixelFormat& format, plan::Role role) {
  if (role == plan::Role::Mask)
    return format.mode == ColorMode::Grayscale && format.sample == SampleType::U8 && !format.alpha
               ? TexelKind::Mask8Raw
               : TexelKind::Mask32F;
  if (format.mode == ColorMode::Lab) return TexelKind::LabRgba32F;
  if (format.sample == SampleType::U8)
    return format.mode == ColorMode::Rgb && format.alpha ? TexelKind::Rgba8Raw : TexelKind::Rgba8;
  return TexelKind::Rgba32F;
}

corvanthel_gfx::TextureFormat gpu_format(TexelKind kind) {
  using F = corvanthel_gfx::TextureFormat;
  switch (kind) {
    case TexelKind::Rgba8Raw:
    case TexelKind::Rgba8: return F::Rgba8Unorm;
    case TexelKind::Rgba32F:
    case TexelKind::LabRgba32F: return F::Rgba32Float;
    case TexelKind::Mask8Raw: return F::R8Unorm;
    case TexelKind::Mask32F: return F::R32Float;
  }
  return F::Rgba32Float;
}

std::uint32_t bytes_per_texel(TexelKind kind) {
  // Indexed by the enumerator's value, so the sizes must follow the order in which TexelKind
  // declares its kinds, with one entry for each.
  constexpr std::uint32_t sizes[] = {4, 4, 16, 16, 1, 4};
  return sizes[static_cast<std::size_t>(kind)];
}

// A null `tile` stands for an absent one and yields the default pixel throughout. Otherwise
// `column` and `row` must be the tile's own coordinates: the converting path reads the surface
// there, and does not look into `tile`.
std::vector<std::uint8_t> convert_tile(const corvanthel_raster::Surface& surface,
                                       const corvanthel_raster::Tile* tile, TexelKind kind,
                                       std::int32_t column, std::int32_t row) {
  const auto& format = surface.format();
  if (tile && (kind == TexelKind::Rgba8Raw || kind == TexelKind::Mask8Raw))
    return {tile->data.begin(), tile->data.end()};
  // Each texel is written in place: appending a few bytes at a time cost more than the
  // conversion itself.
  const std::size_t texel_bytes = bytes_per_texel(kind);
  std::vector<std::uint8_t> out(kTexels * texel_bytes);
  const std::size_t spp = format.samples_per_pixel();
  if (!tile) {
    write_texel(out.data(), format, kind, surface.default_pixel());
    // The first texel repeated, the filled part doubling with each copy.
    for (std::size_t filled = texel_bytes; filled < out.size();) {
      const std::size_t n = std::min(filled, out.size() - filled);
      std::memcpy(out.data() + filled, out.data(), n);
      filled += n;
    }
    return out;
  }
  const Rect r{texture_sat32(column * kTextureTile), texture_sat32(row * kTextureTile),
               texture_sat32((std::int64_t(column) + 1) * kTextureTile),
               texture_sat32((std::int64_t(row) + 1) * kTextureTile)};
  const auto values = surface.read_region(r);
  for (std::size_t i = 0; i < kTexels; ++i)
    write_texel(out.data() + i * texel_bytes, format, kind,
                std::span(values).subspan(i * spp, spp));
  return out;
}

// Lists the cells row by row, each cut to `rect`. With n = 256, a span of 100..600 becomes
// 100..256, 256..512 and 512..600.
std::vector<Rect> grid_rects(const Rect& rect, std::uint32_t n) {
  std::vector<Rect> out;
  if (rect.is_empty()) return out;
  // A step of 0 counts as 1; it would otherwise divide by zero and leave the loops without
  // progress.
  const std::int64_t step = std::max<std::uint32_t>(n, 1);
  for (std::int64_t top = floor_divide(rect.y0, step) * step; top < rect.y1; top += step)
    for (std::int64_t left = floor_divide(rect.x0, step) * step; left < rect.x1; left += step)
      out.push_back(Rect{texture_sat32(left), texture_sat32(top), texture_sat32(left + step),
                         texture_sat32(top + step)}
                        .intersect(rect));
  return out;
}

}  // namespace corvanthel_gpu
