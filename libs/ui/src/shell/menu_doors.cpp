// What the menus answer for the modules below them, handed down by the application: the shortcut
// editor's commands, the tooltips naming a shortcut, a command run past the guards, and the
// document sections' check marks, enable rules and menu door.
#include <string>
#include <string_view>
#include <vector>

#include "corvanthel_ui/doc_props_ui.hpp"
#include "corvanthel_ui/lib.hpp"
#include "corvanthel_ui/menu_invoke.hpp"
#include "corvanthel_ui/menus.hpp"
#include "corvanthel_ui/prefs_ui.hpp"
#include "menus/prefs_menu.hpp"
#include "menus/shortcut_labels.hpp"

namespace corvanthel_ui {

namespace uik = corvanthel_uikit;
namespace json = corvanthel_base::json;

std::vector<prefs_ui::ShortcutItem> CorvanthelApp::shortcut_items() const {
  return prefs_ui::shortcut_items(*this);
}

std::string CorvanthelApp::tip_label(std::string_view label, std::string_view id) const {
  return shortcuts::tip_label(*this, label, id);
}

CommandResult CorvanthelApp::invoke_unguarded(uik::Context& ctx, std::string_view id,
                                              const json::Value& params) {
  return menus::invoke_unguarded(*this, ctx, id, params);
}

doc_props_ui::DocPropsContext::DocPropsContext(CorvanthelApp& app)
    : DocumentsContext(app),
      shell(app),
      checked([&app](std::string_view id) { return menus::checked(app, id); }),
      enabled([&app](std::string_view id) { return menus::is_enabled(app, id); }),
      invoke([&app](uik::Context& ctx, std::string_view id, const json::Value& params) {
        return menus::invoke(app, ctx, id, params);
      }) {}

}  // namespace corvanthel_ui
