// The Filter › Plug-ins entries of the installed plug-in filters: one entry per plug-in before
// "Install Plug-in…", whether such an entry is enabled, and what choosing it does (runs
// "plugin.run" at once, or opens its parameter form first). An entry is "plugin.filter." and the
// plug-in's id; it is no engine command. Interface thread only; the plug-ins are read from the
// plug-in registry.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "corvanthel_base/json.hpp"
#include "corvanthel_ui/contexts.hpp"
#include "corvanthel_ui/fwd.hpp"
#include "corvanthel_ui/menus.hpp"

namespace corvanthel_engine {
class Session;
}

namespace corvanthel_ui::plugin_ui {

// The prefix of the plug-in entries' ids.
inline constexpr std::string_view kEntryPrefix = "plugin.filter.";

// Inserts the entries of the installed plug-ins, in id order and followed by a separator, at the
// place of "plugin.install"; nothing when the list has no "plugin.install".
void insert_menu_items(const corvanthel_engine::Session& session,
                       std::vector<menus::MenuItem>& items);

// No opinion for ids that are not plug-in entries; for an entry, whether the plug-in is still
// installed and "plugin.run" is available.
[[nodiscard]] std::optional<bool> is_enabled(const corvanthel_engine::Session& session,
                                             std::string_view id);

// Choosing an entry, or "plugin.install" without parameters (its form); none for other ids and
// for "plugin.install" given parameters, which run as any command.
[[nodiscard]] std::optional<CommandResult> menu(const MenuContext& c, std::string_view id,
                                                const corvanthel_base::json::Value& params);

}  // namespace corvanthel_ui::plugin_ui
