// Auto-Align Layers and Auto-Blend Layers: the selected pixel layers of the active document lined
// up with each other, or masked into one seamless image.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "corvanthel_engine/commands.hpp"
#include "corvanthel_engine/session.hpp"

namespace corvanthel_engine::align_cmds {

// Available with two or more selected pixel layers in the active document; else "no document
// open" or "select two or more pixel layers in the Layers panel".
std::optional<std::string> two_layers(const Session& session);

// The pyramid depth of a focus-stack blend over a region whose shorter side is `m` pixels: one
// level below 9, one more for each halving down to 9, at most 10.
[[nodiscard]] std::size_t stack_levels(std::size_t m);

// The records of "edit.autoBlendLayers" (and its family).
[[nodiscard]] std::vector<CommandSpec> specs();

}  // namespace corvanthel_engine::align_cmds
