// The commands the shortcut editor lists: the menu items, the engine's commands with a shortcut
// of no menu and the held tools, each with the shortcut it has without an override.
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "corvanthel_engine/commands.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_ui/menus.hpp"
#include "menus/prefs_menu.hpp"
#include "menus/shortcut_labels.hpp"
#include "widgets/shortcuts.hpp"

namespace corvanthel_ui::prefs_ui {

// Gathers rows from three sources, with `listed` making the first source of an id win. Layer and
// tool commands without a menu are held aside until the main rows are complete, because their
// place depends on them.
std::vector<ShortcutItem> shortcut_items(const MenusView& view) {
  std::vector<ShortcutItem> main;
  std::set<std::string, std::less<>> listed;
  for (const menus::MenuItem& item : menus::menu_items(view)) {
    if (item.is_separator() || listed.contains(item.id)) continue;
    listed.insert(item.id);
    std::optional<std::string> fallback = shortcuts::default_shortcut(item.id);
    // The item's own shortcut serves as the default only when the user has not overridden the id,
    // since this field must hold the shortcut that applies without an override.
    if (!fallback && !view.docs.engine.prefs.shortcuts.contains(item.id)) fallback = item.shortcut;
    main.push_back({item.id, item.label, item.path, fallback});
  }
  std::vector<ShortcutItem> tools, layers;
  for (const corvanthel_engine::CommandSpec& spec : corvanthel_engine::command_specs()) {
    // The id is marked as listed even when the command has no shortcut and gets no row, which also
    // keeps a held tool with the same id out below.
    const bool fresh = listed.insert(std::string(spec.id)).second;
    if (!fresh || !spec.shortcut) continue;
    ShortcutItem row{
        std::string(spec.id), std::string(spec.label), {}, std::string(*spec.shortcut)};
    for (const std::string_view p : spec.menu) row.path.emplace_back(p);
    // Both prefixes tested below are six characters long, so a shorter id could match neither and
    // goes straight to the main rows.
    if (!spec.menu.empty() || spec.id.size() < 6) {
      main.push_back(std::move(row));
    } else if (spec.id.starts_with("tools.") || spec.id == "edit.fillForeground" ||
               spec.id == "edit.fillBackground" || spec.id == "edit.fillForegroundPreserve" ||
               spec.id == "edit.fillBackgroundPreserve") {
      row.path = {"Tools"};
      tools.push_back(std::move(row));
    } else if (spec.id.starts_with("layer.")) {
      row.path = {"Layer"};
      layers.push_back(std::move(row));
    } else {
      main.push_back(std::move(row));
    }
  }
  // Finds the position just past the last row under a Layer menu: if that row has index 3, `after`
  // becomes 4. With no such row it stays at the end.
  std::size_t after = main.size();
  for (std::size_t i = main.size(); i-- > 0;)
    if (!main[i].path.empty() && main[i].path.front().starts_with("Layer")) {
      after = i + 1;
      break;
    }
  main.insert(main.begin() + std::ptrdiff_t(after), std::make_move_iterator(layers.begin()),
              std::make_move_iterator(layers.end()));
  // Appended after the layer rows are inserted, so the tools follow all menu rows and only the
  // held tools come later.
  main.insert(main.end(), std::make_move_iterator(tools.begin()),
              std::make_move_iterator(tools.end()));
  for (const shortcuts::TemporaryTool& temp : shortcuts::TEMPORARY_TOOLS)
    if (listed.insert(std::string(temp.id)).second)
      main.push_back({std::string(temp.id),
                      std::string(temp.label),
                      {"Tools", "Temporary"},
                      std::string(temp.shortcut)});
  return main;
}

}  // namespace corvanthel_ui::prefs_ui
