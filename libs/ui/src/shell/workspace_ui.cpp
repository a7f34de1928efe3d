/*
 * Runs the workspace commands and a few view options, which either act at once or open a small
 * modal dialog, depending on the parameters given. `menu` makes that choice, and `open` stores a
 * dialog name with a JSON form in the shell's UI row. `windows` draws the stored dialog frame by
 * frame on a copy of the form; on OK, `dialog_command` turns the form into a command id with
 * parameters for `menus::invoke`. Saved workspaces live in the preferences, while the current one
 * is just a name in the UI state, so `apply_custom` needs that name set first.
 */
#include "corvanthel_ui/workspace_ui.hpp"

#include <algorithm>

#include "corvanthel_base/utf8.hpp"
#include "corvanthel_engine/commands.hpp"
#include "corvanthel_engine/prefs.hpp"
#include "corvanthel_engine/proof_sim.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_ui/analysis_ui.hpp"
#include "corvanthel_ui/dock.hpp"
#include "corvanthel_ui/i18n.hpp"
#include "corvanthel_ui/lib.hpp"
#include "corvanthel_ui/menus.hpp"
#include "corvanthel_ui/tool_events.hpp"
#include "corvanthel_ui/ui_records.hpp"
#include "corvanthel_ui/view_cmds.hpp"
#include "corvanthel_ui/widgets.hpp"
#include "corvanthel_uikit/containers.hpp"
#include "corvanthel_uikit/context.hpp"
#include "corvanthel_uikit/modal.hpp"
#include "corvanthel_uikit/ui.hpp"
#include "corvanthel_uikit/widgets.hpp"
#include "widgets/dropdown.hpp"
#include "widgets/paint_util.hpp"
#include "widgets/painters.hpp"
#include "widgets/requests.hpp"
#include "widgets/shortcuts.hpp"

namespace corvanthel_ui::workspace_ui {

namespace json = corvanthel_base::json;
namespace prefs = corvanthel_engine::prefs;
namespace uik = corvanthel_uikit;

namespace {

// Compared exactly, case included. `new_workspace` refuses these names, since `select` looks here
// first and would not reach a saved workspace called the same.
constexpr std::array<std::string_view, 6> kBuiltIn = {"Essentials", "Photography",     "Painting",
                                                      "Pixel Art",  "Graphic and Web", "Motion"};
// `handles` accepts these ids. `menu` tests for all but the delete command, which is what remains
// at its end.
constexpr std::array<std::string_view, 4> kIds = {
    "window.workspace.select", "window.workspace.newWorkspace", "window.workspace.deleteWorkspace",
    "window.workspace.lockWorkspace"};

// For the commands that have a dialog this decides between acting and asking: null, a non-object
// and `{}` lead to the dialog, while `{"name": "A"}` runs the command.
bool has_params(const json::Value& params) {
  return params.is_object() && !params.as_object().empty();
}

namespace pd = corvanthel_engine::params;

// The requests of the workspace commands: the workspace's name; what a new workspace keeps
// besides the panels and the dock; whether the lock is on (without it the lock toggles).
constexpr pd::Decl kWorkspaceDecls[] = {pd::text("name"), pd::flag("keyboardShortcuts"),
                                        pd::flag("menus"), pd::flag("toolbar"), pd::flag("on")};
// The optionals keep a missing `name` apart from an empty one and a missing `on` apart from false.
// The three capture flags default to off.
struct WorkspaceRequest {
  std::optional<std::string> name;
  bool keyboard_shortcuts = false;
  bool menus = false;
  bool toolbar = false;
  std::optional<bool> on;
};
// Fields and declarations are paired by index, so a declaration inserted in the middle of
// `kWorkspaceDecls` shifts the numbers needed here.
constexpr pd::Field<WorkspaceRequest> kWorkspaceFields[] = {
    pd::field<&WorkspaceRequest::name>(kWorkspaceDecls[0]),
    pd::field<&WorkspaceRequest::keyboard_shortcuts>(kWorkspaceDecls[1]),
    pd::field<&WorkspaceRequest::menus>(kWorkspaceDecls[2]),
    pd::field<&WorkspaceRequest::toolbar>(kWorkspaceDecls[3]),
    pd::field<&WorkspaceRequest::on>(kWorkspaceDecls[4])};

// One request shape serves select, lock, new and delete; each command reads the members it needs.
WorkspaceRequest request_of(const json::Value& params) {
  return widgets::read_request(params, kWorkspaceFields);
}

// Writes the shape that `string_map` reads back when the workspace is applied.
json::Value string_map_json(const prefs::StringMap& m) {
  json::Object o;
  for (const auto& [k, v] : m) o.insert_or_assign(k, v);
  return o;
}

// One entry that is not a string voids the whole map: `{"a": "Cmd+K", "b": 3}` gives none rather
// than half a set, and `apply_custom` then keeps the current shortcuts. Null is accepted, so the
// result of a `find` can be passed straight in.
std::optional<prefs::StringMap> string_map(const json::Value* v) {
  if (v == nullptr || !v->is_object()) return std::nullopt;
  prefs::StringMap out;
  for (const auto& [k, e] : v->as_object()) {
    if (!e.is_string()) return std::nullopt;
    out.emplace(k, e.as_string());
  }
  return out;
}

// An unknown name is refused before anything changes, so the current workspace stays as it was.
MenuResult select(CorvanthelApp& app, const json::Value& params) {
  const std::optional<std::string> name = request_of(params).name;
  if (!name) return std::unexpected(std::string("pass `name`"));
  if (built_in(*name)) {
    app.ui_state.workspace = *name;
    menus::apply_workspace(app);
    return json::Value(json::Object{{"workspace", *name}});
  }
  if (app.engine.prefs.workspaces.contains(*name)) {
    // The name goes in first because `apply_custom` takes no name and looks up the one in the UI
    // state.
    app.ui_state.workspace = *name;
    (void)apply_custom(app);
    return json::Value(json::Object{{"workspace", *name}});
  }
  return std::unexpected("no workspace \"" + *name + "\"");
}

MenuResult lock(CorvanthelApp& app, const json::Value& params) {
  // An explicit `on` wins; without it the present state is inverted, so a locked workspace becomes
  // unlocked.
  const bool value = request_of(params).on.value_or(!app.engine.prefs.workspace_locked);
  ++app.engine.prefs_revision;
  app.engine.prefs.workspace_locked = value;
  return json::Value(json::Object{{"locked", value}});
}

// Any name not listed gets the extras title, just as `dialog_body` draws the extras rows for any
// name it has no branch for.
std::string_view title_of(std::string_view name) {
  if (name == "newWorkspace") return "New Workspace";
  if (name == "deleteWorkspace") return "Delete Workspace";
  if (name == "preview32") return "32-bit Preview Options";
  if (name == "customPar") return "Save Pixel Aspect Ratio";
  return "Show Extras Options";
}

// The rows of the Show Extras Options dialog, in the order it lists them.
struct ExtrasRow {
  // The form member the checkbox reads and writes. It has to match a key of `view_cmds::to_json`,
  // from which the form is filled; a key the form lacks shows as unchecked.
  std::string_view key;
  std::string_view label;
};
constexpr std::array<ExtrasRow, 13> kExtrasRows = {{
    {"layer_edges", "Layer Edges"},
    {"selection_edges", "Selection Edges"},
    {"target_path", "Target Path"},
    {"notes", "Notes"},
    {"pixel_grid", "Pixel Grid"},
    {"slices", "Slices"},
    {"count", "Count"},
    {"smart_guides", "Smart Guides"},
    {"brush_preview", "Brush Preview"},
    {"mesh", "Mesh"},
    {"edit_pins", "Edit Pins"},
    {"canvas_guides", "Canvas Guides"},
    {"artboard_guides", "Artboard Guides"},
}};

// The labels of the 32-bit preview methods; the methods themselves are the command's.
constexpr std::array<std::pair<std::string_view, std::string_view>, 2> kPreviewMethodLabels = {{
    {"exposureGamma", "Exposure and Gamma"},
    {"highlightCompression", "Highlight Compression"},
}};
// Not part of `handles`; `menu` tests for it separately because the engine command does the actual
// work.
constexpr std::string_view kPreviewCommand = "view.thirtyTwoBitPreviewOptions";
constexpr widgets::ValueRange kCustomRatioRange{0.1f, 10.0f};

// The declaration of the 32-bit preview command's parameter `key`, or null.
const corvanthel_engine::params::Decl* preview_decl(std::string_view key) {
  // The dialog takes its choices and ranges from the command's own declaration, so the two cannot
  // drift apart.
  const corvanthel_engine::CommandSpec* spec = corvanthel_engine::commands::find(kPreviewCommand);
  if (spec == nullptr) return nullptr;
  const auto it = std::ranges::find(spec->decls, key, &corvanthel_engine::params::Decl::key);
  return it != spec->decls.end() ? &*it : nullptr;
}

// Falls back to a default `ValueRange` when the command or the parameter is not declared.
widgets::ValueRange declared_range(std::string_view key) {
  const corvanthel_engine::params::Decl* d = preview_decl(key);
  return d != nullptr ? widgets::ValueRange{d->lo, d->hi} : widgets::ValueRange{};
}

// The active document's 32-bit preview settings as the dialog's form.
json::Object preview_form(const corvanthel_engine::Session& engine,
                          const corvanthel_engine::DocState& state) {
  namespace proof_sim = corvanthel_engine::proof_sim;
  // A document without a stored entry shows the defaults of `HdrPreview`. The lookup adds nothing
  // to the store, so opening the dialog leaves the settings alone.
  const auto stored = engine.color.hdr_previews.find(state.doc->id);
  const proof_sim::HdrPreview p =
      stored != engine.color.hdr_previews.end() ? stored->second : proof_sim::HdrPreview{};
  return json::Object{{"method", std::string(proof_sim::name(p.method))},
                      {"exposure", double(p.exposure)},
                      {"gamma", double(p.gamma)}};
}

// A member that is missing or not a number reads as 0. JSON numbers come in unsigned, signed and
// floating kinds, and each is read through its own accessor before the conversion to float.
float form_number(const json::Object& form, std::string_view key) {
  const json::Value* v = form.find(key);
  if (v == nullptr || !v->is_number()) return 0.0f;
  switch (v->kind()) {
    case json::Kind::UInt: return float(v->as_uint());
    case json::Kind::Int: return float(v->as_int());
    default: return float(v->as_float());
  }
}

// `english` is also the text the translation is looked up by. The layout width is held to at least
// 1, so a row with no room left does not pass zero or a negative width.
void small_label(uik::Ui& ui, std::string_view english, float size, uik::Color32 color) {
  auto galley =
      ui.ctx().layout(std::string(i18n::t(english)), {size, uik::FontFamily::proportional()}, color,
                      std::max(ui.available_width(), 1.0f));
  const auto [rect, r] = ui.allocate_exact_size(galley->size(), uik::Sense::hover());
  (void)r;
  ui.painter().galley(rect.min, std::move(galley), color);
}

// The field edits a copy, and the form is written when the text differs. A member that is missing
// or not text shows as empty and stays untouched until the user types. The widget id comes from
// `key`, so two text rows in one dialog need different keys.
void text_row(uik::Ui& ui, std::string_view label, json::Object& form, std::string_view key,
              const Tokens& t) {
  ui.horizontal([&](uik::Ui& row) {
    small_label(row, label, 11.0f, t.text);
    const json::Value* v = form.find(key);
    std::string text = v != nullptr && v->is_string() ? v->as_string() : std::string();
    const std::string before = text;
    (void)row.add(uik::TextEdit::singleline(text).with_desired_width(180.0f).with_id(
        uik::Id::from("ws-text").with(key)));
    if (text != before) form.insert_or_assign(key, std::move(text));
  });
}

// Anything but a stored true shows as unchecked. The form is written on a click, so a missing
// member stays missing until then.
void checkbox_row(uik::Ui& ui, std::string_view label, json::Object& form, std::string_view key) {
  const json::Value* v = form.find(key);
  bool on = v != nullptr && v->is_bool() && v->as_bool();
  if (widgets::checkbox(ui, on, label).clicked()) form.insert_or_assign(key, on);
}

// The slider and the number field share one local `value`, so a change made in either ends up in
// the form through the single comparison at the end.
void number_row(uik::Ui& ui, std::string_view label, json::Object& form, std::string_view key,
                widgets::ValueRange range, const Tokens& t) {
  constexpr float kLabelWidth = 70.0f;
  constexpr float kFieldWidth = 60.0f;
  ui.horizontal([&](uik::Ui& row) {
    // The fixed label width makes the sliders of stacked rows start at the same place, whatever
    // the length of the translated label.
    row.scope([&](uik::Ui& cell) {
      cell.set_min_width(kLabelWidth);
      cell.set_width(kLabelWidth);
      small_label(cell, label, 11.0f, t.text);
    });
    float value = form_number(form, key);
    const float before = value;
    // The slider gets what the number field and one gap leave over: with 240 available and a gap
    // of 8 that is 240 - 60 - 8 = 172. With 100 available the 32 left are raised to 60.
    const float slider_width =
        std::max(row.available_width() - kFieldWidth - row.spacing().item_spacing.x, 60.0f);
    // Each row builds the same pair of widgets, so `key` keeps the ids of the Exposure row apart
    // from those of the Gamma row.
    row.push_id(key, [&](uik::Ui& cell) {
      cell.scope([&](uik::Ui& box) {
        box.set_width(slider_width);
        (void)widgets::slider(box, value, range);
      });
      (void)widgets::value_field(cell, value, range, "", kFieldWidth);
    });
    // An untouched number keeps its stored value. Writing it back each frame would replace it with
    // its float rounding, for example 2.2 with about 2.20000005.
    if (value != before) form.insert_or_assign(key, double(value));
  });
}

void preview32_body(uik::Ui& ui, json::Object& form, const Tokens& t) {
  const json::Value* given = form.find("method");
  // A form without a usable method is shown as Exposure and Gamma, but the form itself gets a
  // method when the dropdown reports a change.
  std::string method =
      given != nullptr && given->is_string() ? given->as_string() : std::string("exposureGamma");
  std::vector<std::pair<std::string, std::string>> choices;
  if (const corvanthel_engine::params::Decl* d = preview_decl("method")) {
    // A declared method without an entry in `kPreviewMethodLabels` is listed under its raw word,
    // so it can be chosen even before it has a label.
    for (const std::string_view word : d->choices) {
      const auto label = std::ranges::find(kPreviewMethodLabels, word,
                                           &std::pair<std::string_view, std::string_view>::first);
      choices.emplace_back(
          std::string(word),
          std::string(i18n::t(label != kPreviewMethodLabels.end() ? label->second : word)));
    }
  }
  if (widgets::dropdown(ui, "p32-method", method, choices, 220.0f))
    form.insert_or_assign("method", method);
  ui.add_space(4.0f);
  // The rows stay in the form under the other method, drawn faded and out of reach.
  const bool own_rows = method == "exposureGamma";
  ui.add_enabled_ui(own_rows, [&](uik::Ui& rows) {
    if (!own_rows) rows.painter_mut().set_opacity(0.45f);
    number_row(rows, "Exposure:", form, "exposure", declared_range("exposure"), t);
    number_row(rows, "Gamma:", form, "gamma", declared_range("gamma"), t);
  });
}

// A name without a branch falls through to the extras checkboxes. A new dialog therefore needs a
// branch here, one in `title_of` and one in `dialog_command`.
void dialog_body(CorvanthelApp& app, uik::Ui& ui, std::string_view name, json::Object& form,
                 const Tokens& t) {
  if (name == "preview32") {
    preview32_body(ui, form, t);
    return;
  }
  if (name == "customPar") {
    text_row(ui, "Name:", form, "name", t);
    number_row(ui, "Factor:", form, "ratio", kCustomRatioRange, t);
    return;
  }
  if (name == "newWorkspace") {
    text_row(ui, "Name:", form, "name", t);
    small_label(ui, "Capture", 11.0f, t.text);
    small_label(ui,
                "Panel locations are saved in the workspace. Keyboard shortcuts, menus and "
                "toolbar are optional.",
                10.5f, t.text_muted);
    // These keys are parameter names from `kWorkspaceDecls`, because `dialog_command` passes this
    // form on as the parameters unchanged.
    checkbox_row(ui, "Keyboard Shortcuts", form, "keyboardShortcuts");
    checkbox_row(ui, "Menus", form, "menus");
    checkbox_row(ui, "Toolbar", form, "toolbar");
    return;
  }
  if (name == "deleteWorkspace") {
    std::vector<std::pair<std::string, std::string>> names;
    for (const auto& [saved, value] : app.engine.prefs.workspaces) {
      (void)value;
      names.emplace_back(saved, saved);
    }
    // With nothing saved the body stays empty; `windows` still draws the buttons below it.
    if (names.empty()) return;
    const json::Value* v = form.find("name");
    std::string chosen = v != nullptr && v->is_string() ? v->as_string() : std::string();
    if (widgets::dropdown(ui, "ws-delete", chosen, names, 220.0f))
      form.insert_or_assign("name", std::move(chosen));
    return;
  }
  for (const ExtrasRow& row : kExtrasRows) checkbox_row(ui, row.label, form, row.key);
}

// One latch of the Modifier Keys panel: a toggle button captioned as the shortcut texts show
// the key, 14 points, at least 40 by 30 points.
void latch_button(uik::Ui& ui, std::string_view key, bool& latched, const Tokens& t) {
  // The very large width limit keeps the caption on one line.
  auto galley = ui.ctx().layout(shortcuts::pretty(key), {14.0f, uik::FontFamily::proportional()},
                                t.text, 1.0e6f);
  uik::Button button{std::string()};
  button.with_galleys(std::move(galley), nullptr)
      .with_min_size({40.0f, 30.0f})
      .with_selected(latched);
  // `latched` refers into `canvas::latched_keys`, so the flip takes effect there directly.
  if (ui.push_id(key, [&](uik::Ui& cell) { return cell.add(button); }).inner.clicked())
    latched = !latched;
}

// The panel's own visibility is a flag in the shell row, while the latches belong to the canvas;
// closing the panel here leaves them as they are.
void modifier_panel(CorvanthelApp& app, uik::Context& ctx) {
  ShellUi& s = workspace_ui::shell_ui(app);
  canvas::LatchedKeys& keys = canvas::latched_keys(app);
  bool close = false;
  const std::string title(i18n::t("Modifier Keys"));
  analysis_ui::panel_window(ctx, analysis_ui::PanelPlace{"Modifier Keys", 150.0f, 40.0f, 40.0f},
                            analysis_ui::panels_area(app), app.engine.prefs.workspace_locked,
                            [&](uik::Ui& ui) {
                              const Tokens t = paint_util::tokens_of(ui);
                              close = analysis_ui::title_row(ui, title);
                              ui.horizontal([&](uik::Ui& row) {
                                latch_button(row, "Shift", keys.shift, t);
                                latch_button(row, "Cmd", keys.command, t);
                                latch_button(row, "Alt", keys.alt, t);
                              });
                            });
  // The close request is held in `close` until the window call has returned; from the next frame
  // on, `windows` skips the panel.
  if (close) s.modifier_panel = false;
}

}  // namespace

bool built_in(std::string_view name) { return std::ranges::find(kBuiltIn, name) != kBuiltIn.end(); }

// True for the ids `menu` deals with beyond the preview command, for which this returns false.
bool handles(std::string_view id) {
  return std::ranges::find(kIds, id) != kIds.end() || id == "window.panel.modifierKeys" ||
         id == "view.show.showExtrasOptions" || id == "view.pixelAspectRatio.custom";
}

// An empty optional means the command is not taken here and the caller has to run it some other
// way. A `MenuResult` with an error means it was taken and refused.
std::optional<MenuResult> menu(CorvanthelApp& app, std::string_view id, const json::Value& params) {
  if (id == kPreviewCommand) {
    // With parameters, or with no document to preview, the engine command takes it.
    const corvanthel_engine::DocState* state = app.engine.active_doc();
    if (has_params(params) || state == nullptr) return std::nullopt;
    // On OK the dialog sends this same id with the form as parameters, a call the test above
    // leaves to the engine command.
    return open(app, "preview32", preview_form(app.engine, *state));
  }
  if (!handles(id)) return std::nullopt;
  if (id == "window.panel.modifierKeys") return modifier_keys(app, params);
  if (id == "view.show.showExtrasOptions") {
    if (has_params(params)) return show_extras(app, params);
    // The form starts from the current options and holds their full set, so OK sends every option
    // back, changed or not.
    return open(app, "extrasOptions", view_cmds::to_json(app.ui_state.view_options.show));
  }
  if (id == "view.pixelAspectRatio.custom") {
    if (has_params(params)) return custom_par(app, params);
    return open(app, "customPar", json::Object{{"name", ""}, {"ratio", 1.0}});
  }
  // Select and lock have no dialog: without parameters, select reports an error and lock toggles.
  if (id == "window.workspace.select") return select(app, params);
  if (id == "window.workspace.lockWorkspace") return lock(app, params);
  if (id == "window.workspace.newWorkspace") {
    if (has_params(params)) return new_workspace(app, params);
    // The boxes start ticked here, whereas a request that leaves the flags out captures none of
    // the three.
    return open(app, "newWorkspace",
                json::Object{
                    {"name", ""}, {"keyboardShortcuts", true}, {"menus", true}, {"toolbar", true}});
  }
  // Reached for the delete command because every other accepted id has returned by now. An id
  // added to `handles` needs its own branch above, or it would be treated as a delete.
  if (has_params(params)) return delete_workspace(app, params);
  const auto& saved = app.engine.prefs.workspaces;
  // Preselects the first saved name in the map's order, or an empty name when nothing is saved.
  return open(app, "deleteWorkspace",
              json::Object{{"name", saved.empty() ? std::string() : saved.begin()->first}});
}

// All checks come before the first change, so a refused request leaves preferences and UI state
// untouched. An existing workspace of the same name is overwritten, and the result says so.
MenuResult new_workspace(CorvanthelApp& app, const json::Value& params) {
  const WorkspaceRequest r = request_of(params);
  // Trimmed before the checks, so a name of blanks counts as empty and " Motion " is refused as a
  // built-in name.
  const std::string name =
      r.name ? std::string(corvanthel_base::trim_unicode_whitespace(*r.name)) : "";
  if (name.empty()) return std::unexpected(std::string("a workspace needs a name"));
  if (built_in(name)) return std::unexpected("\"" + name + "\" is a built-in workspace");
  const UiState& ui = app.ui_state;
  // Panels, tabs and dock are stored in every workspace. The three optional sections are left out
  // when not requested, and `apply_custom` takes a missing section as "keep the current setting".
  json::Object saved{{"panels", json_forms::to_json(ui.panels)},
                     {"dockTabs", json_forms::to_json(ui.dock_tabs)},
                     {"dock", ui.dock.to_value()}};
  const prefs::Preferences& p = app.engine.prefs;
  if (r.keyboard_shortcuts) saved.insert_or_assign("shortcuts", string_map_json(p.shortcuts));
  if (r.menus) saved.insert_or_assign("menus", prefs::to_json(p.menus));
  if (r.toolbar) saved.insert_or_assign("toolbar", prefs::to_json(p.toolbar));
  // Has to be read before the insertion, after which the name is always present.
  const bool replaced = app.engine.prefs.workspaces.contains(name);
  ++app.engine.prefs_revision;
  app.engine.prefs.workspaces.insert_or_assign(name, json::Value(std::move(saved)));
  // The new workspace becomes current without being applied, since it was just captured from the
  // state on screen.
  app.ui_state.workspace = name;
  return json::Value(json::Object{{"workspace", name}, {"replaced", replaced}});
}

MenuResult delete_workspace(CorvanthelApp& app, const json::Value& params) {
  const std::optional<std::string> name = request_of(params).name;
  if (!name) return std::unexpected(std::string("pass `name`"));
  auto& saved = app.engine.prefs.workspaces;
  const auto it = saved.find(*name);
  if (it == saved.end()) return std::unexpected("no saved workspace \"" + *name + "\"");
  // Keeps the UI state from naming an erased entry, which `apply_custom` could no longer find.
  if (*name == app.ui_state.workspace)
    return std::unexpected("\"" + *name + "\" is the current workspace; switch to another first");
  // Raised after the checks, so a refused deletion does not mark the preferences as changed.
  ++app.engine.prefs_revision;
  saved.erase(it);
  return json::Value(json::Object{{"deleted", *name}});
}

// Applies the saved workspace named in the UI state. False means there is no entry of that name,
// as for a built-in one, and nothing has been changed.
bool apply_custom(CorvanthelApp& app) {
  const auto it = app.engine.prefs.workspaces.find(app.ui_state.workspace);
  if (it == app.engine.prefs.workspaces.end()) return false;
  // A copy, so the section pointers taken below refer to this local value and not into the
  // preferences being written.
  const json::Value saved = it->second;
  // Starts from a default dock, so that nothing of the previous layout carries over where the
  // saved value is silent.
  app.ui_state.dock = dock::DockLayout{};
  dock::apply(app.ui_state, saved);
  if (!saved.is_object()) return true;
  const json::Value* shortcuts = saved.find("shortcuts");
  const json::Value* menus_value = saved.find("menus");
  const json::Value* toolbar = saved.find("toolbar");
  // A workspace with panels alone leaves the preferences as they are, so their revision must not
  // move.
  if (shortcuts == nullptr && menus_value == nullptr && toolbar == nullptr) return true;
  prefs::Preferences& p = app.engine.prefs;
  ++app.engine.prefs_revision;
  // Each section is replaced whole or not at all: one that is missing or unreadable leaves the
  // current setting in place, without stopping the others.
  if (auto m = string_map(shortcuts)) p.shortcuts = std::move(*m);
  if (menus_value != nullptr)
    if (auto m = prefs::read_menus(*menus_value)) p.menus = std::move(*m);
  if (toolbar != nullptr)
    if (auto m = prefs::read_toolbar(*toolbar)) p.toolbar = std::move(*m);
  return true;
}

// Replaces whatever dialog was open, along with its unsaved form; there is one slot. A form that
// is not an object becomes an empty one.
json::Value open(CorvanthelApp& app, std::string_view name, const json::Value& form) {
  workspace_ui::shell_ui(app).dialog =
      std::pair{std::string(name), form.is_object() ? form.as_object() : json::Object{}};
  return json::Object{{"dialog", name}};
}

// The counterpart of the `open` calls in `menu`: maps a dialog name back to the command that
// opened it. Unlike `title_of` it has no fallback, so an unknown name gives none and `windows`
// closes the dialog.
std::optional<std::pair<std::string, json::Value>> dialog_command(std::string_view name,
                                                                  const json::Object& form) {
  // A missing member becomes JSON null, so the key is still present in the parameters and the
  // object is not empty.
  const auto member = [&form](std::string_view key) {
    const json::Value* v = form.find(key);
    return v != nullptr ? *v : json::Value();
  };
  if (name == "newWorkspace")
    return std::pair{std::string("window.workspace.newWorkspace"), json::Value(form)};
  if (name == "deleteWorkspace")
    return std::pair{std::string("window.workspace.deleteWorkspace"),
                     json::Value(json::Object{{"name", member("name")}})};
  if (name == "extrasOptions")
    return std::pair{std::string("view.show.showExtrasOptions"), json::Value(form)};
  if (name == "preview32")
    return std::pair{std::string("view.thirtyTwoBitPreviewOptions"), json::Value(form)};
  if (name == "customPar")
    return std::pair{
        std::string("view.pixelAspectRatio.custom"),
        json::Value(json::Object{{"name", member("name")}, {"ratio", member("ratio")}})};
  return std::nullopt;
}

// Called per frame. The Modifier Keys panel is drawn on its own, whether or not a dialog is open.
void windows(CorvanthelApp& app, uik::Context& ctx) {
  if (workspace_ui::shell_ui(app).modifier_panel) modifier_panel(app, ctx);
  if (!workspace_ui::shell_ui(app).dialog) return;
  // Copies name and form, so the widgets edit local values; they reach the shell row further down,
  // depending on the outcome.
  auto [name, form] = *workspace_ui::shell_ui(app).dialog;
  const Tokens t = Tokens::get(ctx);
  enum class Outcome : std::uint8_t { Open, Cancel, Ok } outcome = Outcome::Open;
  const std::string title(i18n::t(title_of(name)));
  // Above the floating panels, as the other dialogs are.
  const uik::ModalResponse shown =
      uik::Modal(uik::Id::from("workspace-dialog"))
          .with_backdrop(uik::Color32::transparent())
          .with_pos(ctx.screen_rect().center(), uik::Align2::center_center())
          .show(ctx, [&](uik::Ui& ui) {
            ui.set_width(340.0f);
            small_label(ui, title_of(name), 13.0f, t.text_strong);
            widgets::hairline(ui);
            ui.add_space(6.0f);
            dialog_body(app, ui, name, form, t);
            ui.add_space(8.0f);
            const std::array<widgets::DialogButton, 2> buttons = {{
                {name == "deleteWorkspace" ? "Delete" : "OK", 70.0f, widgets::ButtonRole::Primary},
                {"Cancel", 70.0f, widgets::ButtonRole::Cancel},
            }};
            // Every role other than Primary counts as Cancel.
            if (const auto clicked = widgets::dialog_buttons(ui, buttons))
              outcome = *clicked == widgets::ButtonRole::Primary ? Outcome::Ok : Outcome::Cancel;
          });
  // Escape is taken when no button was clicked in this frame, so a click on OK wins over it.
  if (outcome == Outcome::Open && shown.take_escape(ctx)) outcome = Outcome::Cancel;
  if (outcome == Outcome::Cancel) {
    workspace_ui::shell_ui(app).dialog.reset();
    return;
  }
  if (outcome == Outcome::Open) {
    // Still open: the edits of this frame are stored for the next one, or typed text would be lost
    // at once. The check guards the access in case the dialog was closed meanwhile.
    if (workspace_ui::shell_ui(app).dialog)
      workspace_ui::shell_ui(app).dialog->second = std::move(form);
    return;
  }
  const auto command = dialog_command(name, form);
  if (!command) {
    workspace_ui::shell_ui(app).dialog.reset();
    return;
  }
  // Stored before the command runs, so that if it fails the dialog stays open with the latest
  // input and the user can correct it.
  workspace_ui::shell_ui(app).dialog->second = form;
  CommandResult ran = menus::invoke(app, ctx, command->first, command->second);
  if (!ran) {
    // The reason for the failure goes to the status line, for example that a workspace needs a
    // name.
    app.ui_state.status = ran.error().message;
    app.ui_state.status_error = true;
    return;
  }
  workspace_ui::shell_ui(app).dialog.reset();
}

// Both overloads must use the same row key, or readers and writers would see different state.
ShellUi& shell_ui(AppInterface& ui) { return ui.rows.row<ShellUi>("shell_ui"); }
const ShellUi& shell_ui(const AppInterface& ui) { return ui.rows.row<ShellUi>("shell_ui"); }

}  // namespace corvanthel_ui::workspace_ui
