// The Layer-menu commands: new layers and groups, duplicate and delete, layer properties,
// arrange, clipping, layer masks, reordering, merge down, flatten and fill layers, with the
// shared routines that other command families reuse.
//
// Every routine here runs on the thread that owns the session and edits the active document
// through `Session::edit`: one undo step, or nothing at all when it fails.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "corvanthel_base/json.hpp"
#include "corvanthel_color/pixel_format.hpp"
#include "corvanthel_doc/masks.hpp"
#include "corvanthel_engine/error.hpp"
#include "corvanthel_geom/geom.hpp"

namespace corvanthel_doc {
struct Document;
struct Layer;
}  // namespace corvanthel_doc

namespace corvanthel_engine {

class Session;
struct RunCtx;
struct CommandSpec;
namespace json = corvanthel_base::json;

namespace commands {

// The format of raster layers made from nothing: alpha, the document's sample depth, and its
// colour mode with Bitmap and Duotone as Grayscale and Indexed and Multichannel as Rgb.
[[nodiscard]] corvanthel_color::PixelFormat layer_pixel_format(const corvanthel_doc::Document& doc);

// True when `id` is the document's Background layer: the bottom top-level layer, a raster layer
// with its transparency and position locks set and not clipped.
[[nodiscard]] bool is_background(const corvanthel_doc::Document& doc, LayerId id);

// The result of a command that acts on one layer: {"layer": <id>}.
[[nodiscard]] json::Value layer_result(LayerId id);

// Moves the layer among its siblings: +1 / −1 once, 2147483647 / −2147483648 to the end of its
// list (at most 10,000 moves). "layer can't move further" when not even one move is possible.
[[nodiscard]] Result<json::Value> arrange(Session& session, const RunCtx& run, const json::Value& params, std::int32_t steps);

// Replaces the layer's mask (none removes it). Adding a mask to the Background layer first
// makes it a normal layer named "Layer 0".
[[nodiscard]] Result<json::Value> set_mask(Session& session, const RunCtx& run, const json::Value& params, std::string_view label,
                                           std::optional<corvanthel_doc::LayerMask> mask);

// Appends the records of the Layer-menu commands, in table order.
void append_layer_specs(std::vector<CommandSpec>& specs);

}  // namespace commands

}  // namespace corvanthel_engine
