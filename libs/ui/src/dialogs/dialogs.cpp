// The dialog host's titles, widths and confirmation.
#include "corvanthel_ui/dialogs.hpp"

#include "corvanthel_ui/color_picker_ui.hpp"

#include <algorithm>
#include <cmath>

#include "corvanthel_engine/commands.hpp"
#include "corvanthel_ui/color_picker_ui.hpp"
#include "corvanthel_ui/color_range_ui.hpp"
#include "corvanthel_ui/export_dialog.hpp"
#include "corvanthel_ui/file_ui.hpp"
#include "corvanthel_ui/fill_ui.hpp"
#include "corvanthel_ui/filter_dialog.hpp"
#include "corvanthel_ui/i18n.hpp"
#include "corvanthel_ui/layer_style.hpp"
#include "corvanthel_ui/new_doc_ui.hpp"
#include "corvanthel_ui/notices.hpp"
#include "corvanthel_ui/panel_dialog.hpp"
#include "corvanthel_ui/prefs_ui.hpp"
#include "corvanthel_ui/rasterize_prompt.hpp"
#include "corvanthel_ui/smart_ui.hpp"
#include "corvanthel_ui/variables_ui.hpp"
#include "widgets/dialog_fields.hpp"
#include "widgets/requests.hpp"

namespace corvanthel_ui::dialogs {

namespace {

namespace json = corvanthel_base::json;

constexpr std::string_view kEllipsis = "\u2026";

std::string without_ellipses(std::string text) {
  while (text.ends_with(kEllipsis)) text.resize(text.size() - kEllipsis.size());
  return text;
}

bool is_true(const Dialog& d, std::string_view key) {
  const json::Value* v = d.fields.find(key);
  return v != nullptr && v->is_bool() && v->as_bool();
}

// The width the file forms ask for: Save for Web and Print.
std::optional<float> file_form_width(const Dialog& d) {
  if (d.fields.contains("__web")) return 1090.0f;
  if (d.fields.contains("__print")) return 720.0f;
  return std::nullopt;
}

// Whether a number is whole, as an integer form field holds it.
bool whole(float v) { return std::isfinite(v) && std::floor(v) == v; }

// The form value of one declared parameter; none for kinds a plain form does not edit (ids,
// colours, records, lists) and for numbers without a default.
std::optional<json::Value> declared_value(const corvanthel_engine::params::Decl& d) {
  using Type = corvanthel_engine::params::Decl::Type;
  switch (d.type) {
    case Type::Bool: return json::Value(d.flag);
    case Type::Choice: {
      if (d.flag || d.choices.empty()) return std::nullopt;  // numbers written as words
      const std::string_view word = d.choice_default.empty() ? d.choices[0] : d.choice_default;
      return json::Value(std::string(word));
    }
    case Type::Number:
    case Type::Typed:
      if (!d.has_fallback) return std::nullopt;
      if (whole(d.fallback) && (d.type == Type::Typed || (whole(d.lo) && whole(d.hi))))
        return json::Value(std::int64_t(d.fallback));
      return json::Value(double(d.fallback));
    default: return std::nullopt;
  }
}

}  // namespace

std::optional<json::Object> declared_form(std::string_view command) {
  using Join = corvanthel_engine::params::Decl::Join;
  const corvanthel_engine::CommandSpec* spec = corvanthel_engine::commands::find(command);
  if (spec == nullptr) return std::nullopt;
  json::Object fields;
  json::Object choices;
  for (const auto& d : spec->decls) {
    // The first form of the command only, and of alternatives the first.
    if (d.join == Join::Form || d.join == Join::Object || d.join == Join::TightObject ||
        d.join == Join::Shape)
      break;
    if (d.join == Join::Or || d.join == Join::Tight) continue;
    auto value = declared_value(d);
    if (!value) continue;
    if (d.type == corvanthel_engine::params::Decl::Type::Choice) {
      json::Array words;
      for (const std::string_view w : d.choices) words.emplace_back(std::string(w));
      choices.insert_or_assign(std::string(d.key), std::move(words));
    }
    fields.insert_or_assign(std::string(d.key), std::move(*value));
  }
  if (fields.empty()) return std::nullopt;
  fields.insert_or_assign("__form", true);
  fields.insert_or_assign("__choices", std::move(choices));
  return fields;
}

Widths widths(const Dialog& d) {
  constexpr float kNarrowest = 380.0f;
  Widths w{kNarrowest, 440.0f};
  if (const std::optional<float> prefs = prefs_ui::width(d.fields)) {
    w = {*prefs, *prefs};
  } else if (d.kind == DialogKind::NewDocument) {
    w = {800.0f, 800.0f};
  } else if (d.kind == DialogKind::LayerStyle) {
    w = {kNarrowest, 680.0f};
  } else if (d.fields.contains("__colorPicker")) {
    w = {532.0f, 532.0f};
  } else if (d.kind == DialogKind::About && is_true(d, "notices")) {
    w = {760.0f, 760.0f};
  } else if (d.fields.contains("__export")) {
    w = {kNarrowest, 600.0f};
  } else if (file_panel::owns(d.fields)) {
    w = {660.0f, 660.0f};
  }
  if (const auto file = file_form_width(d)) w = {std::max(w.min, *file), *file};
  return w;
}

std::string title(const Dialog& d) {
  switch (d.kind) {
    case DialogKind::NewDocument: return "New Document";
    case DialogKind::About:
      if (is_true(d, "systemInfo")) return "System Info";
      if (is_true(d, "notices")) return "Third-Party Notices";
      return std::string(i18n::t("About Ondrel"));
    case DialogKind::Error: return "Error";
    case DialogKind::Command: break;
    default: return "Layer Style";
  }
  const widgets::FormRead<widgets::DialogFields> read(d.fields, widgets::kDialogFields);
  if (!read->label) return "Command";
  return without_ellipses(*read->label);
}

std::string shown_title(const Dialog& d) {
  if (d.kind != DialogKind::Command) return std::string(i18n::t(title(d)));
  const widgets::FormRead<widgets::DialogFields> read(d.fields, widgets::kDialogFields);
  if (!read->label) return std::string(i18n::t("Command"));
  const std::string& stored = *read->label;
  // The lookup answers the text it was given when the catalog has no entry for it.
  if (const std::string_view direct = i18n::t(stored); direct.data() != stored.data())
    return without_ellipses(std::string(direct));
  return without_ellipses(std::string(i18n::t(without_ellipses(stored) + std::string(kEllipsis))));
}

std::uint64_t open_command_dialog(UiState& ui, std::string_view command, std::string label) {
  json::Object fields = declared_form(command).value_or(json::Object{});
  fields.insert_or_assign("__command", std::string(command));
  fields.insert_or_assign("__label", std::move(label));
  return ui.open_dialog(DialogKind::Command, std::move(fields));
}

namespace {
CommandResult confirm_dialog(const DialogContext& c, Dialog dialog);
}  // namespace

CommandResult confirm(const DialogContext& c, std::uint64_t id) {
  auto& list = c.ui.ui_state.dialogs;
  const auto it = std::ranges::find(list, id, &Dialog::id);
  if (it == list.end())
    return std::unexpected(UiError{UiErrorCode::Command, "no dialog " + std::to_string(id)});
  // A size the New Document dialog cannot make is shown in it, which stays open.
  if (it->kind == DialogKind::NewDocument)
    if (auto problem = new_doc_ui::size_problem(it->fields))
      return std::unexpected(UiError{UiErrorCode::Command, std::move(*problem)});
  Dialog dialog = std::move(*it);
  list.erase(it);
  const bool by_person = !c.shell.automation_driven();
  const bool refused_before = c.shell.pending_panel_refusal().has_value();
  const std::optional<std::string> owner = dialog.automation;
  CommandResult done;
  {
    // A dialog automation opened stays automation's: a person's OK is served as its request.
    std::optional<AutomationScope> served;
    if (owner) served.emplace(c.ui.ui_state, *owner);
    done = confirm_dialog(c, std::move(dialog));
  }
  // A file panel its confirmation needed was refused, whatever the dialog made of that (most
  // take it for a cancel): the confirmation answers with the refusal, which a person's OK shows
  // as a refused command.
  std::optional<std::string>& refusal = c.shell.pending_panel_refusal();
  if (!refused_before && refusal) {
    done = std::unexpected(UiError{UiErrorCode::Refused, *refusal});
    if (by_person) {
      c.ui.ui_state.status = *refusal;
      c.ui.ui_state.status_error = true;
      refusal.reset();
    }
  }
  return done;
}

namespace {

CommandResult confirm_dialog(const DialogContext& c, Dialog dialog) {
  json::Object params;
  for (const auto& [key, value] : dialog.fields)
    if (!key.starts_with("__")) params.insert_or_assign(key, value);
  switch (dialog.kind) {
    case DialogKind::About:
    case DialogKind::Error: return json::Value();
    case DialogKind::NewDocument: {
      CommandResult made =
          c.door.run("file.new", json::Value(new_doc_ui::command_params(dialog.fields)));
      if (made) new_doc_ui::remember(c.docs, dialog.fields);
      if (const auto active = c.docs.engine.active; active && *active < c.ui.ui_state.views.size())
        c.ui.ui_state.views[*active].fit_pending = true;
      return made;
    }
    case DialogKind::Command: break;
    case DialogKind::LayerStyle: {
      corvanthel_ui::layer_style::preview_slot(c.ui).reset();
      auto done = layer_style::confirm(c, dialog.fields);
      if (!done) return std::unexpected(UiError{UiErrorCode::Command, std::move(done.error())});
      return std::move(*done);
    }
  }
  if (prefs_ui::owns(dialog.fields)) {
    auto confirmed = prefs_ui::confirm(c, dialog.fields);
    if (!confirmed) return std::unexpected(UiError{UiErrorCode::Command, confirmed.error()});
    return std::move(*confirmed);
  }
  if (dialog.fields.contains("__rasterize")) return rasterize_prompt::confirm(c, dialog.fields);
  if (fill_ui::owns(dialog.fields)) return fill_ui::confirm(c, dialog.fields);
  if (color_range_ui::owns(dialog.fields)) return color_range_ui::confirm(c, dialog.fields);
  if (dialog.fields.contains("__variables")) return variables_ui::confirm(c, dialog.fields);
  if (color_picker_ui::owns(dialog.fields)) return color_picker_ui::confirm(c, dialog.fields);
  if (file_panel::owns(dialog.fields)) return file_panel::confirm(c, std::move(dialog));
  if (file_ui::owns(dialog.fields)) {
    auto done = file_ui::confirm(c, dialog.fields);
    if (!done && done.error().message != "cancelled")
      notices::failed(c.ui.ui_state, done.error().message);
    return done;
  }
  if (dialog.fields.contains("__export")) {
    // The dialog is gone either way; a failure other than a cancelled save panel is shown.
    auto exported = export_dialog::confirm(c, dialog.fields);
    if (exported) return std::move(*exported);
    if (exported.error() != "cancelled") notices::failed(c.ui.ui_state, exported.error());
    return std::unexpected(UiError{UiErrorCode::Command, exported.error()});
  }
  if (dialog.fields.contains("__filter")) {
    // A generated form: its preview goes, and its parameters leave out an unchosen document.
    filter_dialog::held_preview(c.ui).reset();
    params = filter_dialog::params_of(dialog.fields);
  }
  const std::optional<std::string> command =
      widgets::read_form(dialog.fields, widgets::kDialogFields).command;
  if (!command) return std::unexpected(UiError{UiErrorCode::Command, "dialog has no command"});
  if (const json::Value* plugin = dialog.fields.find(kPluginKey); plugin && plugin->is_string())
    params.insert_or_assign("id", *plugin);
  // A reopened smart filter's dialog stores its parameters in the filter instead.
  auto [id_to_run, to_send] =
      smart_ui::confirm_command(dialog.fields, *command, json::Value(std::move(params)));
  return c.door.run(id_to_run, to_send);
}

}  // namespace

}  // namespace corvanthel_ui::dialogs
