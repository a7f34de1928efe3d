// The canvas tool menu: a secondary click with a selection tool or the Pen opens a small menu of
// the commands that suit the tool (selection commands with or without a selection, path and
// shape commands, or the transform commands during a free transform). Choosing an entry runs
// its menu command, a path command on the active path, or opens a parameter dialog.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "corvanthel_base/json.hpp"
#include "corvanthel_ui/fwd.hpp"
#include "corvanthel_ui/tool.hpp"
#include "corvanthel_ui/tool_menu_state.hpp"

namespace corvanthel_uikit {
class Context;
}

namespace corvanthel_ui {

namespace canvas_tool_menu {

// One entry; an empty id is a separator.
struct Entry {
  std::string_view label;
  std::string_view id;
};

// The four menus.
[[nodiscard]] std::span<const Entry> selection_entries(bool with_selection);
[[nodiscard]] std::span<const Entry> path_entries();
[[nodiscard]] std::span<const Entry> transform_entries();
// The entries `menu` shows: transform, else path for the Pen, else selection.
[[nodiscard]] std::span<const Entry> entries(const Menu& menu);

// The tools a secondary click opens the menu for.
[[nodiscard]] bool opens_for(Tool tool);

// Opens the menu for `tool` at a screen position; false for another tool or a position that is
// not finite.
bool open(const DocumentsContext& c, Tool tool, std::array<float, 2> pos);
// Whether an entry of the menu may run now.
[[nodiscard]] bool entry_enabled(const AppDocuments& docs, const Menu& menu, std::string_view id);
// An entry of the current menu that is enabled now.
[[nodiscard]] bool available(const AppDocuments& docs, const Menu& menu, std::string_view id);
// Runs an entry and closes the menu; ids of no entry and disabled entries do nothing.
void choose(const ToolMenuContext& c, corvanthel_uikit::Context& ctx, std::string_view id);
// Queues a command dialog for `id` with its title, parameter grammar and parameters.
void spec_dialog(AppInterface& ui, std::string_view id, std::string_view title,
                 std::string_view spec, corvanthel_base::json::Object params);
// Draws the open menu, closes it on Escape, a tool change, the end of its transform or a press
// outside, and runs a clicked entry.
void show(const ToolMenuContext& c, corvanthel_uikit::Context& ctx);

}  // namespace canvas_tool_menu
}  // namespace corvanthel_ui
