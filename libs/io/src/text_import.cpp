// Rendered caches for the text layers of an imported document.
#include "text_import.hpp"

#include "corvanthel_text/engine.hpp"
#include "corvanthel_text/layout.hpp"
#include "corvanthel_text/render.hpp"

namespace corvanthel_io::text_import {
namespace {

using corvanthel_color::ColorMode;
using corvanthel_doc::text::TextLayer;

// Equals 8192 by 8192 pixels; ink of exactly this area is still rendered.
constexpr std::uint64_t kMaxInkPixels = 67'108'864;
// Top-level layers are depth 0, so layers at depth 100 are still handled and deeper ones are not.
// It also bounds the recursion.
constexpr std::size_t kMaxDepth = 100;

// Text is rendered in a grayscale or RGB format where the document's own mode is one of these
// four; other modes pass through.
ColorMode working_mode(ColorMode m) {
  switch (m) {
    case ColorMode::Bitmap:
    case ColorMode::Duotone: return ColorMode::Grayscale;
    case ColorMode::Indexed:
    case ColorMode::Multichannel: return ColorMode::Rgb;
    default: return m;
  }
}

// Fills the cache of each text layer that has none and descends into groups; existing caches and
// other layer kinds stay untouched.
void walk(corvanthel_doc::LayerList& list, std::size_t depth, corvanthel_text::TextEngine& engine,
          const corvanthel_color::PixelFormat& format, float resolution) {
  if (depth > kMaxDepth) return;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const auto& layer = list[i];
    if (layer.children()) {
      walk(*list.mut(i).children(), depth + 1, engine, format, resolution);
      continue;
    }
    const auto* text = std::get_if<TextLayer>(&layer.content.kind);
    if (!text || text->cache) continue;
    auto& target = std::get<TextLayer>(list.mut(i).content.kind);
    const auto layout = engine.layouter.layout(engine.fonts, target, resolution);
    const auto warp = corvanthel_text::render::layout_warp(layout, target);
    const auto* warp_ptr = warp ? &*warp : nullptr;
    const auto& m = target.transform.m;
    const std::array<double, 6> transform = {m[0], m[1], m[2], m[3], m[4], m[5]};
    const auto ink = corvanthel_text::render::ink_rect_warped(layout, transform, warp_ptr);
    // Both sides are widened to 64 bits before multiplying: 65536 by 65536 would wrap to 0 in 32
    // bits and slip under the limit.
    const std::uint64_t w = static_cast<std::uint32_t>(ink.x1 - ink.x0);
    const std::uint64_t h = static_cast<std::uint32_t>(ink.y1 - ink.y0);
    if (w * h > kMaxInkPixels) {
      // Oversized ink is not rasterized. The cache is still set, so the layer counts as done and a
      // later pass skips it.
      target.cache = corvanthel_raster::Surface(format);
      continue;
    }
    target.cache =
        corvanthel_text::render::rasterize_warped(
            layout, transform, format, static_cast<std::uint8_t>(target.antialias), warp_ptr)
            .surface;
  }
}

// Whether a text layer within the walked depth still needs its rendering.
bool needs_rendering(const corvanthel_doc::LayerList& list, std::size_t depth) {
  // Must use the same limit as walk, or the engine would be taken for layers that walk never
  // reaches.
  if (depth > kMaxDepth) return false;
  for (const auto& layer : list) {
    if (const auto* children = layer.children()) {
      if (needs_rendering(*children, depth + 1)) return true;
    } else if (const auto* text = std::get_if<TextLayer>(&layer.content.kind);
               text && !text->cache) {
      return true;
    }
  }
  return false;
}

}  // namespace

// Does nothing on a second call unless some text layer within the depth limit has lost its cache.
void prepare(corvanthel_doc::Document& document) {
  // The engine (and its font scan on first use) is only taken when some text needs it.
  if (!needs_rendering(document.layers, 0)) return;
  // `lock` is not mentioned again but has to stay in scope until walk returns, as it accompanies
  // the shared engine.
  auto [lock, engine] = corvanthel_text::shared();
  const corvanthel_color::PixelFormat format{working_mode(document.mode), document.depth, true};
  walk(document.layers, 0, engine, format, document.resolution_dpi);
}

}  // namespace corvanthel_io::text_import
