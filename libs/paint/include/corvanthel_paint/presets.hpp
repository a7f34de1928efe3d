// The brush presets that ship with the program, in four groups, and the lookup of a preset by
// name. Pure functions: each call builds its own list, tips included.
#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "corvanthel_paint/brush.hpp"

namespace corvanthel_paint::presets {

using brush::BrushPreset;

// The 36 built-in presets: "General", "Dry Media", "Wet Media", "Special Effects", in order.
[[nodiscard]] std::vector<BrushPreset> builtin();

// The first preset whose name equals `name` with ASCII letters compared without case (every
// other byte exactly); none when no preset matches.
[[nodiscard]] const BrushPreset* find(std::span<const BrushPreset> presets, std::string_view name);

}  // namespace corvanthel_paint::presets
