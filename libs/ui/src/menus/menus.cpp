// The menu list: the menu table, then the extra rows and the engine's commands merged in where
// they belong, the recent files, the Help separator, the shortcut overrides and the colours.
#include "corvanthel_ui/menus.hpp"

#include <atomic>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "corvanthel_base/utf8.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/commands.hpp"
#include "corvanthel_plugins/registry.hpp"
#include "corvanthel_ui/plugin_ui.hpp"
#include "corvanthel_ui/services.hpp"
#include "corvanthel_uikit/context.hpp"
#include "menus/shortcut_labels.hpp"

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

  void note(const MenuItem& item) {
    ids.insert(item.id);
    labels.insert(menu_label_key(item.path, item.label));
  }

  // Merges one candidate by the rules of the extra rows and the engine's commands.
  void merge(MenuItem candidate) {
    if (ids.contains(candidate.id)) return;
    if (labels.contains(menu_label_key(candidate.path, candidate.label))) return;
    note(candidate);
    for (const InsertAfter& row : INSERT_AFTER) {
      if (row.candidate != candidate.id || !ids.contains(std::string(row.anchor))) continue;
      for (std::size_t i = 0; i < items.size(); ++i) {
        if (items[i].id == row.anchor) {
          items.insert(items.begin() + std::ptrdiff_t(i + 1), std::move(candidate));
          return;
        }
      }
    }
    std::size_t at = items.size();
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
  if (open_as == items.end()) return;
  const std::vector<std::string> sub = {"File", "Open Recent"};
  std::vector<MenuItem> rows;
  for (std::size_t i = 0; i < recent.size(); ++i) {
    MenuItem r;
    r.id = "file.openRecent." + std::to_string(i);
    r.label = recent_label(recent[i]);
    r.path = sub;
    r.enabled = true;
    rows.push_back(std::move(r));
  }
  if (!recent.empty()) rows.push_back(separator(sub));
  MenuItem clear;
  clear.id = "file.clearRecent";
  clear.label = "Clear Recent Files";
  clear.path = sub;
  clear.enabled = !recent.empty();
  rows.push_back(std::move(clear));
  items.insert(open_as + 1, std::make_move_iterator(rows.begin()),
               std::make_move_iterator(rows.end()));
}

// What the visible menus are built from besides the static tables, in two parts compared whole.
// The shape decides which entries there are, their labels, shortcuts and colours: a change
// builds the list again. The state is what the enable and check rules read: the active document,
// the commands run (each dispatch raises a counter), the clipboards, the jobs and the interface
// state named here. A change of state alone asks the rules again and keeps the list when every
// entry's enabled and checked states are what they were, as after most edits of a document.
struct ListShape {
  const void* owner = nullptr;  // the documents of the application the list is for
  std::uint64_t prefs_revision = 0;
  std::size_t shortcuts = 0, hidden = 0, colors = 0, workspaces = 0;
  bool show_colors = false, exporter = false;
  std::vector<std::string> recent;
  // The installed plug-ins, held so that a replaced one is never taken for the one it replaced.
  std::vector<std::shared_ptr<const corvanthel_plugins::Plugin>> plugins;
  friend bool operator==(const ListShape&, const ListShape&) = default;
};

struct ListState {
  std::uint64_t dispatches = 0;
  std::size_t journal = 0;
  bool workspace_locked = false;
  std::optional<std::size_t> active;
  std::size_t documents = 0, windows = 0;
  const void* doc = nullptr;
  std::uint64_t revision = 0;
  std::optional<corvanthel_doc::LayerId> layer;
  bool isolated = false, floating = false, job_runs = false;
  corvanthel_engine::channel_cmds::ChannelView channel_view;
  bool proof_colors = false, gamut_warning = false;
  std::optional<corvanthel_geom::Rect> clipboard;
  std::array<const void*, 9> shared{};
  // The interface state.
  Tool tool = starting_tool();
  bool transform = false, warp = false, mask_target = false;
  bool snap = false, rulers = false, grid = false, guides = false, lock_guides = false;
  bool timeline = false;
  Panels panels;
  view_cmds::ViewOptions view_options;
  std::string workspace;
  friend bool operator==(const ListState&, const ListState&) = default;
};

ListShape list_shape(const MenusView& view) {
  const corvanthel_engine::Session& e = view.docs.engine;
  ListShape in;
  in.owner = &view.docs;
  in.prefs_revision = e.prefs_revision;
  in.shortcuts = e.prefs.shortcuts.size();
  in.hidden = e.prefs.menus.hidden.size();
  in.colors = e.prefs.menus.colors.size();
  in.workspaces = e.prefs.workspaces.size();
  in.show_colors = e.prefs.interface.show_menu_colors;
  in.exporter = static_cast<bool>(view.services.exporter);
  in.recent = view.ui.ui_state.recent;
  in.plugins = corvanthel_plugins::registry::list();
  return in;
}

ListState list_state(const DocumentsView& view) {
  const corvanthel_engine::Session& e = view.docs.engine;
  const UiState& ui = view.ui.ui_state;
  ListState in;
  in.dispatches = e.dispatches;
  in.journal = e.journal.size();
  in.workspace_locked = e.prefs.workspace_locked;
  in.active = e.active;
  in.documents = e.documents.size();
  in.windows = ui.windows.size();
  if (const corvanthel_engine::DocState* d = e.active_doc()) {
    in.doc = d->doc.get();
    in.revision = d->revision;
    in.layer = d->active_layer();
    in.isolated = !d->isolated.empty();
    in.floating = d->floating != nullptr;
    in.job_runs = e.job_runs_on(d->doc->id);
    in.channel_view = d->channel_view;
    const auto proof = e.color.proof(d->doc->id);
    in.proof_colors = proof.proof_colors;
    in.gamut_warning = proof.gamut_warning;
  }
  if (e.clipboard) in.clipboard = e.clipboard->bounds;
  in.shared = {
      e.copied_fill.get(), e.copied_stroke.get(), e.copied_style.get(), e.default_type_styles.get(),
      e.fade.get(),        e.edit_presets.get(),  e.actions.get(),      e.preset_library.get(),
      e.brush.get()};
  in.tool = ui.tool;
  in.transform = ui.transform.has_value();
  in.warp = ui.transform && ui.transform->warp.has_value();
  in.mask_target = ui.mask_target;
  in.snap = ui.snap;
  in.rulers = ui.rulers;
  in.grid = ui.grid;
  in.guides = ui.guides;
  in.lock_guides = ui.lock_guides;
  in.timeline = ui.timeline_open;
  in.panels = ui.panels;
  in.view_options = ui.view_options;
  in.workspace = ui.workspace;
  return in;
}

// How an entry of the built list got its enabled and checked states, so that they can be asked
// again: the menu table's and the extra rows' entries ask both rules, the engine's commands the
// enabled rule alone (they are never checked), the plug-in entries theirs; the recent files and
// the separators are decided by the shape.
enum class Rule : std::uint8_t { Shape, Both, Enabled };

const std::unordered_set<std::string_view>& table_ids() {
  static const std::unordered_set<std::string_view> ids = [] {
    std::unordered_set<std::string_view> out;
    for (const MenuRow& row : MENU_TABLE)
      if (row.id != kSeparator) out.insert(row.id);
    for (const MenuRow& row : EXTRA_ITEMS) out.insert(row.id);
    return out;
  }();
  return ids;
}

Rule rule_of(const MenuItem& item) {
  if (item.is_separator()) return Rule::Shape;
  if (item.path.size() == 2 && item.path[0] == "File" && item.path[1] == "Open Recent")
    return Rule::Shape;
  if (table_ids().contains(item.id)) return Rule::Both;
  return Rule::Enabled;
}

// Whether every entry's enabled and checked states are still those it was built with.
bool states_hold(const MenusView& view, const std::vector<MenuItem>& items,
                 const std::vector<Rule>& rules) {
  for (std::size_t i = 0; i < items.size(); ++i) {
    const MenuItem& item = items[i];
    switch (rules[i]) {
      case Rule::Shape: break;
      case Rule::Both:
        // An extra row is live by being one, so liveness decides only for the table's entries.
        if (item.checked != checked(view, item.id) ||
            item.enabled != (is_live(item.id) && is_enabled(view, item.id)))
          return false;
        break;
      case Rule::Enabled:
        if (item.enabled != is_enabled(view, item.id)) return false;
        break;
    }
  }
  return true;
}

// The list kept for a context. A list made for the titles alone (the closed bar of a first frame)
// holds no entries and no state: the first call that asks for the states builds the whole list.
struct ListCache {
  ListShape shape;
  std::optional<ListState> state;  // none for the titles alone
  std::vector<Rule> rules;         // one per item
  std::shared_ptr<const VisibleMenus> menus;
};

}  // namespace

std::vector<MenuItem> menu_items(const MenusView& view) {
  Building b;
  b.items.reserve(MENU_TABLE.size() + EXTRA_ITEMS.size() + 16);
  for (const MenuRow& row : MENU_TABLE) {
    MenuItem item;
    item.id = std::string(row.id);
    item.label = std::string(row.label);
    item.path = path_of(row.path);
    // A row without a shortcut of its own shows the one its command has elsewhere (Undo's and
    // the clipboard keys' are in the engine's records).
    if (row.shortcut)
      item.shortcut = std::string(*row.shortcut);
    else if (!item.is_separator())
      item.shortcut = shortcuts::default_shortcut(row.id);
    if (!item.is_separator()) {
      item.enabled = is_live(row.id) && is_enabled(view, row.id);
      item.checked = checked(view, row.id);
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
    item.enabled = is_enabled(view, row.id);
    item.checked = checked(view, row.id);
    b.merge(std::move(item));
  }
  for (const corvanthel_engine::CommandSpec& spec : corvanthel_engine::command_specs()) {
    if (spec.menu.empty()) continue;
    MenuItem item;
    item.id = std::string(spec.id);
    item.label = std::string(spec.label);
    item.path = path_of(spec.menu);
    if (spec.shortcut) item.shortcut = std::string(*spec.shortcut);
    item.enabled = is_enabled(view, spec.id);
    b.merge(std::move(item));
  }
  std::vector<MenuItem> items = std::move(b.items);
  plugin_ui::insert_menu_items(view.docs.engine, items);
  insert_recent(items, view.ui.ui_state.recent);
  const auto help = std::find_if(items.begin(), items.end(), [](const MenuItem& i) {
    return i.id == "help.about" || i.id == "help.systemInfo";
  });
  if (help != items.end()) items.insert(help, separator({"Help"}));

  const auto& prefs = view.docs.engine.prefs;
  if (!prefs.shortcuts.empty()) {
    for (MenuItem& item : items) {
      const auto it = prefs.shortcuts.find(item.id);
      if (it == prefs.shortcuts.end()) continue;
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

void tidy_separators(std::vector<MenuItem>& items) {
  // Per menu, walking forward: the kind of the previous item of that menu; walking backward:
  // whether a later entry of that menu exists.
  std::vector<bool> remove(items.size(), false);
  std::unordered_map<std::string, bool> last_was_separator;  // menu key -> kind of prev item
  std::vector<std::string> keys;
  keys.reserve(items.size());
  for (const MenuItem& item : items) keys.push_back(menu_label_key(item.path, {}));
  for (std::size_t i = 0; i < items.size(); ++i) {
    const auto prev = last_was_separator.find(keys[i]);
    if (items[i].is_separator() && (prev == last_was_separator.end() || prev->second))
      remove[i] = true;
    last_was_separator[keys[i]] = items[i].is_separator();
  }
  std::unordered_set<std::string> entry_after;
  for (std::size_t i = items.size(); i-- > 0;) {
    if (!items[i].is_separator()) {
      entry_after.insert(keys[i]);
    } else if (!entry_after.contains(keys[i])) {
      remove[i] = true;
    }
  }
  std::size_t out = 0;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (remove[i]) continue;
    if (out != i) items[out] = std::move(items[i]);
    ++out;
  }
  items.resize(out);
}

std::vector<MenuItem> visible_menu_items(const MenusView& view) {
  std::vector<MenuItem> items = menu_items(view);
  const std::vector<std::string>& hidden = view.docs.engine.prefs.menus.hidden;
  if (hidden.empty()) return items;
  const std::unordered_set<std::string_view> hide(hidden.begin(), hidden.end());
  std::erase_if(items, [&](const MenuItem& i) { return hide.contains(i.id); });
  tidy_separators(items);
  return items;
}

std::vector<std::string_view> visible_top_menus(const DocumentsView& view) {
  const std::vector<std::string>& hidden = view.docs.engine.prefs.menus.hidden;
  const std::unordered_set<std::string_view> hide(hidden.begin(), hidden.end());
  std::unordered_set<std::string_view> shown;
  const auto consider = [&](std::string_view id, std::span<const std::string_view> path) {
    if (!path.empty() && !path[0].empty() && !hide.contains(id)) shown.insert(path[0]);
  };
  for (const MenuRow& row : MENU_TABLE) {
    if (row.id != kSeparator) consider(row.id, row.path);
  }
  for (const MenuRow& row : EXTRA_ITEMS) consider(row.id, row.path);
  for (const auto& spec : corvanthel_engine::command_specs()) consider(spec.id, spec.menu);
  std::vector<std::string_view> out;
  for (std::string_view name : TOP_MENUS) {
    if (shown.contains(name)) out.push_back(name);
  }
  return out;
}

std::shared_ptr<const VisibleMenus> cached_menus(const MenusView& view,
                                                 corvanthel_uikit::Context& ctx, bool states) {
  static const corvanthel_uikit::Id kCacheId = corvanthel_uikit::Id::from("zv-menu-list");
  ListShape shape = list_shape(view);
  const auto stored = ctx.data().get_temp<std::shared_ptr<const ListCache>>(kCacheId);
  if (!states && stored && *stored && (*stored)->shape == shape) return (*stored)->menus;
  static std::atomic<std::uint64_t> serials{0};
  if (!states) {
    // The titles need neither the entries nor their states; building them (every entry's rules,
    // the levels' texts) waits for the first menu that opens.
    auto titles = std::make_shared<VisibleMenus>();
    titles->serial = ++serials;
    titles->top = visible_top_menus(view);
    titles->by_top.resize(titles->top.size());
    auto cache = std::make_shared<const ListCache>(ListCache{std::move(shape), {}, {}, titles});
    ctx.data().insert_temp(kCacheId, std::shared_ptr<const ListCache>(std::move(cache)));
    return titles;
  }
  ListState state = list_state(view);
  if (stored && *stored && (*stored)->shape == shape && (*stored)->state) {
    const ListCache& kept = **stored;
    if (*kept.state == state) return kept.menus;
    if (states_hold(view, kept.menus->items, kept.rules)) {
      auto cache = std::make_shared<const ListCache>(
          ListCache{std::move(shape), std::move(state), kept.rules, kept.menus});
      auto menus = kept.menus;
      ctx.data().insert_temp(kCacheId, std::shared_ptr<const ListCache>(std::move(cache)));
      return menus;
    }
  }
  auto menus = std::make_shared<VisibleMenus>();
  menus->serial = ++serials;
  menus->items = visible_menu_items(view);
  menus->top = visible_top_menus(view);
  menus->by_top.resize(menus->top.size());
  for (const MenuItem& item : menus->items) {
    if (item.path.empty()) continue;
    const auto at = std::ranges::find(menus->top, item.path[0]);
    if (at != menus->top.end())
      menus->by_top[std::size_t(at - menus->top.begin())].push_back(&item);
  }
  menus->levels = menu_levels(*menus);
  std::vector<Rule> rules;
  rules.reserve(menus->items.size());
  for (const MenuItem& item : menus->items) rules.push_back(rule_of(item));
  auto cache = std::make_shared<const ListCache>(
      ListCache{std::move(shape), std::move(state), std::move(rules), menus});
  ctx.data().insert_temp(kCacheId, std::shared_ptr<const ListCache>(std::move(cache)));
  return menus;
}

std::uint64_t rules_revision(const DocumentsView& view, corvanthel_uikit::Context& ctx) {
  struct Seen {
    std::optional<ListState> state;
    std::uint64_t revision = 0;
  };
  static const corvanthel_uikit::Id kSeenId = corvanthel_uikit::Id::from("zv-rules-revision");
  Seen& seen = ctx.data().get_temp_mut_or_default<Seen>(kSeenId);
  ListState now = list_state(view);
  if (!seen.state || !(*seen.state == now)) {
    seen.state = std::move(now);
    ++seen.revision;
  }
  return seen.revision;
}

bool engine_enabled(const DocumentsView& view, corvanthel_uikit::Context& ctx,
                    std::string_view id) {
  struct Asked {
    std::uint64_t rules = 0;  // never a revision given
    bool enabled = false;
  };
  const std::uint64_t rules = rules_revision(view, ctx);
  Asked& asked = ctx.data().get_temp_mut_or_default<Asked>(
      corvanthel_uikit::Id::from("zv-engine-enabled").with(id));
  if (asked.rules != rules) {
    asked.enabled = !view.docs.engine.disabled_reason_with(id, corvanthel_base::json::Value());
    asked.rules = rules;
  }
  return asked.enabled;
}

}  // namespace corvanthel_ui::menus
