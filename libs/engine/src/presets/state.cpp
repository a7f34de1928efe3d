#include "corvanthel_engine/presets/state.hpp"

namespace corvanthel_engine::presets {

PresetState PresetState::initial() {
  // The kinds' built-in libraries join here as each kind is built; until then their lists start
  // empty, as does everything else.
  return PresetState{};
}

}  // namespace corvanthel_engine::presets
