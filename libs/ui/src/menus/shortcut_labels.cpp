// The shortcut in force for a command id: the user's override, else the first of the tables
// that gives one, and the tooltips that name it.
#include "menus/shortcut_labels.hpp"

#include <string>
#include <unordered_map>

#include "corvanthel_engine/commands.hpp"
#include "corvanthel_ui/contexts.hpp"
#include "corvanthel_ui/i18n.hpp"
#include "corvanthel_ui/menus.hpp"
#include "widgets/shortcuts.hpp"

namespace corvanthel_ui::shortcuts {

std::optional<std::string> default_shortcut(std::string_view id) {
  // The first row of the tables below with the id and a shortcut, in this order of tables: the
  // tables never change, so each id is looked up in one map built the first time instead of
  // along every table (the tooltips of a frame ask for several).
  static const std::unordered_map<std::string_view, std::string_view> first_shortcut = [] {
    std::unordered_map<std::string_view, std::string_view> m;
    for (const menus::MenuRow& row : menus::EXTRA_ITEMS) {
      if (row.shortcut) m.try_emplace(row.id, *row.shortcut);
    }
    for (const auto& spec : corvanthel_engine::command_specs()) {
      if (spec.shortcut) m.try_emplace(spec.id, *spec.shortcut);
    }
    for (const menus::MenuRow& row : menus::MENU_TABLE) {
      if (row.shortcut) m.try_emplace(row.id, *row.shortcut);
    }
    for (const TemporaryTool& t : TEMPORARY_TOOLS) m.try_emplace(t.id, t.shortcut);
    return m;
  }();
  const auto it = first_shortcut.find(id);
  if (it == first_shortcut.end()) return std::nullopt;
  return std::string(it->second);
}

std::optional<std::string> shortcut_label(const AppDocuments& docs, std::string_view id) {
  const auto& overrides = docs.engine.prefs.shortcuts;
  if (const auto it = overrides.find(id); it != overrides.end()) {
    if (it->second.empty()) return std::nullopt;
    return pretty(it->second);
  }
  const auto text = default_shortcut(id);
  if (!text) return std::nullopt;
  return pretty(*text);
}

std::string tip_label(const AppDocuments& docs, std::string_view label, std::string_view id) {
  std::string out(i18n::t(label));
  if (const auto shortcut = shortcut_label(docs, id)) out += "  (" + *shortcut + ")";
  return out;
}

}  // namespace corvanthel_ui::shortcuts
