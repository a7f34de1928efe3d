// Layer baking and the two flattening scripts built on it.
#include "file/layer_bake.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <string_view>
#include <variant>
#include <vector>

#include "corvanthel_compose/buffer.hpp"
#include "corvanthel_compose/compose.hpp"
#include "corvanthel_compose/ctx.hpp"
#include "corvanthel_compose/pattern.hpp"
#include "layer/layer_cmds.hpp"
#include "corvanthel_engine/session.hpp"
#include "file/file_rows.hpp"

namespace corvanthel_engine::file_cmds {

namespace {

using corvanthel_color::PixelFormat;
using corvanthel_doc::KeptBlock;
using corvanthel_doc::LayerContent;
using corvanthel_raster::Surface;

// Side of the square tiles the layer is rendered in, in parallel.
constexpr std::int32_t kBakeTile = 256;

// Rows converted and written into the baked surface at a time: one tile row keeps the converted
// values small however large the baked area is.
constexpr std::int64_t kBakeRows = 256;

// The rectangle grown by `m` on every side, each edge saturating at the int32 range.
Rect grow(const Rect& r, std::int32_t m) {
  return {corvanthel_geom::saturating_add(r.x0, -m), corvanthel_geom::saturating_add(r.y0, -m),
          corvanthel_geom::saturating_add(r.x1, m), corvanthel_geom::saturating_add(r.y1, m)};
}

// Removes the kept PSD blocks whose key is one of `keys`; the others keep their order.
void drop_blocks(std::vector<KeptBlock>& blocks, std::initializer_list<std::string_view> keys) {
  std::erase_if(blocks, [&](const KeptBlock& block) {
    const std::string_view key(reinterpret_cast<const char*>(block.key.data()), block.key.size());
    return std::find(keys.begin(), keys.end(), key) != keys.end();
  });
}

bool is_adjustment(const Layer& layer) {
  return std::holds_alternative<corvanthel_doc::adjust::Adjustment>(layer.content.kind);
}

// Whether Flatten All Layer Effects bakes the layer: its style is on with at least one effect
// enabled, and it is neither a group nor an adjustment.
bool has_live_effects(const Layer& layer) {
  if (!layer.effects.enabled || layer.is_group() || is_adjustment(layer)) return false;
  return std::any_of(layer.effects.items.begin(), layer.effects.items.end(),
                     [](const corvanthel_doc::effects::Effect& e) { return e.enabled(); });
}

// Whether Flatten All Masks concerns the layer: an enabled layer mask, or any vector mask.
bool has_mask(const Layer& layer) {
  return (layer.mask && layer.mask->enabled) || layer.vector_mask.has_value();
}

// What one layer's turn of a flattening script did.
enum class Outcome : std::uint8_t { Untouched, Flattened, Skipped };

using LayerStep = std::function<Outcome(const Document& document, Layer& layer, const Rect& canvas,
                                        const PixelFormat& format)>;

// The frame both scripts share: one undoable edit of the active document that visits every layer
// of the tree (listed before any change, looked up again by id) and counts what was done.
Result<json::Value> flatten_all(Session& session, const RunCtx& run, std::string_view label, bool report_skipped,
                                const LayerStep& step) {
  return session.edit(run, label, [&](Document& doc, std::optional<LayerId>&) -> Result<json::Value> {
    std::vector<LayerId> ids;
    for (const auto& entry : doc.walk()) ids.push_back(entry.layer->id);
    const Rect canvas = Rect::from_size(0, 0, doc.size.width, doc.size.height);
    const PixelFormat format = commands::layer_pixel_format(doc);
    std::uint64_t flattened = 0, skipped = 0;
    for (const LayerId id : ids) {
      const auto path = doc.path_of(id);
      Layer* layer = path ? doc.layer_at_mut(*path) : nullptr;
      if (layer == nullptr) continue;
      switch (step(doc, *layer, canvas, format)) {
        case Outcome::Flattened: ++flattened; break;
        case Outcome::Skipped: ++skipped; break;
        case Outcome::Untouched: break;
      }
    }
    json::Object result{{"flattened", json::Value(flattened)}};
    if (report_skipped) result.insert_or_assign("skipped", json::Value(skipped));
    return json::Value(std::move(result));
  });
}

// The bake of `layer` lit by `light`, with fills and styles drawing their patterns from
// `patterns` and laid out against `canvas` (the own bounds when the canvas is empty).
Surface bake_with(const Layer& layer, const Rect& canvas, const PixelFormat& format,
                  bool keep_effects, const corvanthel_doc::effects::GlobalLight& light,
                  std::vector<corvanthel_doc::Pattern> patterns) {
  Layer copy = layer;
  copy.opacity = 1.0f;
  copy.blend = corvanthel_doc::BlendMode::Normal;
  copy.visible = true;
  copy.clipped = false;
  if (!keep_effects) {
    copy.effects.items.clear();
    copy.fill_opacity = 1.0f;
  }

  // The layer's own pixels, joined with the canvas so that nothing outside it is lost.
  Rect own{0, 0, 0, 0};
  if (const Surface* pixels = layer.content.pixels()) own = pixels->content_bounds();
  const Rect frame = canvas.is_empty() ? own : canvas;
  Rect rect = own.is_empty() ? canvas : canvas.union_(own);
  if (keep_effects) rect = grow(rect, kBakeStyleMargin);

  Surface out(format);
  if (!rect.is_empty()) {
    // The layer alone on transparency, as the compositor draws it inside its document: RGB
    // arithmetic in 32-bit floats, the document's light and patterns, fills and styles laid out
    // against the canvas, so that the baked pixels look as the layer did.
    const corvanthel_compose::pattern::PreparedPatterns prepared(
        std::move(patterns), corvanthel_compose::pattern::PreparedPatterns::kRenderBudget);
    const corvanthel_compose::Ctx ctx(std::nullopt, prepared, frame, {light.angle, light.altitude},
                                      corvanthel_color::SampleType::F32,
                                      corvanthel_color::ColorMode::Rgb);
    // The copy is the only layer of a scene rendered by the tiled, parallel compositor.
    Document scene("bake", 0, 0, corvanthel_color::ColorMode::Rgb,
                   corvanthel_color::SampleType::F32);
    scene.layers.push_back(std::move(copy));
    const corvanthel_compose::Buffer rendered =
        corvanthel_compose::render_tiled_with(scene, rect, kBakeTile, ctx);

    const std::size_t per_pixel = format.samples_per_pixel();
    const std::size_t width = rendered.width();
    std::vector<float> values;
    for (std::int64_t y0 = rect.y0; y0 < rect.y1; y0 += kBakeRows) {
      const std::int64_t y1 = std::min<std::int64_t>(y0 + kBakeRows, rect.y1);
      const Rect band{rect.x0, static_cast<std::int32_t>(y0), rect.x1,
                      static_cast<std::int32_t>(y1)};
      values.resize(static_cast<std::size_t>(band.area()) * per_pixel);
      const std::size_t first = static_cast<std::size_t>(y0 - rect.y0) * width;
      const std::size_t count = static_cast<std::size_t>(band.area());
      for (std::size_t i = 0; i < count; ++i)
        (void)corvanthel_raster::from_rgba_into(
            format, rendered.pixels[first + i],
            std::span<float>(values).subspan(i * per_pixel, per_pixel));
      out.write_region(band, values);
    }
  }
  out.prune();
  return out;
}

}  // namespace

Surface bake(const Layer& layer, const Rect& canvas, const PixelFormat& format, bool keep_effects) {
  return bake_with(layer, canvas, format, keep_effects, corvanthel_doc::effects::GlobalLight{}, {});
}

Surface bake(const Document& document, const Layer& layer, const Rect& canvas,
             const PixelFormat& format, bool keep_effects) {
  return bake_with(layer, canvas, format, keep_effects, document.global_light, document.patterns);
}

Result<json::Value> flatten_all_layer_effects(Session& session, const json::Value&, const RunCtx& run) {
  return flatten_all(
      session, run, "Flatten All Layer Effects", false,
      [](const Document& document, Layer& layer, const Rect& canvas, const PixelFormat& format) {
        if (!has_live_effects(layer)) return Outcome::Untouched;
        Surface baked = bake(document, layer, canvas, format, true);
        layer.content = LayerContent::raster(std::move(baked));
        layer.effects = corvanthel_doc::effects::Effects{};
        layer.effects.enabled = false;
        layer.mask.reset();
        layer.vector_mask.reset();
        layer.fill_opacity = 1.0f;
        layer.fill_cache.reset();
        drop_blocks(layer.psd_blocks,
                    {"PlLd", "SoLd", "SoLE", "vmsk", "vogk", "vscg", "vsms", "vstk", "TySh"});
        return Outcome::Flattened;
      });
}

Result<json::Value> flatten_all_masks(Session& session, const json::Value&, const RunCtx& run) {
  return flatten_all(
      session, run, "Flatten All Masks", true,
      [](const Document& document, Layer& layer, const Rect& canvas, const PixelFormat& format) {
        if (!has_mask(layer)) return Outcome::Untouched;
        if (layer.content.as_raster() == nullptr) return Outcome::Skipped;
        Surface baked = bake(document, layer, canvas, format, false);
        layer.content = LayerContent::raster(std::move(baked));
        layer.mask.reset();
        layer.vector_mask.reset();
        drop_blocks(layer.psd_blocks, {"vsms", "vmsk"});
        return Outcome::Flattened;
      });
}

}  // namespace corvanthel_engine::file_cmds
