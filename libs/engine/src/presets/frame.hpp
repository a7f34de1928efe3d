// What every preset kind's commands share: the check of a required text, the invalid-parameters
// error of a command, running another command without a second dispatch, and the editing of a
// kind's groups (renaming, deleting and moving presets; making, renaming and deleting groups).
#pragma once

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "corvanthel_base/json.hpp"
#include "corvanthel_base/utf8.hpp"
#include "corvanthel_engine/error.hpp"
#include "corvanthel_engine/param_read.hpp"
#include "corvanthel_engine/presets/state.hpp"
#include "presets/kinds.hpp"

namespace corvanthel_engine {

class Session;

namespace presets {

namespace json = corvanthel_base::json;

// The invalid-parameters error of `command` with `message`.
[[nodiscard]] EngineError bad(std::string_view command, std::string message);
[[nodiscard]] EngineError bad(std::string_view command, std::string_view message);
[[nodiscard]] inline EngineError bad(std::string_view command, const char* message) {
  return bad(command, std::string_view(message));
}

// Notes a change of the preset state that the preferences file keeps: the state's counter and the
// session's.
void changed(Session& session);

// Runs command `id` with `params` on `session`: only its enabled rule and its run function, as
// the command that calls it has been dispatched already.
[[nodiscard]] Result<json::Value> call(Session& session, std::string_view id,
                                       const json::Value& params);

namespace detail {

// `base`, or `base` followed by a space and the first number 1, 2, … that no name in `taken`
// bears.
[[nodiscard]] std::string unused_name(std::string_view base,
                                      const std::vector<std::string_view>& taken);

inline void set_name(std::string& item, std::string name) { item = std::move(name); }
template <typename T>
void set_name(T& item, std::string name) {
  item.name = std::move(name);
}

}  // namespace detail

// The groups after a kind's reset: `library` in place of `groups`, or after them when `append`,
// each of its groups whose name an earlier group bears numbered from 1 ("Basics 1").
template <typename T>
void reset_groups(std::vector<Group<T>>& groups, std::vector<Group<T>> library, bool append) {
  if (!append) {
    groups = std::move(library);
    return;
  }
  std::vector<std::string_view> taken;
  for (const auto& g : groups) taken.push_back(g.name);
  for (auto& g : library) g.name = detail::unused_name(g.name, taken);
  // The names are settled before any group moves, as `taken` views the groups' names.
  for (auto& g : library) groups.push_back(std::move(g));
}

// One action of a kind's edit command on its groups, changed in place; the action's result or
// the invalid-parameters error of `command`. A failing delete of several names keeps the
// deletions before the name that failed; every other failure changes nothing.
namespace detail {

// What a kind's edit command reads; which keys an action requires it checks itself, in its own
// order. The texts are trimmed, a blank one counting as absent.
struct EditArgs {
  std::optional<std::string> group;
  std::optional<std::string> preset;
  // "preset" as given: several names for a delete.
  std::optional<params::TextOrTexts> presets;
  std::optional<std::string> name;
  std::optional<std::string> to;
  std::optional<std::uint64_t> index;
};
inline constexpr params::Field<EditArgs> kEditFields[] = {
    params::trimmed<&EditArgs::group>(decls::kEditGroup),
    params::trimmed<&EditArgs::preset>(decls::kEditPreset),
    params::field<&EditArgs::presets>(decls::kEditPreset),
    params::trimmed<&EditArgs::name>(decls::kEditName),
    params::trimmed<&EditArgs::to>(decls::kEditTo),
    params::field<&EditArgs::index>(decls::kEditIndex),
};

// The action a kind's edit command reads before the rest of its keys, trimmed.
struct EditAction {
  std::optional<std::string> action;
};
inline constexpr params::Field<EditAction> kEditActionFields[] = {
    params::trimmed<&EditAction::action>(decls::kEditAction)};

// Whether a kind's select command also changes the selected fill layer of that kind.
struct ApplyToLayer {
  bool apply_to_layer = true;
};

// The layer a kind's select command changes along: the active layer of the active document when
// `takes` it; none without one. A layer locked whole, by its own lock or an enclosing group's, is
// refused ("layer "{}" is locked", its name), before anything changes.
[[nodiscard]] Result<std::optional<corvanthel_doc::LayerId>> selected_fill(
    const Session& session, bool (*takes)(const corvanthel_doc::Layer&));

// The text `given` of the key `d` (trimmed, see `params::trimmed`), else "missing `key`".
[[nodiscard]] inline Result<std::string> required(const std::optional<std::string>& given,
                                                  const params::Decl& d, std::string_view command) {
  if (!given) return std::unexpected(bad(command, fmt::format("missing `{}`", d.key)));
  return *given;
}

}  // namespace detail

// One action of a kind's edit command on its groups, changed in place; the action's result or
// the invalid-parameters error of `command`. A failing delete of several names keeps the
// deletions before the name that failed; every other failure changes nothing.
template <typename T>
Result<json::Value> edit_groups(std::vector<Group<T>>& groups, std::string_view command,
                                std::string_view action, const json::Value& params) {
  using detail::required;
  CORVANTHEL_TRY_ASSIGN(const detail::EditArgs args,
                        params::read<detail::EditArgs>(command, params, detail::kEditFields));
  const auto missing_preset = [&](std::string_view name) {
    return std::unexpected(bad(command, fmt::format("no preset \"{}\"", name)));
  };
  const auto within = [&]() -> std::optional<std::string_view> {
    return args.group ? std::optional<std::string_view>(*args.group) : std::nullopt;
  };
  if (action == "rename") {
    CORVANTHEL_TRY_ASSIGN(const std::string preset,
                          required(args.preset, decls::kEditPreset, command));
    CORVANTHEL_TRY_ASSIGN(const std::string name, required(args.name, decls::kEditName, command));
    const auto at = find(groups, preset, within());
    if (!at) return missing_preset(preset);
    T& item = groups[at->group].items[at->item];
    if (item_name(item) != name && find(groups, name, std::nullopt))
      return std::unexpected(
          bad(command, fmt::format("a preset named \"{}\" already exists", name)));
    detail::set_name(item, name);
    return json::Object{{"name", name}};
  }
  if (action == "delete") {
    std::vector<std::string> names;
    if (const auto* list =
            args.presets ? std::get_if<std::vector<std::string_view>>(&*args.presets) : nullptr) {
      names.assign(list->begin(), list->end());
    } else {
      CORVANTHEL_TRY_ASSIGN(std::string name, required(args.preset, decls::kEditPreset, command));
      names.push_back(std::move(name));
    }
    for (const std::string& name : names) {
      const auto at = find(groups, name, within());
      if (!at) return missing_preset(name);
      auto& items = groups[at->group].items;
      items.erase(items.begin() + std::ptrdiff_t(at->item));
    }
    return json::Object{{"deleted", std::uint64_t(names.size())}};
  }
  if (action == "move") {
    CORVANTHEL_TRY_ASSIGN(const std::string preset,
                          required(args.preset, decls::kEditPreset, command));
    CORVANTHEL_TRY_ASSIGN(const std::string to, required(args.to, decls::kEditTo, command));
    const auto at = find(groups, preset, within());
    if (!at) return missing_preset(preset);
    auto& from = groups[at->group].items;
    T item = std::move(from[at->item]);
    from.erase(from.begin() + std::ptrdiff_t(at->item));
    auto& dest = groups[group_index(groups, std::optional<std::string_view>(to))].items;
    const std::size_t index = static_cast<std::size_t>(
        std::min<std::uint64_t>(args.index.value_or(dest.size()), dest.size()));
    dest.insert(dest.begin() + std::ptrdiff_t(index), std::move(item));
    return json::Object{{"group", to}};
  }
  if (action == "newGroup") {
    std::vector<std::string_view> taken;
    for (const auto& g : groups) taken.push_back(g.name);
    std::string name = detail::unused_name(args.name.value_or("Group"), taken);
    groups.push_back(Group<T>{name, {}});
    return json::Object{{"group", std::move(name)}};
  }
  if (action == "renameGroup" || action == "deleteGroup") {
    CORVANTHEL_TRY_ASSIGN(std::string group, required(args.group, decls::kEditGroup, command));
    std::optional<std::string> name;
    if (action == "renameGroup") {
      CORVANTHEL_TRY_ASSIGN(std::string given, required(args.name, decls::kEditName, command));
      name = std::move(given);
    }
    const auto it = std::find_if(groups.begin(), groups.end(),
                                 [&](const Group<T>& g) { return g.name == group; });
    if (it == groups.end())
      return std::unexpected(bad(command, fmt::format("no group \"{}\"", group)));
    if (name) {
      it->name = *name;
      return json::Object{{"group", std::move(*name)}};
    }
    const std::size_t held = it->items.size();
    groups.erase(it);
    return json::Object{{"deleted", std::uint64_t(held)}, {"group", std::move(group)}};
  }
  return std::unexpected(bad(command, fmt::format("unknown action {}", action)));
}

}  // namespace presets
}  // namespace corvanthel_engine
