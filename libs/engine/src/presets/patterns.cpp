/*
 * Answers the pattern preset commands by joining two stores: the library, which holds the patterns
 * themselves, and the preset state's groups, which hold only pattern ids. `sync` brings the groups
 * back in line with the library, so handlers that list or edit groups run it before they read
 * them. Selecting and applying go through `pattern_key`, which turns the caller's text into one
 * pattern. Defining, renaming and deleting single patterns are passed on to other commands through
 * `call`, after which the groups are synced again.
 */
#include "corvanthel_engine/presets/patterns.hpp"

#include <algorithm>
#include <string_view>

#include <fmt/format.h>

#include "corvanthel_base/try.hpp"
#include "corvanthel_base/utf8.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/commands.hpp"
#include "corvanthel_engine/param_read.hpp"
#include "corvanthel_engine/session.hpp"
#include "edit/presets.hpp"
#include "paint/pattern_cmds.hpp"
#include "presets/frame.hpp"
#include "presets/kinds.hpp"

namespace corvanthel_engine::presets::patterns {

namespace {

using corvanthel_doc::Pattern;
using IdGroup = Group<std::string>;

constexpr std::span<const std::string_view> kNoPresetMenu{};
// These names are also handed to the parameter readers and to `bad` as the command an error
// belongs to. The error text in `pattern_key` spells out the list command's name by hand, so a
// change here has to be made there too.
constexpr std::string_view kList = "pattern.presets.list";
constexpr std::string_view kSelect = "pattern.presets.select";
constexpr std::string_view kApply = "pattern.presets.apply";
constexpr std::string_view kNew = "pattern.presets.new";
constexpr std::string_view kEdit = "pattern.presets.edit";
// Where library patterns that no group holds are filed.
constexpr std::string_view kLoose = "Patterns";

const std::vector<Pattern>& pattern_library_of(const Session& s) {
  return edit_menu_cmds::presets_of(s).patterns;
}

// Matches the exact id, never the display name, and gives null when the library has no such
// pattern. The pointer leads into the library's own vector, so use it before anything changes the
// library.
const Pattern* library_pattern(const Session& s, std::string_view id) {
  for (const Pattern& p : pattern_library_of(s))
    if (p.id == id) return &p;
  return nullptr;
}

// Picks the flag by its position: entry 1 of `kSelectPattern` is "applyToLayer", which defaults to
// true. Reordering that declaration would bind another parameter here.
const params::Field<detail::ApplyToLayer> kSelectPatternFields[] = {
    params::field<&detail::ApplyToLayer::apply_to_layer>(decls::kSelectPattern[1])};

// Only the group is read here; "name" and "rect" stay in the raw parameters, which `new_preset`
// forwards whole.
struct NewPatternArgs {
  std::optional<std::string> group;
};
const params::Field<NewPatternArgs> kNewPatternFields[] = {
    params::trimmed<&NewPatternArgs::group>(params::find(decls::kNewPattern, "group"))};

Result<json::Value> list(Session& s, const json::Value&, const RunCtx&) {
  sync(s);
  json::Array groups;
  for (const IdGroup& g : s.preset_state->pattern_groups) {
    json::Array items;
    for (const std::string& id : g.items)
      if (const Pattern* p = library_pattern(s, id))
        items.push_back(json::Object{{"height", std::uint64_t(p->height)},
                                     {"id", p->id},
                                     {"name", std::string(corvanthel_doc::display_name(p->name))},
                                     {"width", std::uint64_t(p->width)}});
    groups.push_back(json::Object{{"name", g.name}, {"patterns", std::move(items)}});
  }
  // `sync` prunes the groups but leaves the selected id alone, so the id is looked up again here
  // and "current" is filled only when the library still holds it.
  const auto& selected = s.preset_state->selected_pattern;
  json::Value current;
  if (selected && library_pattern(s, *selected)) current = *selected;
  return json::Object{{"current", std::move(current)}, {"groups", std::move(groups)}};
}

// Both levels are tested, the layer's content and then the kind of fill. `select` relies on this
// for its unchecked-looking `std::get` calls, which throw on any other alternative.
bool is_pattern_fill(const corvanthel_doc::Layer& layer) {
  const auto* fill = std::get_if<corvanthel_doc::Fill>(&layer.content.kind);
  return fill && std::holds_alternative<corvanthel_doc::Fill::Pattern>(fill->kind);
}

Result<json::Value> select(Session& s, const json::Value& params, const RunCtx& run) {
  CORVANTHEL_TRY_ASSIGN(const Pattern p, pattern_key(s, params, kSelect));
  CORVANTHEL_TRY_ASSIGN(const auto args,
                        params::read<detail::ApplyToLayer>(kSelect, params, kSelectPatternFields));
  // The pattern fill retargeted along, refused when locked before the selection changes.
  std::optional<corvanthel_doc::LayerId> target;
  if (args.apply_to_layer) {
    CORVANTHEL_TRY_ASSIGN(target, detail::selected_fill(s, is_pattern_fill));
  }
  s.preset_state->selected_pattern = p.id;
  s.preset_state->revision += 1;
  json::Object out{{"name", std::string(corvanthel_doc::display_name(p.name))}, {"pattern", p.id}};
  // Without a target layer the command ends here: the document is not edited and the answer
  // carries no "layer".
  if (!target) return out;
  const corvanthel_doc::LayerId id = *target;
  auto edited = s.edit(run, "Change Pattern Fill",
                       [&](corvanthel_doc::Document& doc,
                           std::optional<corvanthel_doc::LayerId>&) -> Result<json::Value> {
                         // The fill refers to its pattern by name and id, so the pattern is
                         // brought into the document before the fill points at it.
                         pattern_cmds::ensure_in_doc(doc, p);
                         auto& f = std::get<corvanthel_doc::Fill::Pattern>(
                             std::get<corvanthel_doc::Fill>(doc.layer_mut(id)->content.kind).kind);
                         // Only the name and id are replaced; whatever else the fill holds stays
                         // as it was.
                         f.name = p.name;
                         f.id = p.id;
                         return json::Value{};
                       });
  if (!edited) return std::unexpected(std::move(edited.error()));
  out.insert_or_assign("layer", id.value);
  return out;
}

// Forwards the caller's parameters with "pattern" replaced by the resolved id, so {"pattern":
// "Dots", "scale": 50} keeps its scale but reaches the layer command with the id of "Dots".
// Parameters that are not an object become one holding just the id. The selected pattern does not
// change.
Result<json::Value> apply(Session& s, const json::Value& params, const RunCtx&) {
  CORVANTHEL_TRY_ASSIGN(const Pattern p, pattern_key(s, params, kApply));
  json::Object q = params.is_object() ? params.as_object() : json::Object{};
  q.insert_or_assign("pattern", p.id);
  return call(s, "layer.newFillLayer.pattern", json::Value(std::move(q)));
}

Result<json::Value> new_preset(Session& s, const json::Value& params, const RunCtx&) {
  // Read before the pattern is defined, so that a malformed group is refused while nothing has
  // been created.
  CORVANTHEL_TRY_ASSIGN(const auto args,
                        params::read<NewPatternArgs>(kNew, params, kNewPatternFields));
  CORVANTHEL_TRY_ASSIGN(const json::Value defined, call(s, "edit.definePattern", params));
  const json::Value* made = defined.is_object() ? defined.find("pattern") : nullptr;
  const std::string id = made && made->is_string() ? made->as_string() : std::string();
  // Files the new pattern under "Patterns" if no group holds it yet, which is where it stays when
  // no group was asked for.
  sync(s);
  if (args.group) {
    auto& groups = s.preset_state->pattern_groups;
    // Taken out of every group before it is added to the requested one, so it ends up in one
    // place. With group "Textures", `sync` may just have put the id in "Patterns"; it is removed
    // there and appended to "Textures".
    for (IdGroup& g : groups) std::erase(g.items, id);
    groups[group_index(groups, std::optional<std::string_view>(*args.group))].items.push_back(id);
  }
  changed(s);
  return json::Object{{"pattern", id}};
}

// One action of the edit command; `sync` has run before it.
Result<json::Value> edit_action(Session& s, std::string_view action, const json::Value& params) {
  using detail::required;
  CORVANTHEL_TRY_ASSIGN(const detail::EditArgs args,
                        params::read<detail::EditArgs>(kEdit, params, detail::kEditFields));
  auto& groups = s.preset_state->pattern_groups;
  if (action == "deleteGroup") {
    CORVANTHEL_TRY_ASSIGN(const std::string g, required(args.group, decls::kEditGroup, kEdit));
    const auto it =
        std::find_if(groups.begin(), groups.end(), [&](const IdGroup& x) { return x.name == g; });
    if (it == groups.end()) return std::unexpected(bad(kEdit, fmt::format("no group \"{}\"", g)));
    // The ids are moved out first because erasing the group destroys its item list, and they are
    // still needed to filter the library and for the count.
    const std::vector<std::string> removed = std::move(it->items);
    groups.erase(it);
    // Deleting a group deletes its patterns as well. If only the group went, the `sync` that
    // follows in `edit` would find those patterns ungrouped and file them under "Patterns". The
    // lists are changed in a copy and written back whole.
    edit_menu_cmds::Presets lists = edit_menu_cmds::presets_of(s);
    std::erase_if(lists.patterns, [&](const Pattern& p) {
      return std::find(removed.begin(), removed.end(), p.id) != removed.end();
    });
    edit_menu_cmds::set_presets(s, std::move(lists));
    return json::Object{{"deleted", std::uint64_t(removed.size())}, {"group", g}};
  }
  // The name lives in the library and the groups hold ids, so a rename needs no change to the
  // groups.
  if (action == "rename") {
    CORVANTHEL_TRY_ASSIGN(const std::string p, required(args.preset, decls::kEditPreset, kEdit));
    CORVANTHEL_TRY_ASSIGN(const std::string n, required(args.name, decls::kEditName, kEdit));
    return call(s, "pattern.rename", json::Object{{"name", n}, {"pattern", p}});
  }
  if (action == "delete") {
    std::vector<std::string> names;
    if (const auto* several =
            args.presets ? std::get_if<std::vector<std::string_view>>(&*args.presets) : nullptr) {
      names.assign(several->begin(), several->end());
    } else {
      CORVANTHEL_TRY_ASSIGN(std::string name, required(args.preset, decls::kEditPreset, kEdit));
      names.push_back(std::move(name));
    }
    // The first failure ends the loop with its error; names earlier in the list have been deleted
    // by then. An empty list deletes nothing and reports 0.
    for (const std::string& name : names)
      CORVANTHEL_TRY(call(s, "pattern.delete", json::Object{{"pattern", name}}));
    return json::Object{{"deleted", std::uint64_t(names.size())}};
  }
  if (action == "move") {
    CORVANTHEL_TRY_ASSIGN(const std::string p, required(args.preset, decls::kEditPreset, kEdit));
    // Groups store ids while the caller may give a name, so "preset" is swapped for the resolved
    // id before the shared group editing looks for it.
    const auto found = pattern_cmds::resolve(s, p);
    if (!found) return std::unexpected(bad(kEdit, fmt::format("no pattern \"{}\"", p)));
    json::Object q = params.as_object();
    q.insert_or_assign("preset", found->id);
    return edit_groups(groups, kEdit, action, json::Value(std::move(q)));
  }
  // The remaining actions, such as "newGroup" and "renameGroup", concern the groups themselves and
  // need no pattern resolved.
  return edit_groups(groups, kEdit, action, params);
}

Result<json::Value> edit(Session& s, const json::Value& params, const RunCtx&) {
  sync(s);
  CORVANTHEL_TRY_ASSIGN(const auto args,
                        params::read<detail::EditAction>(kEdit, params, detail::kEditActionFields));
  CORVANTHEL_TRY_ASSIGN(const std::string action,
                        detail::required(args.action, decls::kEditAction, kEdit));
  auto done = edit_action(s, action, params);
  if (!done) return done;
  // Renaming and deleting work on the library alone, so this second pass is what drops the deleted
  // ids from the groups.
  sync(s);
  changed(s);
  return done;
}

}  // namespace

// Translates the listed names into the ids that groups store, keeping the listed order. A name
// with no drawn pattern is skipped, and its group is still returned.
std::vector<Group<std::string>> builtin_groups() {
  struct Listed {
    std::string_view group;
    std::vector<std::string_view> names;
  };
  const Listed listed[] = {
      {"Geometric", {"Checkerboard", "Diagonal Lines", "Dots", "Grid"}},
      {"Textures", {"Bricks", "Weave", "Paper Noise"}},
  };
  // Drawn once: the built-in patterns' ids never change.
  static const std::vector<Pattern> drawn = pattern_cmds::builtin();
  std::vector<IdGroup> out;
  for (const Listed& l : listed) {
    IdGroup g{std::string(l.group), {}};
    for (std::string_view name : l.names) {
      const auto p = std::find_if(drawn.begin(), drawn.end(),
                                  [&](const Pattern& x) { return x.name == name; });
      if (p != drawn.end()) g.items.push_back(p->id);
    }
    out.push_back(std::move(g));
  }
  return out;
}

// Afterwards each id in a group exists in the library, and each library pattern is in at least one
// group. With library a, b, c and one group holding b and x, x is dropped and a and c are appended
// to "Patterns" in library order. Groups left empty are kept, and an id held by two groups stays
// in both. It does not call `changed`; that is left to the callers.
void sync(Session& session) {
  const std::vector<Pattern>& library = pattern_library_of(session);
  const auto in_library = [&](const std::string& id) {
    return std::any_of(library.begin(), library.end(),
                       [&](const Pattern& p) { return p.id == id; });
  };
  auto& groups = session.preset_state->pattern_groups;
  for (IdGroup& g : groups)
    std::erase_if(g.items, [&](const std::string& id) { return !in_library(id); });
  std::vector<std::string> missing;
  for (const Pattern& p : library) {
    const bool held = std::any_of(groups.begin(), groups.end(), [&](const IdGroup& g) {
      return std::find(g.items.begin(), g.items.end(), p.id) != g.items.end();
    });
    if (!held) missing.push_back(p.id);
  }
  // Returning here means the "Patterns" group is looked up only when there is something to file in
  // it.
  if (missing.empty()) return;
  auto& loose = groups[group_index(groups, std::optional<std::string_view>(kLoose))].items;
  loose.insert(loose.end(), missing.begin(), missing.end());
}

// A missing or non-string "pattern" counts as empty text, and the outcome is then up to `resolve`.
// The pattern is returned by value, so callers can keep it while they change the library or the
// document.
Result<Pattern> pattern_key(const Session& session, const json::Value& params,
                            std::string_view command) {
  const json::Value* v = params::value_of(params, decls::kPatternKey);
  const std::string_view text = v && v->is_string()
                                    ? corvanthel_base::trim_unicode_whitespace(v->as_string())
                                    : std::string_view();
  if (auto found = pattern_cmds::resolve(session, text)) return std::move(*found);
  return std::unexpected(
      bad(command, fmt::format("no pattern \"{}\" (see pattern.presets.list)", text)));
}

std::vector<CommandSpec> specs() {
  using brush_cmds::always;
  using color_cmds::has_doc;
  using namespace decls;
  // Applying and defining need an open document; listing, selecting and editing groups do not.
  // Rows marked `kDeclared` also pass the declarations of their parameters, while the list command
  // takes none and writes its usage out.
  return {
      {kList, "Pattern Presets", kNoPresetMenu,
       "{} → {groups:[{name,patterns:[{id,name,width,height}]}],current}", always, list,
       std::nullopt, false},
      {kSelect, "Select Pattern", kNoPresetMenu, kDeclared, always, select, std::nullopt, true,
       kSelectPattern, kSelectPatternNote},
      {kApply, "New Pattern Fill Layer from Preset", kNoPresetMenu, kDeclared, has_doc, apply,
       std::nullopt, true, kApplyPattern, "→ {layer}"},
      {kNew, "New Pattern Preset", kNoPresetMenu, kDeclared, has_doc, new_preset, std::nullopt,
       true, kNewPattern, kNewPatternNote},
      {kEdit, "Edit Pattern Presets", kNoPresetMenu, kDeclared, always, edit, std::nullopt, true,
       kEditGroups},
  };
}

}  // namespace corvanthel_engine::presets::patterns
