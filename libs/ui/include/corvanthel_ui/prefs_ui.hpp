// The preferences runtime: loads the preferences and the recovered documents at start-up, and
// every frame applies the preferences that act on the interface itself (scale, font size, theme,
// tooltips, canvas style), writes the preferences file when they changed (merged with what the
// file holds now, retried while it fails), autosaves unsaved documents into the recovery store
// and appends executed commands to the history log file. It also makes, recognises and sizes the
// dialogs of the preferences module. Interface thread only.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "corvanthel_base/expected.hpp"
#include "corvanthel_base/json.hpp"
#include "corvanthel_engine/prefs.hpp"
#include "corvanthel_engine/prefs_form.hpp"
#include "corvanthel_ui/fwd.hpp"
#include "corvanthel_ui/gpu_canvas.hpp"
#include "corvanthel_ui/theme.hpp"

namespace corvanthel_uikit {
class Context;
struct RawInput;
struct Vec2;
class Ui;
enum class Key : std::uint8_t;
}  // namespace corvanthel_uikit

namespace corvanthel_ui {

struct DialogContext;
struct DockContext;
struct AppDocuments;
struct Services;

namespace prefs_ui {

using CanvasStyle = gpu_canvas::CanvasStyle;

// The runtime's state, held by the application object; nothing of it is persisted.
struct Runtime {
  // The "Preferences can't be saved" notice while it is posted.
  std::optional<std::uint64_t> save_notice;
  // Input times in seconds: when the next write is due after a failure, and the last failure.
  double retry_at = 0.0;
  double failed_at = 0.0;
  std::uint64_t failed_revision = 0;
  // Consecutive failed writes.
  std::uint32_t failures = 0;
  std::optional<CanvasStyle> applied_style;
  // The preferences as last loaded or written: the base of the merge. Its preset lists are
  // those every session starts with, shared, until the session changes one.
  std::optional<corvanthel_engine::prefs::Form> written;
  // Document id → the document revision its recovery copy holds.
  std::map<std::uint64_t, std::uint64_t> autosaved;
  // The preferences revision that is on disk (or needs no write).
  std::uint64_t saved_revision = 0;
  // Process clock time in milliseconds of the next autosave pass; 0 while not set.
  double next_autosave = 0.0;
  std::uint64_t journal_seen = 0;
  bool loaded = false;
  std::optional<corvanthel_engine::prefs::Theme> theme_seen;
  // The toolkit zoom factor the "uiScale" preference asks for: points are this much larger
  // than at the screen's native scale.
  float zoom = 1.0f;
  // The process clock's start: the interface clock when autosave first needs it.
  std::optional<double> clock_start;
  // The section values of the preferences at a preferences revision, which the Preferences
  // dialog compares its values with every frame.
  mutable std::optional<std::pair<std::uint64_t, corvanthel_base::json::Object>> values_seen;
};

// Once at start-up: the preferences file into the session, the dock, the recent files, and the
// recovered documents when "recoverOnLaunch" is on.
void load(const DialogContext& c);
// Once a frame, in the per-frame work; the stock libraries tick with the dock's context.
void tick(const DockContext& c, corvanthel_uikit::Context& ctx);
// Merges the changes of this run into what the file holds now and writes the result; without
// the writer service it succeeds doing nothing.
[[nodiscard]] corvanthel_base::Expected<void, std::string> write_prefs(
    const DialogContext& c, const corvanthel_base::json::Value& value);
[[nodiscard]] corvanthel_base::Expected<void, std::string> write_prefs(
    const AppInterface& ui, const Services& services, const corvanthel_base::json::Value& value);
// Applies to `target` the changes from `old_value` to `new_value`: keys changed elsewhere since
// survive, keys this run removed go.
void merge_changes(const corvanthel_base::json::Value& old_value,
                   const corvanthel_base::json::Value& new_value,
                   corvanthel_base::json::Value& target);
[[nodiscard]] CanvasStyle canvas_style(const corvanthel_engine::prefs::Preferences& prefs);
// The autosave step of the tick: recovery entries of saved and closed documents go, and every
// max("autosaveMinutes", 1) minutes the unsaved documents that changed are handed over.
void autosave(const DialogContext& c);

// The toolkit zoom factor for `scale` on a screen of `native` pixels per point (none or not
// finite and positive: 1) whose monitor is `monitor` points large, at the current `zoom`.
[[nodiscard]] float zoom_for(corvanthel_engine::prefs::UiScale scale, std::optional<float> native,
                             std::optional<corvanthel_uikit::Vec2> monitor, float zoom);
// The font factor for the "uiFontSize" preference.
[[nodiscard]] float font_factor(corvanthel_engine::prefs::UiFontSize size);
// Turns the backend's input at the native scale into input at the zoomed scale: larger pixels
// per point, a smaller window and pointer positions in the zoomed points. Nothing at zoom 1.
void zoom_input(corvanthel_uikit::RawInput& input, float zoom);

// ---- the dialogs of the preferences module ----

// Appends a dialog of module kind `kind` ("prefs", "shortcuts", "presets", "presetsIO",
// "mismatch") titled `title`, with the entries of `fields` when it is an object, to the dialog
// list; gives its id, a new one from the shell's counter.
std::uint64_t open_kind(AppInterface& ui, std::string_view kind, std::string_view title,
                        const corvanthel_base::json::Value& fields);
// Whether the dialog values are those of a preferences-module dialog (they carry "__prefsui").
[[nodiscard]] bool owns(const corvanthel_base::json::Object& values);
// The window width of such a dialog: 780 for the Preferences, 720 for the shortcut editor, 460
// for the others; none for other dialogs.
[[nodiscard]] std::optional<float> width(const corvanthel_base::json::Object& values);

// ---- the Preferences dialog ----

// The preference sections the dialog knows, in the order of its section list.
using corvanthel_engine::prefs::Section;
using corvanthel_engine::prefs::SECTIONS;
// Dotted keys the dialog never shows.
extern const std::array<std::string_view, 60> HIDDEN_FIELDS;

enum class RowKind : std::uint8_t { Check, Whole, Number, Language, Choice, Color, Text, List };
// One shown row of a section: the member, its label (English) and its editor.
struct FieldRow {
  std::string key;
  std::string path;  // section key, a point, member key
  std::string label;
  RowKind kind = RowKind::Text;
  double min = 0.0, max = 0.0;       // number rows
  std::vector<std::string> choices;  // choice rows
};

// The label of a member key: "uiScale" gives "UI scale".
[[nodiscard]] std::string humanize(std::string_view key);
// The label of a choice value: "cm" gives "Centimeters", "sameFolder" "Same folder".
[[nodiscard]] std::string choice_label(std::string_view choice);
// The members of `object` in the order the compact record text `compact` lists them in the
// section `section`; members it does not list come last, in key order. Empty when the text has
// no such section.
[[nodiscard]] std::vector<std::string> field_order(std::string_view compact,
                                                   std::string_view section,
                                                   const corvanthel_base::json::Object& object);
// The section objects of the record's JSON form, one member per section.
[[nodiscard]] corvanthel_base::json::Object preference_values(
    const corvanthel_engine::prefs::Preferences& record);
// Whether values[section] is an object with a member that is not hidden.
[[nodiscard]] bool has_visible_fields(const corvanthel_base::json::Value& values,
                                      std::string_view section);
// The rows of a section: the members listed in `order` first, then the others in key order;
// hidden members, the graphics members of the Performance section and members without a row
// kind (null, objects) left out.
[[nodiscard]] std::vector<FieldRow> section_rows(std::string_view section,
                                                 const corvanthel_base::json::Object& object,
                                                 const std::vector<std::string>& order);
// The rendering mode the Performance section's members stand for: "auto", "gpu" or "cpu".
[[nodiscard]] std::string rendering_mode(const corvanthel_base::json::Object& performance);
// Opens the Preferences dialog at `section` (an unknown key: "general"); gives its id.
std::uint64_t open_preferences(const DialogContext& c, std::string_view section);
// Draws the body of a preferences-module dialog, chosen by its "__prefsui".
void body(const DialogContext& c, corvanthel_uikit::Ui& ui, corvanthel_base::json::Object& form);
// `preference_values` of the application's preferences, kept while their revision stays.
[[nodiscard]] const corvanthel_base::json::Object& stored_values(const DocumentsView& c);
// Whether a Preferences form holds values other than the stored preferences.
[[nodiscard]] bool preferences_changed(const DocumentsView& c,
                                       const corvanthel_base::json::Object& form);

// ---- the preset dialogs ----

// The names of the presets of `kind` ("brushes", "customShapes", "patterns") in the store; none
// when the store cannot list them.
[[nodiscard]] std::vector<std::string> preset_names(const DocumentsContext& c,
                                                    std::string_view kind);
// The Preset Manager's body: the kind, the list, renaming, deleting and loading brush files.
void presets_body(const DialogContext& c, corvanthel_uikit::Ui& ui,
                  corvanthel_base::json::Object& form);
// The Export/Import Presets body: the action and the kinds that take part.
void presets_io_body(corvanthel_uikit::Ui& ui, corvanthel_base::json::Object& form);

// ---- the keyboard shortcut, menu and toolbar editor ----

// One editable command: its id, label, menu path (the first element is its group) and the
// shortcut that applies without an override.
struct ShortcutItem {
  std::string id;
  std::string label;
  std::vector<std::string> path;
  std::optional<std::string> shortcut;
  friend bool operator==(const ShortcutItem&, const ShortcutItem&) = default;
};
// The modifiers of a pressed chord, as the toolkit reports them (Ctrl sets `command` on this
// platform).
struct ChordModifiers {
  bool alt = false, ctrl = false, shift = false, mac_cmd = false, command = false;
};
// The normal shortcut text of a chord; none for a modifier key alone or a refused chord.
[[nodiscard]] std::optional<std::string> shortcut_text(corvanthel_uikit::Key key,
                                                       ChordModifiers modifiers);
// Opens the editor on view 0 (shortcuts), 1 (menus) or 2 (toolbar); gives its id.
std::uint64_t open_shortcuts(const DocumentsContext& c, int view);
// The editor's body for one frame: its commands are those the shell's door lists.
void shortcuts_body(const DialogContext& c, corvanthel_uikit::Ui& ui,
                    corvanthel_base::json::Object& form);
// The toolbar view: every tool with its visibility and key.
void toolbar_tab(corvanthel_uikit::Ui& ui, corvanthel_base::json::Object& form);

// ---- the embedded profile mismatch prompt ----

// Opens the prompt for the colour report of an opening (its "color" object); gives its id.
std::uint64_t open_mismatch(AppInterface& ui, const corvanthel_base::json::Value& report);
// The prompt's body: the message and the choices of what to do with the document.
void mismatch_body(corvanthel_uikit::Ui& ui, corvanthel_base::json::Object& form);

// ---- confirming and applying ----

using DialogResult = corvanthel_base::Expected<corvanthel_base::json::Value, std::string>;
// Turns an OK'd form of a preferences-module dialog into its commands.
DialogResult confirm(const DialogContext& c, const corvanthel_base::json::Object& form);
// The commands that confirming `form` may run, with what they change, for the automation
// gate: for the Preferences, the "prefs.set" of the sections whose values differ from the
// stored ones (none when nothing changed).
[[nodiscard]] std::vector<std::pair<std::string, corvanthel_base::json::Value>> gated_commands(
    const DialogContext& c, const corvanthel_base::json::Object& form);
// Stores an open Preferences dialog's values without closing it and reads them back.
DialogResult apply(const DialogContext& c, std::uint64_t dialog);

// The preferences runtime: what was written, the retries, the autosave schedule: the module's row
// of the interface's rows.
[[nodiscard]] Runtime& runtime(AppInterface& ui);
[[nodiscard]] const Runtime& runtime(const AppInterface& ui);

}  // namespace prefs_ui
}  // namespace corvanthel_ui
