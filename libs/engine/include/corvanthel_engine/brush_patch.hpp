// The patch between two brushes: what "tools.setBrush" needs to turn one into the other, for the
// command journal and for the interface's brush controls. Pure; any thread.
#pragma once

#include "corvanthel_base/json.hpp"
#include "corvanthel_paint/brush.hpp"

namespace corvanthel_engine::brush_cmds {

// What changed from `before` to `after`, as an object that merged into `before` gives `after`;
// {} when nothing did. An image is in it only when it changed.
[[nodiscard]] corvanthel_base::json::Value brush_patch(
    const corvanthel_paint::brush::BrushSettings& before,
    const corvanthel_paint::brush::BrushSettings& after);

}  // namespace corvanthel_engine::brush_cmds
