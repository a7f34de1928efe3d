// Image commands: the visitors that reach every layer and every pixel surface of a layer tree,
// the scaling of layer effects, and Image Size with its command record.
//
// Everything here runs on the session's thread and works in place on the document copy of an
// edit, never on a shown document.
#pragma once

#include <functional>
#include <vector>

#include "corvanthel_base/json.hpp"
#include "corvanthel_doc/layer_list.hpp"
#include "corvanthel_engine/error.hpp"

namespace corvanthel_doc {
struct Layer;
}  // namespace corvanthel_doc
namespace corvanthel_raster {
class Surface;
}  // namespace corvanthel_raster

namespace corvanthel_engine {

class Session;
struct RunCtx;
struct CommandSpec;

namespace image_cmds {

// Calls `visit` on every layer of `layers` in pre-order: each sibling list from bottom to top,
// a group before its children (so the visitor may change the group first).
void for_each_layer(corvanthel_doc::LayerList& layers,
                    const std::function<void(corvanthel_doc::Layer&)>& visit);

// Calls `visit(surface, is_mask)` on every pixel surface the layers own, each to be replaced in
// place: per layer, its mask and a smart object's filter mask (only with `include_masks`, with
// is_mask true), the fill cache, then by content the raster pixels, the children of a group
// (recursively) or the cached rendering of text, shape and smart-object content when present.
// Alpha channels, the quick mask and the selection belong to the document and are not visited.
void for_each_surface(corvanthel_doc::LayerList& layers, bool include_masks,
                      const std::function<void(corvanthel_raster::Surface&, bool)>& visit);

// Multiplies the pixel-sized settings of the layer's effects by `factor`: shadow and satin
// distance and size, glow size, stroke size (and its pattern's scale), pattern overlay scale and
// bevel size and soften. Percentages, angles, colours and contours stay. Any factor other than 1
// drops the kept PSD effects block, which no longer matches the settings.
void scale_effects(corvanthel_doc::Layer& layer, float factor);

// "image.imageSize": {"width", "height", "resolution", "resample"}, all optional and read
// leniently. Resamples every surface to the target pixel size, scales vector geometry and effect
// sizes by the same factors, sets the resolution, as one undo step "Image Size". Returns
// {"height": h, "width": w}.
[[nodiscard]] Result<corvanthel_base::json::Value> image_size(
    Session& session, const corvanthel_base::json::Value& params, const RunCtx&);

// The records of this module, in table order.
[[nodiscard]] std::vector<CommandSpec> specs();

}  // namespace image_cmds

}  // namespace corvanthel_engine
