#include "corvanthel_engine/presets/state.hpp"

#include "corvanthel_engine/presets/patterns.hpp"
#include "presets/kinds.hpp"

namespace corvanthel_engine::presets {

PresetState PresetState::initial() {
  // The kinds' built-in libraries join here as each kind is built; until then their lists start
  // empty, as does everything else.
  PresetState state;
  state.gradients = gradients::builtin();
  state.styles = styles::builtin();
  state.shapes = shapes::builtin();
  state.tool_presets = tools::builtin();
  state.pattern_groups = patterns::builtin_groups();
  return state;
}

}  // namespace corvanthel_engine::presets
