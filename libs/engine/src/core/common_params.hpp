// Keys that many commands share and that the shared readers and dispatch read for them: the
// layer a command works on, the type layers and character range of the type commands, and the
// channel target of the filters and adjustments.
#pragma once

#include "corvanthel_engine/param_read.hpp"

namespace corvanthel_engine::params::common {

// A layer by id; absent: the active layer.
inline constexpr Decl kLayer = typed("layer", "id").opt();
// Several layers by id; absent: the selected layers.
inline constexpr Decl kLayers = typed("layers", "[id]").opt();
// A range of characters [start, end]; absent: the whole text.
inline constexpr Decl kRange = typed("range", "[startChar,endChar]").opt();
// The surface a filter or an adjustment works on: "mask", "quickMask" or {"channel": index};
// absent, dispatch adds the one the channel view shows.
inline constexpr Decl kTarget = typed("target", R"("mask"|"quickMask"|{"channel":index})").opt();

}  // namespace corvanthel_engine::params::common
