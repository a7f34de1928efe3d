// The preference commands' records, and what they share with the session's preference state.
#pragma once

#include <vector>

#include "corvanthel_base/json.hpp"
#include "corvanthel_engine/color_state.hpp"
#include "corvanthel_engine/commands.hpp"

namespace corvanthel_engine::prefs {

// "prefs.get", "prefs.set", "prefs.reset", the eighteen "edit.preferences.<section>" commands,
// "edit.keyboardShortcuts", "edit.menus" and "edit.toolbar", in that order.
std::vector<CommandSpec> specs();

// The run function of "edit.keyboardShortcuts": resets, sets (removing conflicting bindings)
// and lists shortcut overrides, and reports the shortcuts that several entries share.
extern const RunFn keyboard_shortcuts;

// The colour settings' JSON object ("colorSettings" of the preferences view and file).
[[nodiscard]] json::Value color_settings_json(const ColorSettings& v);

}  // namespace corvanthel_engine::prefs
