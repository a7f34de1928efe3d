// The Free Transform tool's rules that do not need a session: which selection a session carries.
// Pure; any thread.
#pragma once

#include <optional>

#include "corvanthel_raster/surface.hpp"

namespace corvanthel_doc {
struct Layer;
}  // namespace corvanthel_doc

namespace corvanthel_ui::transform_tool {

// The selection a Free Transform session on `target` carries: `selection` when the layer has
// pixels a selection can cut (a pixel layer, or a text, shape or smart object rendered into its
// cache), else none, the selection released at once. Without a selection, none.
[[nodiscard]] std::optional<corvanthel_raster::Surface> carried_selection(
    std::optional<corvanthel_raster::Surface> selection, const corvanthel_doc::Layer& target);

}  // namespace corvanthel_ui::transform_tool
