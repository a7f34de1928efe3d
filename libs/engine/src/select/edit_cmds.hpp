// Edit-menu routines shared by several commands.
#pragma once

#include <optional>

#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/error.hpp"
#include "corvanthel_engine/tool_state.hpp"

namespace corvanthel_engine::edit_cmds {

// Clears `rect` of a pixel layer through the optional selection mask, or paints it with
// `background` (alpha kept) when the layer is the Background layer (bottom of the top level,
// transparency and position locked, not clipped). Fails with the no-such-layer error or "the
// active layer has no pixels".
[[nodiscard]] Result<void> clear_area(corvanthel_doc::Document& doc, LayerId layer, const corvanthel_geom::Rect& rect,
                                      const std::optional<corvanthel_raster::Surface>& mask, const Rgba& background);

}  // namespace corvanthel_engine::edit_cmds
