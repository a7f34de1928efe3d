// The menu list: the menu table, then the extra rows and the engine's commands merged in where
// they belong, the recent files, the Help separator, the shortcut overrides and the colours.
#include "corvanthel_ui/menus.hpp"

#include <filesystem>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "corvanthel_base/utf8.hpp"
#include "corvanthel_engine/commands.hpp"

namespace corvanthel_ui::menus {

namespace {

std::vector<std::string> path_of(std::span<const std::string_view> path) {
  return {path.begin(), path.end()};
}

// The label with every trailing "…" removed: "Open…" and "Open" are the same entry.
std::string_view without_ellipsis(std::string_view label) {
  constexpr std::string_view kEllipsis = "\u2026";
  while (label.ends_with(kEllipsis)) label.remove_suffix(kEllipsis.size());
  return label;
}

// The key of an entry's menu and label for the merge's second test.
std::string menu_label_key(const std::vector<std::string>& path, std::string_view label) {
  // The control characters keep the parts apart: menu "File", submenu "Export" differs from a
  // single menu "FileExport". An empty label gives a key for the menu alone, which tidy_separators
  // relies on.
  std::string key;
  for (const std::string& p : path) {
    key += p;
    key += '\x1f';
  }
  key += '\x1e';
  key += without_ellipsis(label);
  return key;
}

// The list under construction with the indexes the merge asks: ids present, (menu, label) pairs
// present.
struct Building {
  std::vector<MenuItem> items;
  std::unordered_set<std::string> ids;
  std::unordered_set<std::string> labels;

  // Has to run for every item that enters the list; merge sees only the ids and labels noted here.
  void note(const MenuItem& item) {
    ids.insert(item.id);
    labels.insert(menu_label_key(item.path, item.label));
  }

  // Merges one candidate by the rules of the extra rows and the engine's commands.
  void merge(MenuItem candidate) {
    // The first to arrive wins, by id and then by menu and label. A command "Open…" is dropped if
    // its menu already holds "Open", even under another id.
    if (ids.contains(candidate.id)) return;
    if (labels.contains(menu_label_key(candidate.path, candidate.label))) return;
    // Noted before the insertion, which moves the candidate away.
    note(candidate);
    for (const InsertAfter& row : INSERT_AFTER) {
      // An anchor counts only if it is already in the list. One that is merged later has no
      // effect, and the candidate goes to its menu's end instead.
      if (row.candidate != candidate.id || !ids.contains(std::string(row.anchor))) continue;
      for (std::size_t i = 0; i < items.size(); ++i) {
        if (items[i].id == row.anchor) {
          items.insert(items.begin() + std::ptrdiff_t(i + 1), std::move(candidate));
          return;
        }
      }
    }
    // Without an anchor the candidate goes behind the last item of the same top-level menu: with
    // File, File, Edit in the list, a File entry lands at index 2. Submenus are not compared. A
    // menu not yet present starts at the end of the list.
    std::size_t at = items.size();
    // Tests before it decrements, so the unsigned index reaches 0 and an empty list is skipped
    // without wrapping.
    for (std::size_t i = items.size(); i-- > 0;) {
      const bool same = candidate.path.empty()
                            ? items[i].path.empty()
                            : !items[i].path.empty() && items[i].path[0] == candidate.path[0];
      if (same) {
        at = i + 1;
        break;
      }
    }
    items.insert(items.begin() + std::ptrdiff_t(at), std::move(candidate));
  }
};

MenuItem separator(std::vector<std::string> path) {
  MenuItem s;
  s.id = std::string(kSeparator);
  s.label = std::string(kSeparator);
  s.path = std::move(path);
  return s;
}

// The name a recent file shows: its file-name component, else the whole path.
std::string recent_label(const std::string& path) {
  std::string name = std::filesystem::path(path).filename().string();
  return corvanthel_base::utf8_lossy(name.empty() ? path : name);
}

void insert_recent(std::vector<MenuItem>& items, const std::vector<std::string>& recent) {
  const auto open_as = std::find_if(items.begin(), items.end(),
                                    [](const MenuItem& i) { return i.id == "file.openAs"; });
  // Without the "file.openAs" entry there is no place for the submenu, and the list stays as it
  // is.
  if (open_as == items.end()) return;
  const std::vector<std::string> sub = {"File", "Open Recent"};
  std::vector<MenuItem> rows;
  for (std::size_t i = 0; i < recent.size(); ++i) {
    MenuItem r;
    // The number is the position in the recent list, so the id is valid only for the list it was
    // built from.
    r.id = "file.openRecent." + std::to_string(i);
    r.label = recent_label(recent[i]);
    r.path = sub;
    r.enabled = true;
    rows.push_back(std::move(r));
  }
  // Two recent files give four rows: both files, a separator and the clear entry. With none, the
  // submenu holds just the disabled clear entry.
  if (!recent.empty()) rows.push_back(separator(sub));
  MenuItem clear;
  clear.id = "file.clearRecent";
  clear.label = "Clear Recent Files";
  clear.path = sub;
  clear.enabled = !recent.empty();
  rows.push_back(std::move(clear));
  // All rows go in with one insertion, because it may invalidate the iterator open_as.
  items.insert(open_as + 1, std::make_move_iterator(rows.begin()),
               std::make_move_iterator(rows.end()));
}

}  // namespace

// The order of the sources sets their rank: table rows are taken unconditionally, extra rows and
// then commands only fill gaps. Recent files and the Help separator follow the merging, and
// shortcuts and colours come last so that they reach every item.
std::vector<MenuItem> menu_items(const CorvanthelApp& app) {
  Building b;
  b.items.reserve(MENU_TABLE.size() + EXTRA_ITEMS.size() + 16);
  for (const MenuRow& row : MENU_TABLE) {
    MenuItem item;
    item.id = std::string(row.id);
    item.label = std::string(row.label);
    item.path = path_of(row.path);
    if (row.shortcut) item.shortcut = std::string(*row.shortcut);
    if (!item.is_separator()) {
      // Table rows must also be live to be enabled; the extra rows and commands below are asked
      // only whether they are enabled.
      item.enabled = is_live(row.id) && is_enabled(app, row.id);
      item.checked = checked(app, row.id);
    }
    b.note(item);
    b.items.push_back(std::move(item));
  }
  for (const MenuRow& row : EXTRA_ITEMS) {
    MenuItem item;
    item.id = std::string(row.id);
    item.label = std::string(row.label);
    item.path = path_of(row.path);
    if (row.shortcut) item.shortcut = std::string(*row.shortcut);
    item.enabled = is_enabled(app, row.id);
    item.checked = checked(app, row.id);
    b.merge(std::move(item));
  }
  for (const corvanthel_engine::CommandSpec& spec : corvanthel_engine::command_specs()) {
    // A command without a menu path does not belong in the menus.
    if (spec.menu.empty()) continue;
    MenuItem item;
    item.id = std::string(spec.id);
    item.label = std::string(spec.label);
    item.path = path_of(spec.menu);
    if (spec.shortcut) item.shortcut = std::string(*spec.shortcut);
    item.enabled = is_enabled(app, spec.id);
    b.merge(std::move(item));
  }
  std::vector<MenuItem> items = std::move(b.items);
  // The plug-in filters add no entries of their own yet.
  insert_recent(items, app.ui_state.recent);
  // Whichever of the two entries comes first gets the separator in front of it.
  const auto help = std::find_if(items.begin(), items.end(), [](const MenuItem& i) {
    return i.id == "help.about" || i.id == "help.systemInfo";
  });
  if (help != items.end()) items.insert(help, separator({"Help"}));

  const auto& prefs = app.engine.prefs;
  if (!prefs.shortcuts.empty()) {
    for (MenuItem& item : items) {
      const auto it = prefs.shortcuts.find(item.id);
      if (it == prefs.shortcuts.end()) continue;
      // An override that is present but empty removes the built-in shortcut; a missing one keeps
      // it.
      item.shortcut = it->second.empty() ? std::nullopt : std::optional<std::string>(it->second);
    }
  }
  if (prefs.interface.show_menu_colors) {
    for (MenuItem& item : items) {
      const auto it = prefs.menus.colors.find(item.id);
      if (it != prefs.menus.colors.end()) item.color = it->second;
    }
  }
  return items;
}

// Removes leading, repeated and trailing separators in each menu. Separator, A, separator,
// separator, B, separator becomes A, separator, B: the forward pass drops the first and fourth,
// the backward pass the last.
void tidy_separators(std::vector<MenuItem>& items) {
  // Per menu, walking forward: the kind of the previous item of that menu; walking backward:
  // whether a later entry of that menu exists.
  std::vector<bool> remove(items.size(), false);
  std::unordered_map<std::string, bool> last_was_separator;  // menu key -> kind of prev item
  std::vector<std::string> keys;
  keys.reserve(items.size());
  // The key is the full path, so the separators of a submenu are judged apart from those of its
  // parent, even where their rows are interleaved in the list.
  for (const MenuItem& item : items) keys.push_back(menu_label_key(item.path, {}));
  for (std::size_t i = 0; i < items.size(); ++i) {
    const auto prev = last_was_separator.find(keys[i]);
    if (items[i].is_separator() && (prev == last_was_separator.end() || prev->second))
      remove[i] = true;
    // Recorded for removed separators too, so that a whole leading run disappears and not just its
    // first one.
    last_was_separator[keys[i]] = items[i].is_separator();
  }
  std::unordered_set<std::string> entry_after;
  // Catches separators that the forward pass kept because an entry came before them, but with no
  // entry after.
  for (std::size_t i = items.size(); i-- > 0;) {
    if (!items[i].is_separator()) {
      entry_after.insert(keys[i]);
    } else if (!entry_after.contains(keys[i])) {
      remove[i] = true;
    }
  }
  // Closes the gaps in place and keeps the order. The index test avoids moving an item onto
  // itself.
  std::size_t out = 0;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (remove[i]) continue;
    if (out != i) items[out] = std::move(items[i]);
    ++out;
  }
  items.resize(out);
}

std::vector<MenuItem> visible_menu_items(const CorvanthelApp& app) {
  std::vector<MenuItem> items = menu_items(app);
  const std::vector<std::string>& hidden = app.engine.prefs.menus.hidden;
  if (hidden.empty()) return items;
  // The views point into the preferences' strings, which must stay unchanged while this set is in
  // use.
  const std::unordered_set<std::string_view> hide(hidden.begin(), hidden.end());
  std::erase_if(items, [&](const MenuItem& i) { return hide.contains(i.id); });
  // Hiding entries can leave separators side by side or at a menu's edge. With nothing hidden, the
  // list is returned as built, without this step.
  tidy_separators(items);
  return items;
}

// Works from the tables and command specs alone, without building items or asking whether they are
// enabled. A menu whose entries are all disabled therefore still shows.
std::vector<std::string_view> visible_top_menus(const CorvanthelApp& app) {
  const std::vector<std::string>& hidden = app.engine.prefs.menus.hidden;
  const std::unordered_set<std::string_view> hide(hidden.begin(), hidden.end());
  std::unordered_set<std::string_view> shown;
  const auto consider = [&](std::string_view id, std::span<const std::string_view> path) {
    if (!path.empty() && !path[0].empty() && !hide.contains(id)) shown.insert(path[0]);
  };
  for (const MenuRow& row : MENU_TABLE) {
    // A separator cannot keep a menu visible by itself.
    if (row.id != kSeparator) consider(row.id, row.path);
  }
  for (const MenuRow& row : EXTRA_ITEMS) consider(row.id, row.path);
  for (const auto& spec : corvanthel_engine::command_specs()) consider(spec.id, spec.menu);
  std::vector<std::string_view> out;
  // Gives the menus their fixed order; a name absent from TOP_MENUS is left out even if it has
  // entries.
  for (std::string_view name : TOP_MENUS) {
    if (shown.contains(name)) out.push_back(name);
  }
  return out;
}

}  // namespace corvanthel_ui::menus
