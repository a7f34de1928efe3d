// The preference commands: reading, setting and resetting preferences by dotted path, the
// eighteen section commands, and the keyboard shortcut, menu and tool bar editors.
#include "prefs/prefs_cmds.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <map>

#include "core/typed_run.hpp"
#include "corvanthel_base/json_mapping.hpp"
#include "corvanthel_engine/param_read.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_engine/shortcuts.hpp"

namespace corvanthel_engine::prefs {

namespace {

constexpr std::string_view kEdit[] = {"Edit"};
constexpr std::string_view kEditPreferences[] = {"Edit", "Preferences"};
// The three "prefs." commands carry this empty path in specs(), where the section commands carry
// kEditPreferences and the editors carry kEdit.
constexpr std::span<const std::string_view> kNone{};

constexpr params::Decl kGetPath =
    params::typed("path", R"("section.key")")
        .opt()
        .otherwise("everything")
        .noted(R"((e.g. "performance.historyStates", "colorSettings.workingRgb"))");
constexpr params::Decl kGetParams[] = {kGetPath};
constexpr params::Decl kSetPath = params::typed("path", R"("section.key")");
constexpr params::Decl kSetValue = params::json("value");
// Holds the single-path form alone. kSetFields also reads "values", and specs() adds the grammar
// of that second form as extra text, so a change to kSetValues shows in both places.
constexpr params::Decl kSetParams[] = {kSetPath, kSetValue};
// The other form of "prefs.set": several paths at once.
constexpr params::Decl kSetValues[] = {params::typed("values", R"({"section.key":json,…})")};
// "section" is another name of "path".
constexpr std::string_view kResetSection[] = {"section"};
constexpr params::Decl kResetPath = params::typed("path", R"("section|section.key")")
                                        .also_quietly(kResetSection)
                                        .opt()
                                        .otherwise("everything");
constexpr params::Decl kResetParams[] = {kResetPath};
constexpr params::Decl kShortcutSet =
    params::typed(
        "set",
        R"({"<command id>|tools.temporary.hand|zoomIn|zoomOut":"Cmd+Shift+X"|""(remove)|null(default)})")
        .opt();
constexpr params::Decl kShortcutReset = params::typed("reset", R"(true|["<id>",…])").opt();
// On by default: a call that sets a shortcut takes it away from the other entries that use it,
// unless the caller passes false.
constexpr params::Decl kRemoveConflicts = params::flag("removeConflicts", true);
constexpr params::Decl kShortcutFilter = params::typed("filter", "str").opt();
constexpr params::Decl kListAll = params::flag("list", false);
constexpr params::Decl kShortcutParams[] = {kShortcutSet, kShortcutReset, kRemoveConflicts,
                                            kShortcutFilter, kListAll};
// Unknown ids are refused unless "allowUnknown", which the grammar does not list, is true.
constexpr params::Decl kAllowUnknown = params::flag("allowUnknown", false);
// Shared by kMenuParams and kToolbarParams, so a change here reaches both editors.
constexpr params::Decl kReset = params::flag("reset", false).wrong_is_false();
constexpr params::Decl kMenuHide = params::typed("hide", R"(["<id>",…])").opt();
constexpr params::Decl kMenuShow = params::typed("show", R"(["<id>",…])").opt();
constexpr params::Decl kMenuColor =
    params::typed("color", R"({"<id>":"red|orange|yellow|green|blue|violet|gray|none"})").opt();
constexpr params::Decl kMenuParams[] = {kMenuHide, kMenuShow, kMenuColor, kReset};
constexpr params::Decl kToolbarHidden = params::typed("hidden", R"(["<tool>",…])").opt();
constexpr params::Decl kToolbarOrder = params::typed("order", R"(["<tool>",…])").opt();
constexpr params::Decl kToolbarParams[] = {kToolbarHidden, kToolbarOrder, kReset};

struct GetArgs {
  std::optional<std::string_view> path;
};
// A field table ties each member of an argument struct to the declaration it is read from.
// params::typed_run takes the table and the run function together, so a new parameter needs a
// declaration, a member and a row here.
const params::Field<GetArgs> kGetFields[] = {params::field<&GetArgs::path>(kGetPath)};

// One path and its value, or several paths under "values" (an object; anything else none).
struct SetArgs {
  // The path is a view and the two values are pointers, so this struct owns none of its data.
  // prefs_set copies what it needs into its own list before it changes the session.
  std::optional<std::string_view> path;
  const json::Value* value = nullptr;
  const json::Value* values = nullptr;
};
const params::Field<SetArgs> kSetFields[] = {
    params::field<&SetArgs::path>(kSetPath),
    params::field<&SetArgs::value>(kSetValue),
    params::field<&SetArgs::values>(kSetValues[0]),
};

// The section or path to reset; everything for a value that is no text.
struct ResetArgs {
  std::optional<std::string> path;
};
const params::Field<ResetArgs> kResetFields[] = {params::field<&ResetArgs::path>(kResetPath)};

// The menu items to hide and show (the texts of a list), their colours (an object of words) and
// whether the menus start again from the defaults.
struct MenuArgs {
  std::optional<std::vector<std::string>> hide;
  std::optional<std::vector<std::string>> show;
  const json::Value* color = nullptr;
  bool reset = false;
};
const params::Field<MenuArgs> kMenuFields[] = {
    params::field<&MenuArgs::hide>(kMenuHide),
    params::field<&MenuArgs::show>(kMenuShow),
    params::field<&MenuArgs::color>(kMenuColor),
    params::field<&MenuArgs::reset>(kReset),
};

// The tools hidden and their order, each replaced only when given as a list.
struct ToolbarArgs {
  // Absent and empty differ here: with no "hidden" the present list stays, while "hidden": []
  // empties it and so hides no tool.
  std::optional<std::vector<std::string>> hidden;
  std::optional<std::vector<std::string>> order;
  bool reset = false;
};
const params::Field<ToolbarArgs> kToolbarFields[] = {
    params::field<&ToolbarArgs::hidden>(kToolbarHidden),
    params::field<&ToolbarArgs::order>(kToolbarOrder),
    params::field<&ToolbarArgs::reset>(kReset),
};

// `set` and `reset` stay raw JSON because their shape decides what happens: `set` counts only as
// an object, `reset` as a list of ids or as true. Other shapes are passed over without an error.
struct ShortcutArgs {
  const json::Value* set = nullptr;
  const json::Value* reset = nullptr;
  bool remove_conflicts = true;
  std::optional<std::string> filter;
  bool list_all = false;
  bool allow_unknown = false;
};
const params::Field<ShortcutArgs> kShortcutFields[] = {
    params::field<&ShortcutArgs::set>(kShortcutSet),
    params::field<&ShortcutArgs::reset>(kShortcutReset),
    params::field<&ShortcutArgs::remove_conflicts>(kRemoveConflicts),
    params::field<&ShortcutArgs::filter>(kShortcutFilter),
    params::field<&ShortcutArgs::list_all>(kListAll),
    params::field<&ShortcutArgs::allow_unknown>(kAllowUnknown),
};

// The words that menus() accepts. "none" is valid input but is never stored, as it removes the
// entry. The grammar of kMenuColor and the error text in menus() spell out the same words, so the
// three must change together.
constexpr std::string_view kMenuColors[] = {"none", "red", "orange", "yellow", "green", "blue", "violet", "gray"};

EngineError invalid(std::string_view id, std::string message) {
  return EngineError::invalid_params(std::string(id), std::move(message));
}

// Changes the letters A to Z and nothing else, whatever the locale: 'Q' is 81, and 81 - 65 + 97
// gives 113, 'q'. The bytes of a multi-byte UTF-8 character lie outside that range and pass
// through unchanged.
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// The value at `path` in the session's view, as "prefs.get" answers it.
Result<json::Value> lookup(const Session& session, std::string_view path) {
  // `found` points into this local tree, so the view must stay alive until the value has been
  // copied into the result.
  const json::Value view = session.prefs_view();
  const json::Value* found = get_path(view, path);
  if (!found) return std::unexpected(invalid("prefs.get", fmt::format("unknown preference `{}`", path)));
  return *found;
}

Result<json::Value> prefs_get(Session& session, const GetArgs& args, const RunCtx&) {
  return lookup(session, args.path.value_or(""));
}

// Works in three steps: gather the assignments, apply them with a way back, then answer from the
// state that results. Errors in the first step leave the session untouched.
Result<json::Value> prefs_set(Session& session, const SetArgs& args, const RunCtx&) {
  constexpr std::string_view id = "prefs.set";
  // Keeps the order of application: the single path first, then the entries of "values". A path
  // given in both forms is set twice, and the one from "values" comes last.
  std::vector<std::pair<std::string, json::Value>> assignments;
  if (args.path) {
    if (!args.value) return std::unexpected(invalid(id, "missing `value`"));
    assignments.emplace_back(*args.path, *args.value);
  }
  if (args.values && args.values->is_object())
    for (const auto& [path, value] : args.values->as_object())
      assignments.emplace_back(path, value);
  // Also reached when "values" is an empty object or no object at all and no path was given.
  if (assignments.empty())
    return std::unexpected(invalid(id, "give `path` and `value`, or `values: {path: value, \u2026}`"));

  // Both copies are needed because a path may lead to the preferences or to the colour settings,
  // which the session keeps apart. They must be taken before the first assignment.
  const Preferences kept = session.prefs;
  const ColorSettings kept_colors = session.color.settings;
  for (auto& [path, value] : assignments) {
    if (auto done = session.set_pref(path, value); !done) {
      // Undoes the assignments that went through before the failure. If the second of three is
      // refused, the first is taken back and the third is never tried. The revision goes up
      // instead of back, so the restored state gets a number of its own.
      session.prefs = kept;
      session.color.settings = kept_colors;
      ++session.prefs_revision;
      return std::unexpected(invalid(id, to_string(done.error())));
    }
  }
  // Runs once, after the last assignment has been accepted, so a half-finished set of values is
  // not applied from here.
  session.apply_prefs();
  const json::Value view = session.prefs_view();
  json::Object answer;
  // The answer is read back from the view and does not echo the input, so the caller sees what the
  // session now holds. A path the view does not know answers null, and a path given twice has one
  // entry.
  for (const auto& [path, value] : assignments) {
    const json::Value* found = get_path(view, path);
    answer.insert_or_assign(path, found ? *found : json::Value());
  }
  return json::Value(std::move(answer));
}

// Picks one of four cases: everything, all colour settings, one colour setting, or a section or
// key of the preferences. Colour settings need cases of their own because they live outside
// session.prefs. The answer is the value now found at the path.
Result<json::Value> prefs_reset(Session& session, const ResetArgs& args, const RunCtx&) {
  constexpr std::string_view id = "prefs.reset";
  constexpr std::string_view kColors = "colorSettings";
  const std::string path = args.path.value_or("");
  if (!args.path) {
    session.color.settings = ColorSettings{};
    // Replaces the whole record, so shortcuts, menus, workspaces and the recent files go back to
    // their defaults along with the sections.
    session.prefs = Preferences{};
  } else if (path == kColors) {
    session.color.settings = ColorSettings{};
  } else if (path.starts_with("colorSettings.")) {
    // The default comes from the JSON form of a fresh ColorSettings. For
    // "colorSettings.workingRgb" the prefix has 13 letters and a dot, so substr(14) leaves
    // "workingRgb" to look up there.
    const json::Value defaults = color_settings_json(ColorSettings{});
    const json::Value* initial = get_path(defaults, std::string_view(path).substr(kColors.size() + 1));
    if (!initial) return std::unexpected(invalid(id, fmt::format("unknown preference `{}`", path)));
    // Takes the full path, not the shortened one, and goes through the same setter as "prefs.set".
    if (auto done = session.set_pref(path, *initial); !done)
      return std::unexpected(invalid(id, to_string(done.error())));
  } else {
    // The reset is tried on a copy, which replaces the session's record only on success, so an
    // unknown path leaves the preferences as they were.
    Preferences copy = session.prefs;
    if (auto done = copy.reset(path); !done)
      return std::unexpected(invalid(id, to_string(done.error())));
    session.prefs = std::move(copy);
    ++session.prefs_revision;
    session.apply_prefs();
  }
  ++session.prefs_revision;
  session.apply_prefs();
  return lookup(session, path);
}

// The section `key` of the preferences with its title.
json::Value preferences_section(const Session& session, std::string_view key) {
  std::string_view title = "General";
  for (const Section& s : SECTIONS)
    if (s.key == key) title = s.title;
  // Must be a named local: `found` points into it and is read in the return statement. A key that
  // the record lacks gives a null value.
  const json::Value form = session.prefs.to_json();
  const json::Value* found = get_path(form, key);
  return json::Value(json::Object{{"section", json::Value(key)},
                                  {"title", json::Value(title)},
                                  {"value", found ? *found : json::Value()}});
}

template <std::size_t I>
Result<json::Value> section_command(Session& session, const json::Value&, const RunCtx&) {
  return preferences_section(session, SECTIONS[I].key);
}

// Each menu id to hide is looked up in the hidden list, and the list once more for each id to
// show: the work grows with the ids given times the list they make.
double menus_work(const Session& session, const json::Value& params) {
  const double given = commands::list_length(params, kMenuHide) +
                       commands::list_length(params, kMenuShow);
  // With 10 ids to hide, 10 to show and 143 hidden items this gives 20 * (20 + 143 + 1) = 3280.
  // The cost grows with the square of the ids given: from the same 143 items, about 63,000 ids
  // reach the budget below. Working in double keeps large products from overflowing an integer.
  return given * (given + static_cast<double>(session.prefs.menus.hidden.size()) + 1.0);
}

// Lists whose handling passes this hold the interface for seconds; hiding every menu item there
// is stays far below it.
constexpr WorkBudget kMenusWork{menus_work, 4'000'000'000.0, "menu id comparisons"};

// All checks come before the first change, so a refused colour leaves the session and its revision
// untouched. After the checks the order is reset, hide, show, colours.
Result<json::Value> menus(Session& session, const MenuArgs& args, const RunCtx&) {
  const json::Value* colors = args.color;
  if (colors && colors->is_object()) {
    for (const auto& [menu_id, value] : colors->as_object()) {
      // A value that is no text is not refused. Further down it counts as "none" and removes the
      // colour of that menu item.
      if (!value.is_string()) continue;
      if (std::find(std::begin(kMenuColors), std::end(kMenuColors), value.as_string()) == std::end(kMenuColors))
        return std::unexpected(invalid(
            "edit.menus",
            fmt::format("unknown colour `{}` (none|red|orange|yellow|green|blue|violet|gray)", value.as_string())));
    }
  }
  const std::vector<std::string> hide = args.hide.value_or(std::vector<std::string>{});
  const std::vector<std::string> show = args.show.value_or(std::vector<std::string>{});
  ++session.prefs_revision;
  MenuCustomization& m = session.prefs.menus;
  // Comes before the lists so that they act on the defaults. A fresh MenuCustomization is not
  // empty: it hides the built-in list of items.
  if (args.reset) m = MenuCustomization{};
  // Skips ids that are already hidden, including one named twice in this call, so hiding adds no
  // duplicates.
  for (const std::string& item : hide)
    if (std::find(m.hidden.begin(), m.hidden.end(), item) == m.hidden.end()) m.hidden.push_back(item);
  // Showing comes after hiding, so an id named in both lists ends up visible.
  std::erase_if(m.hidden, [&](const std::string& item) { return std::find(show.begin(), show.end(), item) != show.end(); });
  if (colors && colors->is_object()) {
    for (const auto& [menu_id, value] : colors->as_object()) {
      // A colour word is stored, replacing an earlier one. "none" or a value that is no text drops
      // the entry, and nothing happens if there was none.
      if (value.is_string() && value.as_string() != "none") {
        m.colors.insert_or_assign(menu_id, value.as_string());
      } else if (auto it = m.colors.find(menu_id); it != m.colors.end()) {
        m.colors.erase(it);
      }
    }
  }
  session.apply_prefs();
  // The tree is a temporary that ends with this statement, so the section has to be returned as a
  // copy. The lookup relies on the "menus" key in the mapping of Preferences.
  return *session.prefs.to_json().find("menus");
}

Result<json::Value> toolbar(Session& session, const ToolbarArgs& args, const RunCtx&) {
  ++session.prefs_revision;
  ToolbarCustomization& t = session.prefs.toolbar;
  // The reset goes first, so "reset" together with "order" gives the default hidden tools with the
  // new order.
  if (args.reset) t = ToolbarCustomization{};
  if (args.hidden) t.hidden = *args.hidden;
  if (args.order) t.order = *args.order;
  session.apply_prefs();
  return *session.prefs.to_json().find("toolbar");
}

// Handles `reset`, then `set`, then builds the report from the result. A call without arguments
// changes nothing and only reports. Because of this order, a call can clear all overrides and set
// new ones at once.
Result<json::Value> shortcuts_run(Session& session, const ShortcutArgs& args, const RunCtx&) {
  constexpr std::string_view id = "edit.keyboardShortcuts";
  const std::vector<shortcuts::BindableItem> items = shortcuts::bindable_items();

  if (const json::Value* reset = args.reset) {
    // A list removes the overrides it names. Entries that are no text, and ids without an
    // override, are passed over.
    if (reset->is_array()) {
      ++session.prefs_revision;
      for (const json::Value& e : reset->as_array())
        if (e.is_string())
          if (auto it = session.prefs.shortcuts.find(e.as_string()); it != session.prefs.shortcuts.end())
            session.prefs.shortcuts.erase(it);
      session.apply_prefs();
    } else if (reset->is_bool() && reset->as_bool()) {
      // Only a literal true clears everything; "reset": false leaves the overrides alone.
      ++session.prefs_revision;
      session.prefs.shortcuts.clear();
      session.apply_prefs();
    }
  }

  if (const json::Value* set = args.set; set && set->is_object()) {
    // The new bindings and the removal of conflicts are worked out on a copy. An unknown id or a
    // refused value therefore leaves the preferences as they stood before this block.
    Preferences copy = session.prefs;
    const bool allow_unknown = args.allow_unknown;
    for (const auto& [item_id, value] : set->as_object()) {
      const bool known = std::any_of(items.begin(), items.end(), [&](const auto& item) { return item.id == item_id; });
      if (!known && !allow_unknown) return std::unexpected(invalid(id, fmt::format("unknown command `{}`", item_id)));
      // The id is placed under the "shortcuts" section, so "edit.menus" is set as
      // "shortcuts.edit.menus". Preferences::set decides whether the value is accepted.
      if (auto done = copy.set(fmt::format("shortcuts.{}", item_id), value); !done)
        return std::unexpected(invalid(id, to_string(done.error())));
    }
    // Runs after all entries are set, so it compares against the final bindings of this call and
    // not against ones about to be replaced.
    if (args.remove_conflicts) {
      for (const auto& [item_id, value] : set->as_object()) {
        // A null asks for the default and brings no text to compare, so it takes no shortcut away
        // from other entries.
        if (!value.is_string()) continue;
        const auto wanted = normalize_shortcut(value.as_string());
        if (!wanted) continue;
        for (const shortcuts::BindableItem& item : items) {
          // Entries named in this call keep what they were given. If two of them ask for the same
          // shortcut, both hold it and the report lists them as a conflict.
          if (set->as_object().contains(item.id)) continue;
          const auto effective = copy.shortcut(item.id, item.shortcut);
          // Stores an empty text instead of erasing the override: without an override the item's
          // default would apply again, and that default may be the very shortcut being freed.
          if (effective && normalize_shortcut(*effective) == wanted) copy.shortcuts.insert_or_assign(std::string(item.id), "");
        }
      }
    }
    session.prefs = std::move(copy);
    ++session.prefs_revision;
    session.apply_prefs();
  }

  std::optional<std::string> filter;
  if (args.filter) filter = ascii_lower(*args.filter);
  json::Array listed;
  for (json::Value& row : shortcuts::listing(session.prefs.shortcuts, filter, args.list_all))
    listed.push_back(std::move(row));

  // Grouping by the normal form brings different spellings of one shortcut together. The map is
  // ordered, so conflicts are reported in a stable order.
  std::map<std::string, json::Array> groups;
  for (const shortcuts::BindableItem& item : items) {
    // The override if there is one, otherwise the item's default, so the report also finds a clash
    // between two defaults.
    const auto effective = session.prefs.shortcut(item.id, item.shortcut);
    if (!effective) continue;
    if (auto normal = normalize_shortcut(*effective)) groups[*normal].emplace_back(item.id);
  }
  json::Array conflicts;
  for (auto& [normal, ids] : groups)
    if (ids.size() >= 2)
      conflicts.emplace_back(json::Object{{"shortcut", json::Value(normal)}, {"commands", json::Value(std::move(ids))}});
  // Lists what is stored, including the empty texts that mark a removed shortcut.
  json::Object overrides;
  for (const auto& [item_id, text] : session.prefs.shortcuts) overrides.insert_or_assign(item_id, json::Value(text));
  return json::Value(json::Object{{"commands", json::Value(std::move(listed))},
                                  {"conflicts", json::Value(std::move(conflicts))},
                                  {"overrides", json::Value(std::move(overrides))}});
}

}  // namespace

// Stands outside the unnamed namespace because the header declares it extern for use elsewhere.
// specs() puts the same object into the command's record.
const RunFn keyboard_shortcuts = params::typed_run<kShortcutFields, shortcuts_run>;

namespace {

template <std::size_t... I>
void append_sections(std::vector<CommandSpec>& specs, std::index_sequence<I...>) {
  // kIds, kLabels and SECTIONS are matched by position alone, so a section must sit at the same
  // index in all three. An array with too few texts still compiles and ends in empty ones, so a
  // forgotten entry gives no error here.
  static constexpr std::array<std::string_view, 18> kIds = {
      "edit.preferences.general",          "edit.preferences.interface",
      "edit.preferences.workspace",        "edit.preferences.tools",
      "edit.preferences.historyLog",       "edit.preferences.fileHandling",
      "edit.preferences.export",           "edit.preferences.performance",
      "edit.preferences.scratchDisks",     "edit.preferences.cursors",
      "edit.preferences.transparencyAndGamut", "edit.preferences.unitsAndRulers",
      "edit.preferences.guidesGridAndSlices", "edit.preferences.plugIns",
      "edit.preferences.type",             "edit.preferences.enhancedControls",
      "edit.preferences.rawDefaults",      "edit.preferences.integrations",
  };
  static constexpr std::array<std::string_view, 18> kLabels = {
      "General\u2026",       "Interface\u2026",         "Workspace\u2026",         "Tools\u2026",
      "History Log\u2026",   "File Handling\u2026",     "Export\u2026",            "Performance\u2026",
      "Scratch Disks\u2026", "Cursors\u2026",           "Transparency & Gamut\u2026", "Units & Rulers\u2026",
      "Guides, Grid & Slices\u2026", "Plug-ins\u2026",  "Type\u2026",              "Enhanced Controls\u2026",
      "Camera Raw\u2026",    "Integrations\u2026",
  };
  (specs.push_back({kIds[I], kLabels[I], kEditPreferences, "{}", brush_cmds::always, &section_command<I>,
                    std::nullopt, false}),
   ...);
}

}  // namespace

std::vector<CommandSpec> specs() {
  std::vector<CommandSpec> out = {
      {"prefs.get", "Get Preferences", kNone, kDeclared, brush_cmds::always,
       params::typed_run<kGetFields, prefs_get>, std::nullopt, false, kGetParams},
      {"prefs.set", "Set Preferences", kNone, kDeclared, brush_cmds::always,
       params::typed_run<kSetFields, prefs_set>, std::nullopt, false, kSetParams,
       params::kept("or " + params::grammar(kSetValues, "(validated; all or nothing)"))},
      {"prefs.reset", "Reset Preferences", kNone, kDeclared, brush_cmds::always,
       params::typed_run<kResetFields, prefs_reset>, std::nullopt, false, kResetParams},
  };
  // The count must equal the size of kIds and kLabels. The fold in append_sections adds the
  // sections in index order.
  append_sections(out, std::make_index_sequence<18>{});
  const CommandSpec editors[] = {
      {"edit.keyboardShortcuts", "Keyboard Shortcuts\u2026", kEdit, kDeclared, brush_cmds::always,
       keyboard_shortcuts, "Cmd+Alt+Shift+K", true, kShortcutParams},
      {"edit.menus", "Menus\u2026", kEdit, kDeclared, brush_cmds::always,
       params::typed_run<kMenuFields, menus>, "Cmd+Alt+Shift+M", true, kMenuParams, {},
       &kMenusWork},
      {"edit.toolbar", "Toolbar\u2026", kEdit, kDeclared, brush_cmds::always,
       params::typed_run<kToolbarFields, toolbar>, std::nullopt, true, kToolbarParams},
  };
  out.insert(out.end(), std::begin(editors), std::end(editors));
  return out;
}

}  // namespace corvanthel_engine::prefs
