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

// Where a float value outside 0..1 stands in `float_value_document`: the alpha of a pattern
// pixel (of a pattern fill, or of a pattern overlay on an opaque white layer), or a layer mask's
// value (in its tiles, or its default pixel).
enum class FloatValueAt : std::uint8_t { PatternFill, PatternOverlay, MaskTiles, MaskDefault };

// A 3 × 2 document of `depth`, over an opaque red layer when `over_red`, whose top layer (the
// pattern fill over the whole canvas, the others over (0, 0, 2, 2)) holds `value` where `at`
// says: a 32-bit 2 × 1 pattern of (0.2, 0.4, 0.6, value) beside opaque (0.8, 0.8, 0.8), drawn
// half a pixel across so that every pixel mixes the two, or the layer (0.2, 0.4, 0.6, 1) under a
// 32-bit mask of `value`.
inline Document float_value_document(FloatValueAt at, SampleType depth, float value,
                                     bool over_red) {
  using corvanthel_doc::Fill;
  namespace fx = corvanthel_doc::effects;
  const Rect area{0, 0, 2, 2};
  Document doc("float values", 3, 2, ColorMode::Rgb, depth);
  if (over_red) doc.layers.push_back(raster("red", Rect{0, 0, 3, 2}, {1, 0, 0, 1}));
  Surface pixels(kRgbaF32);
  const float mixed[2][4] = {{0.2f, 0.4f, 0.6f, value}, {0.8f, 0.8f, 0.8f, 1.0f}};
  pixels.write_pixel(0, 0, mixed[0]);
  pixels.write_pixel(1, 0, mixed[1]);
  const corvanthel_doc::Pattern pattern("mixed", std::move(pixels), 2, 1);
  const std::string id = pattern.id;
  doc.patterns.push_back(pattern);
  const PixelFormat mask_f32{ColorMode::Grayscale, SampleType::F32, false};
  const float v[1] = {value};
  switch (at) {
    case FloatValueAt::PatternFill: {
      Fill::Pattern p{"mixed", 1.0f, id, 0.0f, false, {0.5f, 0.0f}};
      doc.layers.push_back(Layer("fill", LayerContent{Fill{std::move(p)}}));
      break;
    }
    case FloatValueAt::PatternOverlay: {
      Layer l = raster("white", area, {1, 1, 1, 1});
      l.effects.items.push_back(fx::Effect{
          fx::Effect::PatternOverlay{{true, corvanthel_color::blend::BlendMode::Normal, 1.0f},
                                     "mixed",
                                     id,
                                     1.0f,
                                     0.0f,
                                     false,
                                     {0.5f, 0.0f}}});
      doc.layers.push_back(std::move(l));
      break;
    }
    case FloatValueAt::MaskTiles:
    case FloatValueAt::MaskDefault: {
      Layer l = raster("masked", area, {0.2f, 0.4f, 0.6f, 1.0f});
      l.mask = corvanthel_doc::LayerMask{
          at == FloatValueAt::MaskTiles ? Surface(mask_f32) : Surface::with_default(mask_f32, v)};
      if (at == FloatValueAt::MaskTiles) l.mask->surface.fill_rect(Rect{0, 0, 3, 2}, v);
      doc.layers.push_back(std::move(l));
      break;
    }
  }
  return doc;
}

}  // namespace corvanthel_compose::testing
