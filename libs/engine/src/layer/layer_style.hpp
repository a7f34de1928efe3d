// Layer effects from the layer-style commands' parameters: each kind's base effect with the
// given keys laid over it. Only the keys the style presets' recipes use are read so far: the
// common "enabled", "blend" and "opacity"; the colours ("color", the gradient overlay's "from"
// and "to"); "size", "distance", "soften", "angle"; the stroke's "position"; the bevel's "style"
// and "depth"; the pattern overlay's "pattern". (The enabled rule `layer_style::has_layer` lives
// with the command table's rules.)
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "corvanthel_base/json.hpp"
#include "corvanthel_doc/effects.hpp"

namespace corvanthel_engine {

namespace layer_style {

// The effect of `kind` ("dropShadow", "innerShadow", "outerGlow", "innerGlow", "stroke",
// "colorOverlay", "gradientOverlay", "patternOverlay", "bevelEmboss" or "satin", case counting)
// with `params` over its base settings; none for any other kind.
[[nodiscard]] std::optional<corvanthel_doc::effects::Effect> effect_from_params(
    std::string_view kind, const corvanthel_base::json::Value& params);

// Lays the keys of `params` that `effect`'s kind reads over it; a key of the wrong type or an
// unknown name changes nothing.
void overlay_effect(corvanthel_doc::effects::Effect& effect,
                    const corvanthel_base::json::Value& params);

}  // namespace layer_style
}  // namespace corvanthel_engine
