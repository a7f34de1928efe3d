// The session's hold on its preset state. Every session starts from the same built-in libraries;
// they are made once and shared read-only, and a session copies them only when something is
// about to change them, so that a session that never edits a preset list never pays for the copy.
#pragma once

#include <memory>

namespace corvanthel_engine::presets {

struct PresetState;

class StateRef {
 public:
  // The state a session starts with (`PresetState::initial`), shared until the first write.
  StateRef();
  StateRef(StateRef&&) noexcept;
  StateRef& operator=(StateRef&&) noexcept;
  ~StateRef();

  // Reading never copies.
  [[nodiscard]] const PresetState* get() const { return own_ ? own_.get() : shared_.get(); }
  const PresetState& operator*() const { return *get(); }
  const PresetState* operator->() const { return get(); }
  // Writable access: the shared state is copied into one of this session's own first, so that
  // no other session ever sees the change. The address stays the same from then on.
  [[nodiscard]] PresetState* get();
  PresetState& operator*() { return *get(); }
  PresetState* operator->() { return get(); }
  explicit operator bool() const { return own_ || shared_; }

 private:
  std::shared_ptr<const PresetState> shared_;
  std::unique_ptr<PresetState> own_;
};

}  // namespace corvanthel_engine::presets
