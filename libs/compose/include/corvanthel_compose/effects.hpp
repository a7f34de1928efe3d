// Layer styles: the prepared maps of a style (`FxMaps`) and the process-wide cache that keeps
// them, the apron a style adds around a layer, the layers a render prepares, the copy of a layer
// without the masks that hide its style, the painting primitives of effects, and the drawing of
// a layer together with its style.
//
// FxMaps are immutable once built and shared between threads; the cache and the per-render map
// carry their own locks. The painting functions read the calling thread's CMYK plane projection.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "corvanthel_compose/buffer.hpp"
#include "corvanthel_compose/ctx.hpp"
#include "corvanthel_compose/effect_map.hpp"
#include "corvanthel_compose/psblend.hpp"
#include "corvanthel_doc/layer_list.hpp"

namespace corvanthel_doc {
struct Document;
struct Layer;
}  // namespace corvanthel_doc
namespace corvanthel_doc::effects {
struct Effects;
struct FxPaint;
struct Glow;
struct Gradient;
struct StrokeFx;
}  // namespace corvanthel_doc::effects
namespace corvanthel_color {
struct Color;
}
namespace corvanthel_compose::pattern {
class PreparedPatterns;
struct Placement;
}  // namespace corvanthel_compose::pattern

namespace corvanthel_compose::effects {

// The prepared grey maps of one layer style over `rect`; every plane has the size of `rect`.
struct FxMaps {
  Map shape;                             // the layer's coverage
  std::vector<std::vector<Map>> maps;    // per enabled effect, in order
  std::vector<std::uint8_t> placements;  // per enabled effect: where a bevel draws
  std::vector<std::pair<float, Rect>>
      stroke_frames;                               // per distinct outside width of gradient strokes
  std::optional<std::vector<float>> dist_inside;   // with an enabled stroke
  std::optional<std::vector<float>> dist_outside;  // with an enabled stroke
  std::optional<std::vector<float>> shape_dist;    // a stroked shape layer not drawn from its path
  Rect rect{0, 0, 0, 0};
  bool vector_shape = false;  // a shape layer drawn from its path

  // The values of `plane` (of this size) over `target`, `fill` where it lies outside `rect`.
  [[nodiscard]] std::vector<float> crop_vec(std::span<const float> plane, const Rect& target,
                                            float fill) const;
  // The bytes the cache charges for these maps.
  [[nodiscard]] std::size_t byte_cost() const;

  friend bool operator==(const FxMaps&, const FxMaps&) = default;
};

// Inputs of bevel textures: the render's patterns, the maps' rectangle and the frame origin.
struct PlacementData {
  Rect rect{0, 0, 0, 0};
  std::pair<double, double> origin{0.0, 0.0};
};

// The apron, in pixels, by which the enabled effects of the list reach beyond the layer:
// ceil(largest extent, at most 512) + 2.
[[nodiscard]] std::uint32_t margin(const corvanthel_doc::effects::Effects& effects);

// The maps of the layer's style, from the render's map, the process-wide cache, or built.
[[nodiscard]] std::shared_ptr<const FxMaps> effect_maps(const corvanthel_doc::Layer& layer,
                                                        const Ctx& ctx);
// Builds the maps of the layer's enabled effects from its coverage `shape` over `rect`.
[[nodiscard]] FxMaps build_maps_prepared(const corvanthel_doc::Layer& layer, Map shape,
                                         const Rect& rect, const PlacementData& placement,
                                         const pattern::PreparedPatterns& patterns, float angle,
                                         float altitude);
// Warms the render's caches with the maps of one layer (on the calling thread).
void prepare_effects(const corvanthel_doc::Layer& layer, const Ctx& ctx);

// The process-wide effect cache: bytes held, emptying it (returns the bytes it held), and its
// budget in bytes (768 MiB until preferences set it).
[[nodiscard]] std::size_t effect_cache_bytes();
std::size_t purge_effect_cache();
[[nodiscard]] std::size_t effect_cache_budget();
// The budget as the preference `performance.effectCacheMb` gives it: max(mb, 1) MiB.
void set_effect_cache_mb(std::uint64_t mb);
// Lookups of the process-wide cache since the process started: found filled, and not.
struct EffectCacheCounts {
  std::uint64_t hits = 0;
  std::uint64_t misses = 0;
};
[[nodiscard]] EffectCacheCounts effect_cache_counts();

// The coverage of the layer over `rect` that every map starts from.
[[nodiscard]] std::vector<float> effect_shape(const corvanthel_doc::Layer& layer, const Rect& rect,
                                              const Ctx& ctx);
// Whether the layer is a shape layer whose style is drawn from its path.
[[nodiscard]] bool vector_shape_condition(const corvanthel_doc::Layer& layer);
// The style is switched on and at least one effect is enabled.
[[nodiscard]] bool has_effects(const corvanthel_doc::effects::Effects& effects);

// The frame a gradient stroke is laid out in; none for other strokes or a style switched off.
[[nodiscard]] std::optional<Rect> stroke_frame(const corvanthel_doc::Document& document,
                                               const corvanthel_doc::Layer& layer,
                                               const corvanthel_doc::effects::StrokeFx& stroke);

// The three painting channels of an effect colour: sRGB, or the inverted inks of the plane the
// calling thread projects a CMYK document onto.
[[nodiscard]] std::array<float, 3> effect_color(const corvanthel_color::Color& color);

// A prepared layer-style gradient: colour stops in effect colours and opacity stops, by position.
class PreparedGradient {
 public:
  explicit PreparedGradient(const corvanthel_doc::effects::Gradient& gradient);
  [[nodiscard]] Rgba sample(float t) const;

 private:
  std::vector<std::pair<float, std::array<float, 3>>> stops_;
  std::vector<std::pair<float, float>> opacity_stops_;
};

// Paints `paint` onto `pixels` (one per value, row-major over `region`) with strength
// opacity × value; gradients are laid out in `aligned` when aligned, else in `unaligned`.
void paint_fx(std::span<Rgba> pixels, std::span<const float> values,
              const corvanthel_doc::effects::FxPaint& paint, const Rect& aligned,
              const Rect& unaligned, const Rect& region, std::pair<double, double> origin,
              float opacity, psblend::BlendMode blend, const pattern::PreparedPatterns& patterns);
// Paints a glow's paint with its opacity, blend and (for gradients) range.
void paint_glow(std::span<Rgba> pixels, std::span<const float> values,
                const corvanthel_doc::effects::Glow& glow, const Rect& frame, const Rect& region,
                const pattern::PreparedPatterns& patterns, std::pair<double, double> origin);
// Paints the pattern named by `id` or `name` (nothing when there is none).
void paint_pattern(std::span<Rgba> pixels, std::span<const float> values,
                   const pattern::PreparedPatterns& patterns, std::string_view id,
                   std::string_view name, float opacity, const pattern::Placement& placement,
                   const Rect& region, psblend::BlendMode blend);

// The stroke of a shape layer rendered apart from its fill, with the layer's mask values.
struct StrokePart {
  const Buffer& stroke;
  const std::vector<float>* mask = nullptr;
};

// Draws `content` (the layer's pixels over its rect) with the layer's style onto `destination`:
// shadows, glows, overlays, satin, strokes and bevels in their fixed order, fill opacity on the
// body, opacity on everything.
void composite_with_effects_prepared(const corvanthel_doc::Layer& layer, const Buffer& content,
                                     Buffer& destination, const FxMaps& maps, const Rect& frame,
                                     const Rect& canvas, const pattern::PreparedPatterns& patterns,
                                     const StrokePart* stroke);

}  // namespace corvanthel_compose::effects

namespace corvanthel_compose {

// Appends the layers of `layers` (recursively through visible groups, below depth 64) whose
// enabled styles reach `rect`.
void effect_layers(corvanthel_doc::LayerSpan layers, const Rect& rect,
                   std::size_t depth, std::vector<const corvanthel_doc::Layer*>& out);
// A copy of the layer without the enabled masks that are set to hide its style (only for a layer
// with an enabled effect); none when no mask hides the style.
[[nodiscard]] std::optional<corvanthel_doc::Layer> effects_unmasked(
    const corvanthel_doc::Layer& layer);

}  // namespace corvanthel_compose
