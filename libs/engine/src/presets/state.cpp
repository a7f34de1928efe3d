#include "corvanthel_engine/presets/state.hpp"

#include <memory>

#include "corvanthel_engine/presets/patterns.hpp"
#include "corvanthel_engine/presets/state_ref.hpp"
#include "presets/kinds.hpp"

namespace corvanthel_engine::presets {

namespace {

// The kinds' built-in libraries join here as each kind is built; until then their lists start
// empty, as does everything else. They never change, so they are made once: reading the shapes'
// path texts and the styles' records again was most of the cost of a new session, and copying
// them most of what was left.
const std::shared_ptr<const PresetState>& built() {
  static const std::shared_ptr<const PresetState> state = [] {
    auto made = std::make_shared<PresetState>();
    made->gradients = gradients::builtin();
    made->styles = styles::builtin();
    made->shapes = shapes::builtin();
    made->tool_presets = tools::builtin();
    made->pattern_groups = patterns::builtin_groups();
    return std::shared_ptr<const PresetState>(std::move(made));
  }();
  return state;
}

}  // namespace

const PresetState& shared_initial() { return *built(); }

PresetState PresetState::initial() { return *built(); }

StateRef::StateRef() : shared_(built()) {}
StateRef::StateRef(StateRef&&) noexcept = default;
StateRef& StateRef::operator=(StateRef&&) noexcept = default;
StateRef::~StateRef() = default;

PresetState* StateRef::get() {
  if (!own_) {
    own_ = std::make_unique<PresetState>(shared_ ? *shared_ : *built());
    shared_.reset();
  }
  return own_.get();
}

}  // namespace corvanthel_engine::presets
