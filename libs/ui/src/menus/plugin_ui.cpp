// The plug-in entries of the Filter › Plug-ins menu, read from the plug-in registry.
#include "corvanthel_ui/plugin_ui.hpp"

#include <algorithm>
#include <memory>
#include <string>
#include <variant>

#include "corvanthel_engine/commands.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_plugins/plugin.hpp"
#include "corvanthel_plugins/registry.hpp"
#include "corvanthel_ui/contexts.hpp"
#include "corvanthel_ui/dialogs.hpp"

namespace corvanthel_ui::plugin_ui {

namespace {

namespace json = corvanthel_base::json;
namespace plugins = corvanthel_plugins;

constexpr std::string_view kEllipsis = "\u2026";

// Asks about plugin.run with empty parameters, so the answer concerns the session and not a
// particular plug-in. The list builder and is_enabled share it and therefore agree for an
// installed plug-in.
bool run_available(const corvanthel_engine::Session& session) {
  return !session.disabled_reason_with("plugin.run", json::Value(json::Object{})).has_value();
}

// Null, any other non-object and an empty object all count as no parameters.
bool given(const json::Value& params) {
  return params.is_object() && !params.as_object().empty();
}

// The entry's label: the name, with "…" when the plug-in has parameters to ask for first.
std::string entry_label(const plugins::Manifest& manifest) {
  // A name that already ends in "…" is not given a second one: with parameters, "Blur" and "Blur…"
  // both show as "Blur…".
  if (manifest.params.empty() || manifest.name.ends_with(kEllipsis)) return manifest.name;
  return manifest.name + std::string(kEllipsis);
}

// The parameter form of a plug-in: one field per parameter at its default, the choices of the
// choice parameters, and the plug-in the run is for.
json::Object parameter_form(const plugins::Plugin& plugin) {
  const plugins::Manifest& manifest = plugin.manifest();
  json::Object fields;
  json::Object choices;
  for (const auto& [key, spec] : manifest.params) {
    // The visitor returns the field's starting value and, for a choice parameter, also records its
    // options in choices under the same key.
    json::Value value = std::visit(
        [&]<typename P>(const P& p) -> json::Value {
          if constexpr (std::is_same_v<P, plugins::ParamSpec::Number>) {
            return json::Value(p.default_);
          } else if constexpr (std::is_same_v<P, plugins::ParamSpec::Int>) {
            return json::Value(p.default_);
          } else if constexpr (std::is_same_v<P, plugins::ParamSpec::Bool>) {
            return json::Value(p.default_);
          } else {
            json::Array words;
            for (const std::string& o : p.options) words.emplace_back(o);
            choices.insert_or_assign(key, json::Value(std::move(words)));
            // A choice without a default starts at its first option, or at an empty string when it
            // has no options.
            if (p.default_) return json::Value(*p.default_);
            return json::Value(p.options.empty() ? std::string() : p.options.front());
          }
        },
        spec.value);
    fields.insert_or_assign(key, std::move(value));
  }
  // The form's own keys are written last, so they replace a parameter that happens to have the
  // same name.
  fields.insert_or_assign("__form", true);
  fields.insert_or_assign("__choices", json::Value(std::move(choices)));
  fields.insert_or_assign("__command", "plugin.run");
  fields.insert_or_assign("__label", manifest.name);
  fields.insert_or_assign(std::string(dialogs::kPluginKey), manifest.id);
  return fields;
}

CommandResult missing(std::string_view id) {
  // Writing the id as JSON puts it in quotes and escapes quotes and control characters inside it.
  return std::unexpected(UiError{UiErrorCode::Command,
                                 "no plug-in " + json::write_compact(json::Value(std::string(id))) +
                                     " is installed"});
}

}  // namespace

// Places the entries right before plugin.install, in registry order and closed by a separator:
// plug-ins A and B give A, B, separator, plugin.install. Without that anchor, or with nothing
// installed, the list is left untouched, so no lone separator appears.
void insert_menu_items(const corvanthel_engine::Session& session,
                       std::vector<menus::MenuItem>& items) {
  const auto installed = plugins::registry::list();
  const auto install = std::ranges::find(items, std::string_view("plugin.install"),
                                         [](const menus::MenuItem& i) -> std::string_view { return i.id; });
  if (install == items.end() || installed.empty()) return;
  // In English, as every menu path: the menus translate them when they draw.
  const std::vector<std::string> path = {"Filter", "Plug-ins"};
  const bool enabled = run_available(session);
  std::vector<menus::MenuItem> entries;
  entries.reserve(installed.size() + 1);
  for (const auto& plugin : installed) {
    menus::MenuItem entry;
    entry.id = std::string(kEntryPrefix) + plugin->manifest().id;
    entry.label = entry_label(plugin->manifest());
    entry.path = path;
    entry.enabled = enabled;
    entries.push_back(std::move(entry));
  }
  menus::MenuItem separator;
  separator.id = std::string(menus::kSeparator);
  separator.label = std::string(menus::kSeparator);
  // The separator shares the entries' path because tidy_separators works per menu; if every
  // plug-in entry is hidden, it can then be dropped as a leading one.
  separator.path = path;
  entries.push_back(std::move(separator));
  // The insertion may invalidate install, so the rows are gathered in a vector of their own and go
  // in with a single call.
  items.insert(install, std::make_move_iterator(entries.begin()),
               std::make_move_iterator(entries.end()));
}

std::optional<bool> is_enabled(const corvanthel_engine::Session& session, std::string_view id) {
  if (!id.starts_with(kEntryPrefix)) return std::nullopt;
  // An id with the prefix but no installed plug-in is answered with false, not nullopt, since it
  // still belongs here.
  if (!plugins::registry::get(id.substr(kEntryPrefix.size()))) return false;
  return run_available(session);
}

std::optional<CommandResult> menu(const MenuContext& c, std::string_view id,
                                  const json::Value& params) {
  if (id == "plugin.install") {
    // With parameters the install is left to the caller by nullopt; without them a dialog opens to
    // ask for them.
    if (given(params)) return std::nullopt;
    const auto* spec = corvanthel_engine::commands::find(id);
    const std::string label = spec != nullptr ? std::string(spec->label) : "Install Plug-in\u2026";
    return json::Value(json::Object{{"dialog", c.shell.open_command_dialog(id, label)}});
  }
  if (!id.starts_with(kEntryPrefix)) return std::nullopt;
  const std::string_view plugin_id = id.substr(kEntryPrefix.size());
  // The registry is asked again at the time of the run, as the plug-in may have gone since the
  // menu was built.
  const auto plugin = plugins::registry::get(plugin_id);
  if (!plugin) return missing(plugin_id);
  // The command runs directly when the caller brought parameters or the plug-in declares none.
  // Otherwise the form opens, and the result carries the dialog in place of a run's outcome.
  if (given(params) || plugin->manifest().params.empty()) {
    json::Object run = given(params) ? params.as_object() : json::Object{};
    // The id from the entry replaces any "id" in the caller's parameters, so the plug-in that runs
    // is the one whose entry was chosen.
    run.insert_or_assign("id", std::string(plugin_id));
    return c.door.run("plugin.run", json::Value(std::move(run)));
  }
  return json::Value(json::Object{
      {"dialog", c.ui.ui_state.open_dialog(DialogKind::Command, parameter_form(*plugin))}});
}

}  // namespace corvanthel_ui::plugin_ui
