// Small documents and layers built in code for the compositor's tests.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "corvanthel_compose/buffer.hpp"
#include "corvanthel_doc/document.hpp"

namespace corvanthel_compose::testing {

using corvanthel_color::ColorMode;
using corvanthel_color::PixelFormat;
using corvanthel_color::SampleType;
using corvanthel_doc::Document;
using corvanthel_doc::Layer;
using corvanthel_doc::LayerContent;
using corvanthel_raster::Surface;

inline const PixelFormat kRgbaF32{ColorMode::Rgb, SampleType::F32, true};
inline const PixelFormat kRgba8{ColorMode::Rgb, SampleType::U8, true};
inline const PixelFormat kGray8{ColorMode::Grayscale, SampleType::U8, false};

// A 32-bit RGBA surface holding `colour` over `area`, transparent elsewhere.
inline Surface solid(const Rect& area, const Rgba& colour, const PixelFormat& format = kRgbaF32) {
  Surface s(format);
  s.fill_rect(area, colour);
  return s;
}

inline Layer raster(std::string name, Surface surface) { return Layer(std::move(name), LayerContent::raster(std::move(surface))); }

inline Layer raster(std::string name, const Rect& area, const Rgba& colour) {
  return raster(std::move(name), solid(area, colour));
}

inline Layer group(std::string name, std::vector<Layer> children) {
  return Layer(std::move(name), LayerContent::group(std::move(children)));
}

inline Document document(std::uint32_t w, std::uint32_t h, ColorMode mode = ColorMode::Rgb,
                         SampleType depth = SampleType::F32) {
  return Document("test", w, h, mode, depth);
}

// An 8-bit grey mask whose pixels are `value(x, y)` over `area` and black elsewhere.
template <class F>
corvanthel_doc::LayerMask mask_of(const Rect& area, F value) {
  corvanthel_doc::LayerMask m{Surface(kGray8)};
  for (std::int32_t y = area.y0; y < area.y1; ++y)
    for (std::int32_t x = area.x0; x < area.x1; ++x) {
      const float v[1] = {value(x, y)};
      m.surface.write_pixel(x, y, v);
    }
  return m;
}

inline const Rgba& at(const Buffer& b, std::int32_t x, std::int32_t y) {
  return b.pixels[std::size_t(y - b.rect.y0) * b.width() + std::size_t(x - b.rect.x0)];
}

// Deterministic pseudo-random value 0..1 of (x, y, salt).
inline float noise(std::int32_t x, std::int32_t y, std::uint32_t salt) {
  std::uint32_t h = static_cast<std::uint32_t>(x) * 0x9E3779B1u ^ static_cast<std::uint32_t>(y) * 0x85EBCA77u ^ salt * 0xC2B2AE3Du;
  h ^= h >> 16;
  h *= 0x7FEB352Du;
  h ^= h >> 15;
  return static_cast<float>(h & 0xFFFFu) / 65535.0f;
}

}  // namespace corvanthel_compose::testing
