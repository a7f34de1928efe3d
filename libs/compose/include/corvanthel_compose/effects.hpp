// Layer styles as the layer stack reaches them: the apron a style adds around a layer, the layers
// whose styles a render prepares, the copy of a layer without the masks that hide its style, the
// prepared maps of a style and the drawing of a layer with its style.
//
// The effect maps themselves (shadows, glows, strokes, bevels, satin, overlays) are not built
// yet: `effect_maps` gives maps that carry only their rectangle, and
// `composite_with_effects_prepared` draws the layer's content without its effects. Both are the
// places where layer-style rendering plugs in.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "corvanthel_compose/buffer.hpp"
#include "corvanthel_compose/ctx.hpp"

namespace corvanthel_doc {
struct Layer;
}
namespace corvanthel_doc::effects {
struct Effects;
}
namespace corvanthel_compose::pattern {
class PreparedPatterns;
}

namespace corvanthel_compose::effects {

// The prepared grey maps of one layer style over `rect`. Today only the rectangle the maps cover.
struct FxMaps {
  Rect rect;
};

// The apron, in pixels, by which the enabled effects of the list reach beyond the layer.
[[nodiscard]] std::uint32_t margin(const corvanthel_doc::effects::Effects& effects);

// The maps of the layer's style for this render (shared by the tiles of the render).
[[nodiscard]] std::shared_ptr<const FxMaps> effect_maps(const corvanthel_doc::Layer& layer, const Ctx& ctx);

// Draws `content` (and the stroke part of a split shape over it) onto `destination` with the
// layer's blend mode, opacity and fill opacity, and the style from `maps`. The effects are not
// drawn yet: only the content is.
void composite_with_effects_prepared(const corvanthel_doc::Layer& layer, const Buffer& content, Buffer& destination,
                                     const FxMaps& maps, const Rect& frame, const Rect& canvas,
                                     const pattern::PreparedPatterns& patterns, const Buffer* stroke);

// Warms the render's caches with the maps of one layer (on the calling thread).
void prepare_effects(const corvanthel_doc::Layer& layer, const Ctx& ctx);

}  // namespace corvanthel_compose::effects

namespace corvanthel_compose {

// Appends the layers of `layers` (recursively through visible groups, below depth 64) whose
// enabled styles reach `rect`.
void effect_layers(std::span<const corvanthel_doc::Layer> layers, const Rect& rect, std::size_t depth,
                   std::vector<const corvanthel_doc::Layer*>& out);
// A copy of the layer without the enabled masks that are set to hide its style (only for a layer
// with an enabled effect); none when no mask hides the style.
[[nodiscard]] std::optional<corvanthel_doc::Layer> effects_unmasked(const corvanthel_doc::Layer& layer);

}  // namespace corvanthel_compose
