// Workspaces: named arrangements of the dock, the panels and their tabs, with the shortcuts,
// menus and toolbar when asked, saved in the preferences; the menu ids that select, save,
// delete and lock them; the Modifier Keys panel with its latched keys; the view option dialogs
// (Show Extras Options, 32-bit Preview Options, custom pixel aspect ratios); and the module's
// one small dialog host. Interface thread only.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "corvanthel_base/expected.hpp"
#include "corvanthel_base/json.hpp"
#include "corvanthel_ui/fwd.hpp"

namespace corvanthel_uikit {
class Context;
class Ui;
}  // namespace corvanthel_uikit

namespace corvanthel_ui {

class CorvanthelApp;

namespace workspace_ui {

// A named pixel aspect ratio saved for this run.
struct CustomPar {
  std::string name;
  float ratio = 1.0f;
  friend bool operator==(const CustomPar&, const CustomPar&) = default;
};

// The module's state in the application object; nothing of it is persisted.
struct ShellUi {
  std::vector<CustomPar> custom_ratios;
  // The open dialog: its name ("newWorkspace", "deleteWorkspace", "extrasOptions", "preview32",
  // "customPar") and its form.
  std::optional<std::pair<std::string, corvanthel_base::json::Object>> dialog;
  // The Modifier Keys panel is shown (the keys it latches are the canvas's `latched_keys`).
  bool modifier_panel = false;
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
// "window.panel.modifierKeys": shows, hides or toggles the panel and sets the latches given;
// answers {"visible", "shift", "command", "alt"}.
[[nodiscard]] corvanthel_base::json::Value modifier_keys(
    CorvanthelApp& app, const corvanthel_base::json::Value& params);
// "view.show.showExtrasOptions" with parameters: merges their booleans into the view's Show
// record, all or nothing; answers the whole record.
[[nodiscard]] MenuResult show_extras(CorvanthelApp& app,
                                     const corvanthel_base::json::Value& params);
// "view.pixelAspectRatio.custom" with parameters: deletes, selects or saves a custom ratio.
[[nodiscard]] MenuResult custom_par(CorvanthelApp& app, const corvanthel_base::json::Value& params);
// The view's pixel aspect ratio text of a custom ratio: "custom:{ratio}:{name}".
[[nodiscard]] std::string custom_par_text(float ratio, std::string_view name);
// Opens the module's dialog `name` on the entries of `form`.
corvanthel_base::json::Value open(CorvanthelApp& app, std::string_view name,
                                  const corvanthel_base::json::Value& form);
// The menu id and parameters that the OK of dialog `name` runs.
[[nodiscard]] std::optional<std::pair<std::string, corvanthel_base::json::Value>> dialog_command(
    std::string_view name, const corvanthel_base::json::Object& form);
// Draws the open dialog, once a frame.
void windows(CorvanthelApp& app, corvanthel_uikit::Context& ctx);

// The window's latched modifiers and shell switches: the module's row of the interface's rows.
[[nodiscard]] ShellUi& shell_ui(AppInterface& ui);
[[nodiscard]] const ShellUi& shell_ui(const AppInterface& ui);

}  // namespace workspace_ui
}  // namespace corvanthel_ui
