// Script events held off while the interface runs something that automation caused, and switched
// on again on every way out.
#pragma once

#include "corvanthel_engine/session.hpp"

namespace corvanthel_ui {

class ScriptEventsOff {
 public:
  ScriptEventsOff(corvanthel_engine::Session& engine, bool active) : engine_(engine) {
    if (!active || !engine.prefs.script_events.enabled) return;
    engine.prefs.script_events.enabled = false;
    ++engine.prefs_revision;
    engine.apply_prefs();
    switched_ = true;
  }
  ~ScriptEventsOff() {
    if (!switched_) return;
    engine_.prefs.script_events.enabled = true;
    ++engine_.prefs_revision;
    engine_.apply_prefs();
  }
  ScriptEventsOff(const ScriptEventsOff&) = delete;
  ScriptEventsOff& operator=(const ScriptEventsOff&) = delete;

 private:
  corvanthel_engine::Session& engine_;
  bool switched_ = false;
};

}  // namespace corvanthel_ui
