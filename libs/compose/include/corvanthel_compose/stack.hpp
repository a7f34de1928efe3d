// The layer stack: sibling lists, clipping groups, pass-through and isolated groups, adjustment
// layers, artboards, knockout and the per-layer core, with the pieces that render one layer's
// own pixels and composite clipped layers onto their base.
//
// These run on one thread per tile over buffers of that tile; inputs are read-only and the
// caches reached through the Ctx carry their own locks.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "corvanthel_compose/buffer.hpp"
#include "corvanthel_compose/ctx.hpp"
#include "corvanthel_doc/layer_list.hpp"

namespace corvanthel_doc {
struct Layer;
}

namespace corvanthel_compose {

using corvanthel_doc::Layer;

// Composites `layers` (index 0 lowest) onto `buffer`.
void composite_stack(corvanthel_doc::LayerSpan layers, Buffer& buffer, const Ctx& ctx);
// `buffer` (its rect set and its pixels sized) filled with transparency, then `layers`
// composited onto it, as composite_stack gives them for any document mode but Lab: from the
// topmost layer that hides everything below it, whose own pixels are the start when nothing is
// clipped to it (an opaque colour drawn plainly onto transparency is that colour).
void composite_onto_transparency(corvanthel_doc::LayerSpan layers, Buffer& buffer, const Ctx& ctx);
// Composites one clipping base and the layers clipped to it (in list order) onto `buffer`.
void composite_layer(const Layer& base, corvanthel_doc::LayerSpan clipped, Buffer& buffer, const Ctx& ctx);
// The per-layer core of `composite_layer`, without channel restriction, Blend If and artboards.
void composite_layer_plain(const Layer& layer, corvanthel_doc::LayerSpan clipped, Buffer& buffer, const Ctx& ctx);

// The layer's own pixels over `rect` with its masks applied, without opacity, blend mode or
// style; none for adjustment layers. A group renders isolated on transparency.
[[nodiscard]] std::optional<Buffer> render_content(const Layer& layer, const Rect& rect, const Ctx& ctx);
// Composites a clipped layer onto `destination` (its clipping base drawn alone), changing the
// colour of covered pixels and never the alpha.
void composite_atop(const Layer& layer, Buffer& destination, const Ctx& ctx);
// Composites each of `clipped` onto `destination`, keeping its effect in proportion to
// strength × coverage (coverage: one value per pixel; an empty list keeps it whole).
void clip_into(corvanthel_doc::LayerSpan clipped, Buffer& destination, std::span<const float> coverage,
               float strength, const Ctx& ctx);
// True when the layer certainly hides everything below it within its extent (an opaque fill
// layer drawn plainly).
[[nodiscard]] bool occludes_below(const Layer& layer, ColorMode mode);

// The premultiplied mix of two pixels with weight k on `b`.
[[nodiscard]] Rgba mix(const Rgba& a, const Rgba& b, float k);

}  // namespace corvanthel_compose
