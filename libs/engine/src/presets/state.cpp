#include "corvanthel_engine/presets/state.hpp"

#include "corvanthel_engine/presets/patterns.hpp"
#include "presets/kinds.hpp"

namespace corvanthel_engine::presets {

PresetState PresetState::initial() {
  // The kinds' built-in libraries join here as each kind is built; until then their lists start
  // empty, as does everything else. They never change, so they are made once and every session
  // starts from a copy: reading the shapes' path texts and the styles' records again was most of
  // the cost of a new session.
  static const PresetState built = [] {
    PresetState state;
    state.gradients = gradients::builtin();
    state.styles = styles::builtin();
    state.shapes = shapes::builtin();
    state.tool_presets = tools::builtin();
    state.pattern_groups = patterns::builtin_groups();
    return state;
  }();
  return built;
}

}  // namespace corvanthel_engine::presets
