#include "corvanthel_compose/effects.hpp"

#include <algorithm>
#include <cmath>

#include "corvanthel_compose/layer_bounds.hpp"
#include "corvanthel_compose/psblend.hpp"
#include "corvanthel_compose/stack.hpp"
#include "corvanthel_doc/layer.hpp"
#include "detail.hpp"

namespace corvanthel_compose::effects {

using corvanthel_doc::effects::Effect;

std::uint32_t margin(const corvanthel_doc::effects::Effects& list) {
  float m = 0.0f;
  for (const Effect& e : list.items) {
    if (!e.enabled()) continue;
    const float extent = std::visit(
        [](const auto& k) -> float {
          using T = std::decay_t<decltype(k)>;
          if constexpr (std::is_same_v<T, Effect::DropShadow> || std::is_same_v<T, Effect::InnerShadow> ||
                        std::is_same_v<T, Effect::Satin>)
            return k.distance + k.size;
          else if constexpr (std::is_same_v<T, Effect::OuterGlow> || std::is_same_v<T, Effect::InnerGlow> ||
                             std::is_same_v<T, Effect::Stroke>)
            return k.size;
          else if constexpr (std::is_same_v<T, Effect::BevelEmboss>)
            return k.size + k.soften;
          else
            return 0.0f;
        },
        e.kind);
    if (std::isfinite(extent)) m = std::max(m, extent);
  }
  m = std::clamp(m, 0.0f, 512.0f);
  return static_cast<std::uint32_t>(std::ceil(m)) + 2;
}

std::shared_ptr<const FxMaps> effect_maps(const corvanthel_doc::Layer& layer, const Ctx& ctx) {
  const std::int64_t m = margin(layer.effects);
  const Rect b = layer_bounds(layer, ctx.canvas);
  Rect r = b.is_empty() ? kEmptyRect : detail::grow(b, m).intersect(detail::grow(ctx.canvas, m));
  if (r.is_empty()) r = kEmptyRect;
  // The maps of the effects are not built yet; only their rectangle is known.
  return std::make_shared<const FxMaps>(FxMaps{r});
}

void composite_with_effects_prepared(const corvanthel_doc::Layer& layer, const Buffer& content, Buffer& destination,
                                     const FxMaps& /*maps*/, const Rect& /*frame*/, const Rect& /*canvas*/,
                                     const pattern::PreparedPatterns& /*patterns*/, const Buffer* stroke) {
  // The style's effects are not drawn yet: the content (with the stroke part of a split shape
  // over it) is drawn as a layer without a style would be.
  const float eff = layer.opacity * layer.fill_opacity;
  const bool text = std::holds_alternative<corvanthel_doc::text::TextLayer>(layer.content.kind);
  const float g = text ? psblend::text_gamma_setting() : 1.0f;
  if (stroke) {
    Buffer whole = content;
    blend_into_g(whole, stroke->pixels, psblend::BlendMode::Normal, 1.0f, 1.0f);
    blend_into_g(destination, whole.pixels, layer.blend, eff, g);
    return;
  }
  blend_into_g(destination, content.pixels, layer.blend, eff, g);
}

void prepare_effects(const corvanthel_doc::Layer& layer, const Ctx& ctx) {
  const auto unmasked = effects_unmasked(layer);
  (void)effect_maps(unmasked ? *unmasked : layer, ctx);
}

}  // namespace corvanthel_compose::effects

namespace corvanthel_compose {

void effect_layers(std::span<const corvanthel_doc::Layer> layers, const Rect& rect, std::size_t depth,
                   std::vector<const corvanthel_doc::Layer*>& out) {
  bool base_visible = true;  // the nearest unclipped layer below
  for (const auto& layer : layers) {
    bool counts;
    if (layer.clipped) {
      counts = layer.visible && base_visible;
    } else {
      base_visible = layer.visible;
      counts = layer.visible;
    }
    if (!counts) continue;
    if (has_enabled_effect(layer) && !empty_in(layer, rect)) out.push_back(&layer);
    if (const auto* children = layer.children(); children && depth < 64)
      effect_layers(*children, rect, depth + 1, out);
  }
}

std::optional<corvanthel_doc::Layer> effects_unmasked(const corvanthel_doc::Layer& layer) {
  const bool a = layer.mask && layer.mask->enabled && layer.mask_hides_effects;
  const bool b = layer.vector_mask && layer.vector_mask->enabled && layer.vector_mask_hides_effects;
  if (!(a || b) || !has_enabled_effect(layer)) return std::nullopt;
  corvanthel_doc::Layer copy = layer;
  if (a) copy.mask.reset();
  if (b) copy.vector_mask.reset();
  return copy;
}

}  // namespace corvanthel_compose
