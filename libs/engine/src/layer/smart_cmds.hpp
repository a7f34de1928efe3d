// Turning a layer into an embedded smart object: the layer is packed into a one-layer native
// document that becomes the smart object's contents, and the new layer's pixels are rendered at
// once from it.
#pragma once

#include <cstdint>

#include "corvanthel_doc/document.hpp"
#include "corvanthel_doc/layer.hpp"
#include "corvanthel_engine/error.hpp"

namespace corvanthel_engine::smart_cmds {

// A new smart-object layer (fresh id) whose embedded contents, "{layer name}.zorvik", are a
// native document of `document`'s canvas, mode, depth, resolution and profile holding a copy of
// `layer` (shown, opaque, unlocked, unclipped, Normal). The document is only read; the caller
// puts the new layer where it wants it. Fails with "the layer is empty, so there is nothing to
// convert" when the layer renders no pixel on the canvas.
[[nodiscard]] Result<corvanthel_doc::Layer> layer_to_smart(const corvanthel_doc::Document& document,
                                                           const corvanthel_doc::Layer& layer);

// Moves a smart object by whole pixels: the translation is composed onto its placement, and its
// rendered pixels and smart-filter mask, when present, are shifted.
void shift_smart(corvanthel_doc::LayerContent::Smart& smart, std::int32_t dx, std::int32_t dy);

}  // namespace corvanthel_engine::smart_cmds
