// The brush size check that the painting commands and the path stroke share.
#pragma once

#include <string_view>

#include "corvanthel_engine/error.hpp"

namespace corvanthel_paint::brush {
struct BrushSettings;
}

namespace corvanthel_engine::brush_cmds {

// Refuses, as invalid parameters of `command`, a brush whose size (or, with the dual brush on,
// whose dual brush size) is not finite or above 5000 pixels; there is no lower bound.
[[nodiscard]] Result<void> validate_brush_size(const corvanthel_paint::brush::BrushSettings& brush,
                                               std::string_view command);

}  // namespace corvanthel_engine::brush_cmds
