// Layer-based slices: the bounds a slice takes from its layer, and the step that keeps a
// document's layer-based slices on their layers after every command.
//
// Pure functions of the values they are given, safe from several threads.
#pragma once

#include <optional>

#include "corvanthel_doc/slices.hpp"
#include "corvanthel_geom/geom.hpp"

namespace corvanthel_doc {
struct Document;
struct Layer;
}  // namespace corvanthel_doc

namespace corvanthel_engine::slice_cmds {

// The area of the layer's content, effects included; (0, 0, 0, 0) when it has none. A raster
// layer gives the content bounds of its pixels, a text, shape or smart-object layer those of
// its rendered cache, an adjustment or fill layer nothing, an artboard its rectangle and any
// other group the union over its visible children. When the area is not empty and the layer's
// style has an enabled effect, every side moves out by the effects' margin. The layer's own
// visibility does not count.
[[nodiscard]] corvanthel_geom::Rect layer_bounds(const corvanthel_doc::Layer& layer);

// The document's slices with every layer-based slice re-fitted to its layer (the layer's bounds
// grown by the slice's outsets, or left empty when the layer has no content) and those whose
// layer is absent or gone removed; none when nothing changes.
[[nodiscard]] std::optional<corvanthel_doc::slices::Slices> follow_layers(
    const corvanthel_doc::Document& document);

}  // namespace corvanthel_engine::slice_cmds
