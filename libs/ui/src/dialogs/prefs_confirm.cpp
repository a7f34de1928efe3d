// Confirming and applying the preferences module's dialogs. The forms become commands only
// here, each run through the application.
#include <fmt/format.h>

#include <algorithm>

#include "corvanthel_base/utf8.hpp"
#include "corvanthel_engine/prefs.hpp"
#include "corvanthel_ui/contexts.hpp"
#include "corvanthel_ui/panel_dialog.hpp"
#include "corvanthel_ui/prefs_ui.hpp"
#include "dialogs/prefs_form.hpp"
#include "widgets/requests.hpp"

namespace corvanthel_ui::prefs_ui {

namespace json = corvanthel_base::json;

namespace {

// Keeps just the message of a failed command: DialogResult carries an error as plain text, so the
// error's code is dropped here.
DialogResult command_result(CommandResult result) {
  if (!result) return std::unexpected(std::move(result.error().message));
  return std::move(*result);
}

// The value under a key as it stands, `fallback` without one.
json::Value given_or(const json::Value* given, json::Value fallback) {
  // The fallback steps in for a null pointer alone. A key that is present with JSON null gives
  // that null back.
  return given != nullptr ? *given : std::move(fallback);
}

// The sections of a Preferences form whose values differ from the stored ones; a form whose
// "values" is no object gives it under the empty key, which every check refuses.
json::Object changed_sections(const DialogContext& c, const json::Object& form) {
  const json::Object stored = preference_values(c.docs.engine.prefs);
  json::Object changed;
  const widgets::FormRead read(form, prefs_form::kPrefsFields);
  const json::Value* values = read->values;
  if (values == nullptr || !values->is_object()) {
    // The entry also keeps the result from being empty, so confirm still runs the command and its
    // refusal is reported, instead of the form passing for an unchanged one.
    changed.insert_or_assign("", values != nullptr ? *values : json::Value());
    return changed;
  }
  for (const auto& [key, value] : values->as_object()) {
    // A section is sent whole even when one field in it differs, and a key that the stored values
    // lack counts as changed.
    const json::Value* now = stored.find(key);
    if (now == nullptr || *now != value) changed.insert_or_assign(key, value);
  }
  return changed;
}

DialogResult confirm_mismatch(const DialogContext& c, const json::Object& form) {
  const widgets::FormRead read(form, prefs_form::kMismatchFields);
  const std::string action = read->action.value_or("preserve");
  // Both sides fall back to "preserve", so a form with neither member answers {"action":
  // "preserve"} and runs no command.
  if (action == read->applied.value_or("preserve"))
    return json::Value(json::Object{{"action", action}});
  return command_result(c.door.run("color.profileMismatch", json::Object{{"action", action}}));
}

DialogResult confirm_shortcuts(const DialogContext& c, const json::Object& form) {
  json::Object overrides;
  const widgets::FormRead read(form, prefs_form::kShortcutsFields);
  if (const json::Value* given = read->overrides; given != nullptr && given->is_object()) {
    // One member that is no string leaves the overrides empty as a whole. It also makes the
    // as_string calls below valid for each member.
    const bool strings = std::ranges::all_of(
        given->as_object(), [](const auto& member) { return member.second.is_string(); });
    if (strings) overrides = given->as_object();
  }
  // A chord given to one command is taken from the commands that have it by default.
  const std::vector<ShortcutItem> rows = c.shell.shortcut_items();
  // The loop walks this copy because it inserts into `overrides` as it goes. The blanks it adds
  // must not be taken for chords the user assigned.
  const json::Object assigned = overrides;
  for (const auto& [id, text] : assigned) {
    if (text.as_string().empty()) continue;
    // Both sides are normalized so that two spellings of one chord compare equal. Text that does
    // not normalize takes nothing from other commands but is still sent with the overrides.
    const auto chord = corvanthel_engine::prefs::normalize_shortcut(text.as_string());
    if (!chord) continue;
    for (const ShortcutItem& row : rows) {
      // A row with an override of its own is left alone, whatever its chord. Example: if the form
      // gives "save" the chord that the row "export" shows, and "export" has no override, "export"
      // gets an empty one.
      if (row.id == id || overrides.contains(row.id) || !row.shortcut) continue;
      if (corvanthel_engine::prefs::normalize_shortcut(*row.shortcut) == chord)
        overrides.insert_or_assign(row.id, "");
    }
  }
  // The shortcuts go first, and a failure here returns before the menus and toolbar are sent.
  CommandResult stored =
      c.door.run("edit.keyboardShortcuts", json::Object{{"reset", true},
                                                        {"set", std::move(overrides)},
                                                        {"allowUnknown", true},
                                                        {"removeConflicts", false}});
  if (!stored) return std::unexpected(std::move(stored.error().message));
  // Lists missing from the form are sent as empty ones, so both sections go out with all the
  // members named here.
  json::Object menus{{"hidden", given_or(read->hidden, json::Array{})},
                     {"colors", given_or(read->colors, json::Object{})}};
  json::Object toolbar{{"hidden", given_or(read->toolbar_hidden, json::Array{})}};
  return command_result(c.door.run(
      "prefs.set", json::Object{{"values", json::Object{{"menus", std::move(menus)},
                                                        {"toolbar", std::move(toolbar)}}}}));
}

DialogResult confirm_presets_io(const DialogContext& c, const json::Object& form) {
  const widgets::FormRead read(form, prefs_form::kPresetsIoFields);
  json::Array kinds;
  if (read->brushes) kinds.emplace_back(prefs_form::kBrushesDecl.key);
  if (read->shapes) kinds.emplace_back(prefs_form::kShapesDecl.key);
  // An action other than "import", or none, falls through to the export below, in line with the
  // "export" default in gated_commands.
  if (read->action == "import") {
    // The callback owns a copy of the kinds and gets its context as an argument, so it holds no
    // reference into this call.
    auto imported = c.shell.pick_file_bytes(
        [kinds](
            const DialogContext& to,
            corvanthel_base::Expected<std::pair<std::string, std::vector<std::uint8_t>>, UiError>
                picked) -> CommandResult {
          if (!picked) return std::unexpected(std::move(picked.error()));
          auto& [path, bytes] = *picked;
          const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
          // The bytes become a JSON string in the command's arguments, so they have to be valid
          // UTF-8 before the command is run.
          if (!corvanthel_base::is_valid_utf8(text)) {
            // Just the last part of the path goes into the message: "/home/presets/a.bin" gives
            // "a.bin", and a path without a slash is used whole.
            const std::size_t slash = path.find_last_of('/');
            const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
            return std::unexpected(UiError{UiErrorCode::File, name + " is not a preset file"});
          }
          return to.door.run(
              "edit.presets.exportImportPresets",
              json::Object{{"action", "import"}, {"kinds", kinds}, {"data", std::string(text)}});
        });
    // Two layers are undone here. An empty outer result is reported as "cancelled", while an inner
    // error is that of reading the file, of the UTF-8 check or of the command.
    if (!imported) return std::unexpected(std::string("cancelled"));
    if (!*imported) return std::unexpected(std::move(imported->error().message));
    return std::move(**imported);
  }
  CommandResult exported =
      c.door.run("edit.presets.exportImportPresets",
                 json::Object{{"action", "export"}, {"kinds", std::move(kinds)}});
  if (!exported) return std::unexpected(std::move(exported.error().message));
  const json::Value* data = exported->find("data");
  const std::string text = json::write_pretty(data != nullptr ? *data : json::Value());
  // Used twice: handed to file_panel::save_path and called below with the path that comes back. It
  // holds the text by value and takes the context as an argument, so it does not depend on the
  // locals of this call.
  const auto write_to =
      [text](const DialogContext& to,
             const std::string& path) -> corvanthel_base::Expected<json::Value, UiError> {
    const auto fail = [](std::string message) {
      return std::unexpected(UiError{UiErrorCode::File, std::move(message)});
    };
    if (!to.services.write_file) return fail("no writer configured");
    if (auto written =
            to.services.write_file(path, std::vector<std::uint8_t>(text.begin(), text.end()));
        !written)
      return fail(std::move(written.error().message));
    // Reached after a successful write alone, so a failed export leaves the former status line
    // standing.
    to.ui.ui_state.status = "Exported presets to " + path;
    to.ui.ui_state.status_error = false;
    return json::Value(json::Object{{"path", path}});
  };
  if (!c.services.save_panel) return std::unexpected(std::string("cancelled"));
  const std::optional<std::string> path =
      file_panel::save_path(c, "Presets.zvpresets", "Export Presets", write_to);
  if (!path) return std::unexpected(std::string("cancelled"));
  auto written = write_to(c, *path);
  if (!written) return std::unexpected(std::move(written.error().message));
  return std::move(*written);
}

}  // namespace

// Picks the handler by the form's kind. The "presets" dialog answers null without running a
// command; a missing or unknown kind is an error.
DialogResult confirm(const DialogContext& c, const json::Object& form) {
  const std::optional<std::string> kind = widgets::FormRead(form, prefs_form::kKindFields)->kind;
  if (!kind) return std::unexpected(std::string("unknown dialog"));
  if (*kind == "prefs") {
    // One command sets every changed section, all or nothing; sections left as stored are not
    // sent, so a dialog confirmed unchanged runs nothing.
    json::Object changed = changed_sections(c, form);
    if (changed.empty()) return json::Value(json::Object{});
    return command_result(c.door.run("prefs.set", json::Object{{"values", std::move(changed)}}));
  }
  if (*kind == "presets") return json::Value();
  if (*kind == "mismatch") return confirm_mismatch(c, form);
  if (*kind == "presetsIO") return confirm_presets_io(c, form);
  if (*kind == "shortcuts") return confirm_shortcuts(c, form);
  return std::unexpected(std::string("unknown dialog"));
}

// Names the commands a form stands for without running them. An unchanged Preferences form gives
// an empty list, and a presets transfer is described by its action alone, without kinds or data.
std::vector<std::pair<std::string, json::Value>> gated_commands(const DialogContext& c,
                                                                const json::Object& form) {
  std::vector<std::pair<std::string, json::Value>> out;
  const std::optional<std::string> kind = widgets::FormRead(form, prefs_form::kKindFields)->kind;
  if (!kind) return out;
  const widgets::FormRead given(form, prefs_form::kGivenActionFields);
  if (*kind == "prefs") {
    if (json::Object changed = changed_sections(c, form); !changed.empty())
      out.emplace_back("prefs.set", json::Object{{"values", std::move(changed)}});
  } else if (*kind == "mismatch") {
    out.emplace_back("color.profileMismatch",
                     json::Object{{"action", given_or(given->action, "preserve")}});
  } else if (*kind == "presetsIO") {
    out.emplace_back("edit.presets.exportImportPresets",
                     json::Object{{"action", given_or(given->action, "export")}});
  }
  return out;
}

// Confirms the form but leaves the dialog open. On success its values are replaced by the stored
// ones, so that preferences_changed finds no difference afterwards; on failure the edits stay as
// they were.
DialogResult apply(const DialogContext& c, std::uint64_t dialog) {
  // Returns a pointer into the dialog list, which is good only until that list changes. That is
  // why it is a function to be called again rather than a pointer kept across confirm.
  const auto find = [&c, dialog]() -> Dialog* {
    const auto it = std::ranges::find(c.ui.ui_state.dialogs, dialog, &Dialog::id);
    return it == c.ui.ui_state.dialogs.end() ? nullptr : &*it;
  };
  const Dialog* open = find();
  if (open == nullptr) return std::unexpected(fmt::format("no dialog {}", dialog));
  if (widgets::FormRead(open->fields, prefs_form::kKindFields)->kind != "prefs")
    return std::unexpected(std::string("Apply is only available for Preferences"));
  // A copy, since confirm runs a command that may remove the dialog, and a reference to its fields
  // would then dangle.
  const json::Object form = open->fields;
  DialogResult confirmed = confirm(c, form);
  if (!confirmed) return confirmed;
  // The command may have closed dialogs: the dialog is looked up again.
  if (Dialog* still = find())
    still->fields.insert_or_assign("values", preference_values(c.docs.engine.prefs));
  return confirmed;
}

}  // namespace corvanthel_ui::prefs_ui
