// Image commands: the visitors that reach every layer and every pixel surface of a layer tree,
// the scaling of layer effects, and Image Size with its command record.
//
// Everything here runs on the session's thread and works in place on the document copy of an
// edit, never on a shown document.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "corvanthel_base/json.hpp"
#include "corvanthel_color/pixel_format.hpp"
#include "corvanthel_doc/layer_list.hpp"
#include "corvanthel_engine/commands.hpp"
#include "corvanthel_engine/error.hpp"
#include "corvanthel_engine/tool_state.hpp"
#include "corvanthel_geom/geom.hpp"

namespace corvanthel_doc {
struct Document;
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
// leniently but for a "resample" word that names no method, which is refused. Resamples every surface to the target pixel size, scales vector geometry and effect
// sizes by the same factors, sets the resolution, as one undo step "Image Size". Returns
// {"height": h, "width": w}.
[[nodiscard]] Result<corvanthel_base::json::Value> image_size(
    Session& session, const corvanthel_base::json::Value& params, const RunCtx&);

// Moves the document's whole content by (dx, dy) pixels: every layer surface and mask, the
// alpha channels, the quick mask and the selection, vector geometry, paths, marks, slices and
// guides. The canvas keeps its size; nothing is cut. (0, 0) touches nothing.
void translate_doc(corvanthel_doc::Document& doc, std::int32_t dx, std::int32_t dy);
// Cuts the document to `rect` (which may reach beyond the canvas): with `delete_pixels` the
// layer surfaces keep only the rectangle's pixels (masks, channels and the selection keep
// theirs), then the content moves so that the rectangle's corner is the origin, the canvas takes
// its size and shape layers are rendered again.
void crop_doc(corvanthel_doc::Document& doc, const corvanthel_geom::Rect& rect, bool delete_pixels);

// The anchor's share (0, 0.5 or 1) of a size change that goes to the left and to the top.
[[nodiscard]] std::pair<double, double> anchor_fractions(std::string_view anchor);
// The extension colour named by `text`: "transparent", "white", "black", "foreground",
// "#rrggbb" (any number of leading "#"; a pair that is not a hexadecimal byte reads 0), else
// the background colour.
[[nodiscard]] Rgba extension_color(std::string_view text, const Rgba& foreground, const Rgba& background);
// The rectangle of the composite's content: pixels with alpha above 0, or with "topLeft" and
// "bottomRight" the pixels that differ from that corner's by more than 1/510 in alpha or in a
// colour times alpha. None when every pixel is border.
[[nodiscard]] std::optional<corvanthel_geom::Rect> trim_bounds(const corvanthel_doc::Document& doc,
                                                               std::string_view based_on);

// "image.canvasSize": {"width", "height", "relative", "anchor", "extensionColor"}; the content
// placed by the anchor, the Background's new area filled; {"height", "offset", "width"}.
extern const RunFn canvas_size;
// "image.crop": to {"x", "y", "width", "height"} or the selection; {"height", "width", "x", "y"}.
extern const RunFn crop;
// "image.trim": to the composite's content; {"height", "width", "x", "y"}.
extern const RunFn trim;
// Every layer surface, mask, alpha channel and the quick mask converted to `sample`, as one undo
// step "Bit Depth"; nothing when the document already has that depth. Null.
[[nodiscard]] Result<corvanthel_base::json::Value> convert_depth(Session& session, const RunCtx& run,
                                                                 corvanthel_color::SampleType sample);
// A copy of the active document (flattened with {"mergedOnly": true}) with fresh document and
// layer ids, opened as a new document; {"document", "name"}.
extern const RunFn duplicate;

// The records of this module, in table order.
[[nodiscard]] std::vector<CommandSpec> specs();

}  // namespace image_cmds

}  // namespace corvanthel_engine
