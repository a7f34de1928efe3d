// Preferences: the settings of the session that the engine itself reads (undo limits and the
// script-event bindings). Plain values; the session owns one.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "corvanthel_base/json.hpp"

namespace corvanthel_engine::prefs {

// The "performance" section.
struct Performance {
  std::uint32_t memory_usage_mb = 8192;  // undo byte budget of each document, in MiB
  std::uint32_t history_states = 50;     // undo states kept per document (at least 1 is used)
  friend bool operator==(const Performance&, const Performance&) = default;
};

// One command run by a script-event binding.
struct ScriptStep {
  std::string command;
  corvanthel_base::json::Value params;
  friend bool operator==(const ScriptStep&, const ScriptStep&) = default;
};

// A binding of an event id (or "everything") to the steps it runs.
struct ScriptBinding {
  std::string event;
  std::string name;
  std::vector<ScriptStep> steps;
  friend bool operator==(const ScriptBinding&, const ScriptBinding&) = default;
};

// The "scriptEvents" settings: a master switch (off by default) and the bindings in order.
struct ScriptEvents {
  bool enabled = false;
  std::vector<ScriptBinding> bindings;
  friend bool operator==(const ScriptEvents&, const ScriptEvents&) = default;
};

struct Preferences {
  Performance performance;
  ScriptEvents script_events;
  friend bool operator==(const Preferences&, const Preferences&) = default;
};

}  // namespace corvanthel_engine::prefs
