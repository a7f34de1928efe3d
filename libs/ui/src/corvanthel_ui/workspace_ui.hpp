// Workspaces: named arrangements of the dock, the panels and their tabs, with the shortcuts,
// menus and toolbar when asked, saved in the preferences; the menu ids that select, save,
// delete and lock them; and the module's one small dialog (New and Delete Workspace).
// Interface thread only.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "corvanthel_base/expected.hpp"
#include "corvanthel_base/json.hpp"

namespace corvanthel_uikit {
class Context;
class Ui;
}  // namespace corvanthel_uikit

namespace corvanthel_ui {

class CorvanthelApp;

namespace workspace_ui {

// The module's state in the application object; nothing of it is persisted.
struct ShellUi {
  // The open dialog: its name ("newWorkspace", "deleteWorkspace") and its form.
  std::optional<std::pair<std::string, corvanthel_base::json::Object>> dialog;
};

using MenuResult = corvanthel_base::Expected<corvanthel_base::json::Value, std::string>;

// The six built-in workspaces by display name.
[[nodiscard]] bool built_in(std::string_view name);
// Whether the menu id is one of this module's.
[[nodiscard]] bool handles(std::string_view id);
// The module's menu ids; none for the others.
[[nodiscard]] std::optional<MenuResult> menu(CorvanthelApp& app, std::string_view id,
                                             const corvanthel_base::json::Value& params);
// Applies the saved workspace of the current name; false when there is none.
bool apply_custom(CorvanthelApp& app);
[[nodiscard]] MenuResult new_workspace(CorvanthelApp& app,
                                       const corvanthel_base::json::Value& params);
[[nodiscard]] MenuResult delete_workspace(CorvanthelApp& app,
                                          const corvanthel_base::json::Value& params);
// Opens the module's dialog `name` on the entries of `form`.
corvanthel_base::json::Value open(CorvanthelApp& app, std::string_view name,
                                  const corvanthel_base::json::Value& form);
// The menu id and parameters that the OK of dialog `name` runs.
[[nodiscard]] std::optional<std::pair<std::string, corvanthel_base::json::Value>> dialog_command(
    std::string_view name, const corvanthel_base::json::Object& form);
// Draws the open dialog, once a frame.
void windows(CorvanthelApp& app, corvanthel_uikit::Context& ctx);

}  // namespace workspace_ui
}  // namespace corvanthel_ui
