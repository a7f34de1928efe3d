// Edit targeting by the Channels panel: which surface a pixel command writes and which colour
// channel an edit may change. The session calls these around every dispatch and edit.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>

#include "corvanthel_base/json.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/channel_view.hpp"
#include "corvanthel_engine/error.hpp"

namespace corvanthel_engine {
class Session;
struct DocState;
}  // namespace corvanthel_engine

namespace corvanthel_engine::channel_cmds {

namespace json = corvanthel_base::json;
using corvanthel_doc::Document;
using corvanthel_doc::LayerId;

// True for the ids whose writes follow the Channels panel: every "filter." and
// "image.adjustments." id and the fill, apply-image, plug-in and painting commands.
bool routed(std::string_view id);

// "mask" gives Mask, "quickMask" QuickMask, {"channel": i} with a non-negative integer i
// Channel(i); anything else (no "target" included) gives Pixels.
ParamTarget target_of(const json::Value& params);

// The edit target of a run: the parameters' own "target" when they name one (as `target_of`
// reads it); else, for a routed command, the panel's target (an alpha channel, the quick mask, or
// the layer mask while the canvas shows the active layer's mask); else Pixels.
ParamTarget run_target(const Session& session, std::string_view id, const json::Value& params);

// The colour channel an edit of the command may change, when the panel targets one and the run
// writes pixels.
std::optional<std::uint32_t> color_restriction(const Session& session, std::string_view id, const ParamTarget& target);

// In `after`, every component of the layer's changed tiles except component `index` takes its
// value from `before` (alpha included). Leaves `after` as it is when the layer or its pixels
// cannot be matched.
void restrict_to_color(const Document& before, Document& after, LayerId layer, std::uint32_t index);

// Brings the view back in line with the document: a target naming a colour or alpha channel
// the document no longer has becomes the composite.
void fix_view(DocState& state);

// The Channels panel's listing of the document: {"alpha", "colors", "composite",
// "compositeVisible", "layerMask", "quickMask", "target"}.
json::Value channels_json(const DocState& state);

// The surface of the alpha channel or quick mask `target` names in `doc`; null when it names
// neither; an error when the named channel does not exist.
[[nodiscard]] std::expected<corvanthel_raster::Surface*, EngineError> channel_surface_for_filter(
    Document& doc, const ParamTarget& target);

}  // namespace corvanthel_engine::channel_cmds

namespace corvanthel_engine::mask_view_cmds {
// {"layer": id, "mode": "gray" or "overlay"} while a layer mask is shown, else null.
corvanthel_base::json::Value view_json(const DocState& state);
}  // namespace corvanthel_engine::mask_view_cmds
