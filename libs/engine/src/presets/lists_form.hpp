// The lists of the member "presets" of the preferences file.
#pragma once

#include <memory>

#include "corvanthel_base/json.hpp"

namespace corvanthel_engine::presets {

struct PresetState;

// Every list of `state` in its persisted form (`PresetState::to_json` without the custom
// shapes). The shared built-in state (`shared_initial`) gives the one form made of it per
// process; any other state a form made now.
[[nodiscard]] std::shared_ptr<const corvanthel_base::json::Object> lists_form(
    const PresetState& state);

}  // namespace corvanthel_engine::presets
