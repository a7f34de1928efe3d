// Preset migration: the preset groups of an older presets file, or of the presets section of a
// preferences file, appended by name to the session's preset lists.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "corvanthel_base/json.hpp"
#include "corvanthel_engine/commands.hpp"
#include "corvanthel_engine/session.hpp"

namespace corvanthel_engine::migrate_cmds {

// A named group of presets; the items keep the library's JSON form of their kind.
struct PresetGroup {
  std::string name;
  json::Value items;
  friend bool operator==(const PresetGroup&, const PresetGroup&) = default;
};

// The lists migration fills whose kinds have no record yet, and their change counter; the
// gradients, styles and pattern groups go into the session's preset state.
struct PresetLibrary {
  std::vector<PresetGroup> shapes;
  std::vector<json::Value> tool_presets;  // each an object with a "name"
  std::uint64_t revision = 0;
};

// The session's library (an empty one when nothing was added).
[[nodiscard]] const PresetLibrary& library_of(const Session& session);

// The command's parameter declarations.
[[nodiscard]] params::Form form();

// "edit.presets.migratePresets": {"path"} → {"migrated", "added": {...}}.
[[nodiscard]] Result<json::Value> migrate_presets(Session& session, const json::Value& params,
                                                  const RunCtx& run);

}  // namespace corvanthel_engine::migrate_cmds
