// The menus' side of the preferences module: the Edit menu's entries that open its dialogs, and
// the commands its shortcut editor lists. Interface thread only.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "corvanthel_base/json.hpp"
#include "corvanthel_ui/contexts.hpp"
#include "corvanthel_ui/prefs_ui.hpp"

namespace corvanthel_ui::prefs_ui {

// The editable commands in display order: the menu items, the commands with shortcuts of no
// menu (the Layer group after the Layer menu, the Tools group last) and the held tools.
[[nodiscard]] std::vector<ShortcutItem> shortcut_items(const MenusView& view);
// The Edit menu's entries of the preferences module; none for ids it does not handle.
[[nodiscard]] std::optional<DialogResult> invoke(const DialogContext& c, std::string_view id,
                                                 const corvanthel_base::json::Value& params);

}  // namespace corvanthel_ui::prefs_ui
