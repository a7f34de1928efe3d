/*
 * Serves named control requests against the running app: `dispatch` finds the method in a table
 * and calls it with the request's params. A method answers with a reply ready now, with a job to
 * wait for, or with a frame or screenshot still to come. Operations that may start a job go
 * through `run_waiting`, which chooses between the first two. Commands, menu entries and dialog
 * confirmations are put to the installed gate before they run. Synthesised keys, text and clicks
 * are queued on the app for a coming frame, while `ui_pointer` drives the canvas at once.
 */
#include "corvanthel_ui/control.hpp"
#include "corvanthel_ui/layer_style.hpp"
#include "corvanthel_ui/new_doc_ui.hpp"
#include "corvanthel_ui/sizing.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "canvas_window/paint_mouse.hpp"
#include "canvas_window/tool_dispatch.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/commands.hpp"
#include "corvanthel_engine/interface_support.hpp"
#include "corvanthel_ui/canvas_tool_menu.hpp"
#include "corvanthel_ui/color_picker_ui.hpp"
#include "corvanthel_ui/dock.hpp"
#include "corvanthel_ui/jobs_ui.hpp"
#include "corvanthel_ui/layer_pick_ui.hpp"
#include "corvanthel_ui/lib.hpp"
#include "corvanthel_ui/menus.hpp"
#include "corvanthel_ui/notices.hpp"
#include "corvanthel_ui/panel_dialog.hpp"
#include "corvanthel_ui/preset_files_ui.hpp"
#include "corvanthel_ui/tool_events.hpp"
#include "corvanthel_uikit/context.hpp"
#include "shell/file_open.hpp"
#include "shell/gpu_status.hpp"
#include "shell/script_events_off.hpp"
#include "tools/tool_row.hpp"
#include "widgets/dialog_fields.hpp"
#include "widgets/requests.hpp"
#include "widgets/shortcuts.hpp"

namespace corvanthel_ui::control {

namespace uik = corvanthel_uikit;
using Object = json::Object;
using Value = json::Value;

namespace {

// ---- parameters ----

const Value* member(const Value& params, std::string_view key) {
  // Null for params that are no object as well as for an absent key, so the readers below need not
  // test the shape of the params first.
  return params.is_object() ? params.as_object().find(key) : nullptr;
}
// A member of another type reads as absent, so a caller's "missing" error also covers a number
// given where text is due.
std::optional<std::string> text_param(const Value& params, std::string_view key) {
  const Value* v = member(params, key);
  return v && v->is_string() ? std::optional<std::string>(v->as_string()) : std::nullopt;
}
// A non-negative integer without fraction or exponent.
std::optional<std::uint64_t> uint_param(const Value& params, std::string_view key) {
  // Only the unsigned kind passes: -1 and 2.0 read as absent rather than being rounded or cast,
  // which suits ids and indexes.
  const Value* v = member(params, key);
  return v && v->kind() == json::Kind::UInt ? std::optional<std::uint64_t>(v->as_uint())
                                            : std::nullopt;
}
// Takes integers and fractions alike and gives a double; callers narrow it to float or clamp it
// themselves.
std::optional<double> number_param(const Value& params, std::string_view key) {
  const Value* v = member(params, key);
  return v && v->is_number() ? std::optional<double>(corvanthel_engine::commands::number_of(*v))
                             : std::nullopt;
}
std::optional<bool> bool_param(const Value& params, std::string_view key) {
  const Value* v = member(params, key);
  return v && v->is_bool() ? std::optional<bool>(v->as_bool()) : std::nullopt;
}

// Returns the refusal's text, and nothing when the command may go ahead, which is also the answer
// when no gate is installed. A caller must ask before it changes any state and hand the text back
// as its error.
std::optional<std::string> gate(CorvanthelApp& app, std::string_view id, const Value& params) {
  if (!app.services.ui_command_gate) return std::nullopt;
  return app.services.ui_command_gate(id, params);
}

// JSON has no form for NaN or infinity, so such a number is reported as null.
Value finite(double v) { return std::isfinite(v) ? Value(v) : Value(); }

// ---- methods ----

using Method = ControlOutcome (*)(CorvanthelApp&, uik::Context&, const Value&, bool wait);

// The common body of `engine.execute` and `ui.menu.invoke`; `menu` forces the menu route. The id
// is read from "command" first and from "id" only when that is absent or no text.
ControlOutcome execute_or_invoke(CorvanthelApp& app, uik::Context& ctx, const Value& params,
                                 bool wait, bool menu) {
  auto id = text_param(params, "command");
  if (!id) id = text_param(params, "id");
  if (!id) return err("missing `command`");
  const Value* given = member(params, "params");
  // Absent params become an empty object, and the gate is shown the very value that the command
  // then runs with.
  const Value command_params = given ? *given : Value(Object{});
  // Asked before the scope opens and before anything runs, so a refused command leaves the state
  // as it was.
  if (auto refusal = gate(app, *id, command_params)) return err(*refusal);
  // Must be a named local: it lives until the function returns and so spans the operation that
  // `run_waiting` calls below.
  const AutomationScope served(app.ui_state, *id);
  // An id the engine knows runs in the engine; one it does not know falls through to the menus, so
  // `engine.execute` reaches entries that exist only there.
  if (!menu && corvanthel_engine::commands::find(*id) != nullptr)
    return run_waiting(app, wait, [&] { return app.run_command(*id, command_params); });
  return run_waiting(app, wait, [&] { return menus::invoke(app, ctx, *id, command_params); });
}

ControlOutcome engine_execute(CorvanthelApp& app, uik::Context& ctx, const Value& params,
                              bool wait) {
  return execute_or_invoke(app, ctx, params, wait, false);
}
ControlOutcome menu_invoke(CorvanthelApp& app, uik::Context& ctx, const Value& params, bool wait) {
  return execute_or_invoke(app, ctx, params, wait, true);
}

// Answers with the result of the engine's own `command.list`; the request's params are not looked
// at.
ControlOutcome engine_commands(CorvanthelApp& app, uik::Context&, const Value&, bool) {
  return wrap(app.run_command("command.list", Value(Object{})));
}

ControlOutcome jobs_list(CorvanthelApp& app, uik::Context&, const Value&, bool) {
  // Goes to the engine directly rather than through `run_waiting`, so the method ignores `wait`
  // and its reply holds the list itself.
  auto dispatched = app.engine.dispatch("jobs.list", Value(Object{}), false);
  if (!dispatched) return err(to_string(dispatched.error()));
  if (auto* done = std::get_if<corvanthel_engine::Done>(&*dispatched))
    return ok(std::move(done->value));
  // Anything but `Done` is a job here, and it is waited for on the spot so that both paths answer
  // with a finished value.
  auto waited = app.engine.wait_job(std::get<corvanthel_engine::Job>(*dispatched).id);
  if (!waited) return err(to_string(waited.error()));
  return ok(std::move(*waited));
}

// Three cases: an unsigned id cancels that one job, an absent or null `job` cancels all the
// running ones, and any other value is an error. The last case keeps a mistyped id such as "7"
// from cancelling everything.
ControlOutcome jobs_cancel(CorvanthelApp& app, uik::Context&, const Value& params, bool) {
  const Value* job = member(params, "job");
  if (job != nullptr && job->kind() == json::Kind::UInt) {
    const std::uint64_t id = job->as_uint();
    // The id is looked up among the running jobs first, so a finished or unknown job gives an
    // error instead of a count of 1.
    const auto running = app.engine.running_jobs();
    if (std::none_of(running.begin(), running.end(),
                     [&](const auto& info) { return info.id == id; }))
      return err("no running job " + std::to_string(id));
    jobs_ui::cancel(app, id);
    return ok(Object{{"cancelled", std::uint64_t{1}}});
  }
  if (job != nullptr && !job->is_null()) return err("`job` must be a job id");
  // The list is taken once before the first cancel, and its size is the count in the reply: three
  // running jobs answer {"cancelled": 3}, and none answers 0.
  const auto running = app.engine.running_jobs();
  for (const auto& info : running) jobs_ui::cancel(app, info.id);
  return ok(Object{{"cancelled", std::uint64_t{running.size()}}});
}

// Turns the notices of an open or save into the JSON array sent as "warnings"; an empty list stays
// an empty array.
json::Array texts(const std::vector<std::string>& list) {
  json::Array out;
  for (const auto& text : list) out.emplace_back(text);
  return out;
}

ControlOutcome app_open(CorvanthelApp& app, uik::Context&, const Value& params, bool) {
  const auto path = text_param(params, "path");
  if (!path) return err("missing `path`");
  auto opened = app.open_automation(*path);
  if (!opened) return err(opened.error().message);
  // The name comes from the opened document, but the path is the one the caller sent, unchanged.
  return ok(Object{{"name", opened->name}, {"path", *path}, {"warnings", texts(opened->notices)}});
}

ControlOutcome app_save(CorvanthelApp& app, uik::Context&, const Value& params, bool) {
  // The path is optional and is passed on as absent when missing. The reply therefore takes its
  // path from the save's result and not from the params.
  auto saved = app.save_automation(text_param(params, "path"));
  if (!saved) return err(saved.error().message);
  return ok(Object{{"path", saved->path}, {"warnings", texts(saved->notices)}});
}

ControlOutcome app_quit(CorvanthelApp& app, uik::Context& ctx, const Value&, bool) {
  app.quit_requested = true;
  ctx.send_viewport_cmd({uik::ViewportCommand::Kind::Close, {}, false});
  return ok(Value());
}

// Each branch answers with the new dialog's id, which `ui.dialog.set`, `ui.dialog.confirm`,
// `ui.dialog.apply` and `ui.dialog.cancel` take as "dialog". A kind that matches no branch, the
// empty one included, ends in the error at the bottom.
ControlOutcome dialog_open(CorvanthelApp& app, uik::Context&, const Value& params, bool) {
  // The kind is named by "kind", or by "dialog" as the colour picker's callers name it.
  const std::string kind =
      text_param(params, "kind").value_or(text_param(params, "dialog").value_or(""));
  // Two spellings are accepted for each kind and compared exactly, so "about" and "About" match
  // but "ABOUT" does not.
  const auto is = [&](std::string_view lower, std::string_view upper) {
    return kind == lower || kind == upper;
  };
  if (is("about", "About") || is("newDocument", "NewDocument")) {
    const bool about = is("about", "About");
    // The caller's fields are laid over the starting ones: a New Document request that names one
    // field keeps the initial values of the others, and a field not among them is added.
    Object fields = about ? Object{} : new_doc_ui::initial_fields(app);
    if (const Value* given = member(params, "fields"); given && given->is_object())
      for (const auto& [key, value] : given->as_object()) fields.insert_or_assign(key, value);
    const auto id = app.ui_state.open_dialog(about ? DialogKind::About : DialogKind::NewDocument,
                                             std::move(fields));
    return ok(Object{{"dialog", id}});
  }
  if (is("command", "Command")) {
    const auto command = text_param(params, "command");
    if (!command) return err("command dialogs need `command`");
    // Sizing commands have a dialog of their own, which gives no id without a document; this test
    // must come before the general command dialog, which would otherwise take them.
    if (sizing::is_sizing(*command)) {
      const auto id = sizing::open(app, *command);
      if (!id) return err("no document");
      return ok(Object{{"dialog", *id}});
    }
    const auto* spec = corvanthel_engine::commands::find(*command);
    // A command the engine does not know still gets a dialog, titled with its id in place of a
    // label.
    const auto id = app.open_command_dialog(*command, spec ? std::string(spec->label) : *command);
    return ok(Object{{"dialog", id}});
  }
  if (is("colorPicker", "ColorPicker")) {
    const auto target = text_param(params, "target");
    // Only "background" picks the background; a missing or different target opens the picker for
    // the foreground.
    const auto id = color_picker_ui::open(app, target == "background" ? "background" : "foreground");
    return ok(Object{{"dialog", id}});
  }
  if (is("layerStyle", "LayerStyle")) {
    // An optional "effect" names the page the dialog opens on (and switches that effect on).
    const auto effect = text_param(params, "effect");
    // The effect's name is checked before the dialog opens, so an unknown one leaves no dialog
    // behind.
    if (effect && layer_style::kind_row(*effect) == nullptr)
      return err("unknown effect `" + *effect + "`");
    const auto id =
        layer_style::open(app, effect ? std::optional<std::string_view>(*effect) : std::nullopt);
    if (!id) return err("no active layer");
    return ok(Object{{"dialog", *id}});
  }
  return err("unknown dialog kind `" + kind + "`");
}

// The command a file panel stands for in a refusal: what it was opened for, else what its kind
// of panel does.
std::string panel_command(const Dialog& panel) {
  // An empty `automation` text counts as none and falls through to the panel's mode, where
  // anything but "save" stands for opening.
  if (panel.automation && !panel.automation->empty()) return *panel.automation;
  const Value* mode = panel.fields.find("__filePanel");
  return mode != nullptr && mode->is_string() && mode->as_string() == "save" ? "file.saveAs"
                                                                             : "file.open";
}

// The pointer leads into the dialog list itself, so it must not be kept across a call that opens
// or closes dialogs. Null when no dialog has the id.
Dialog* find_dialog(CorvanthelApp& app, std::uint64_t id) {
  for (Dialog& d : app.ui_state.dialogs)
    if (d.id == id) return &d;
  return nullptr;
}

// Writes one field of an open dialog without confirming it; the gate is asked later, when the
// dialog is confirmed or applied, and then sees the value set here.
ControlOutcome dialog_set(CorvanthelApp& app, uik::Context&, const Value& params, bool) {
  const auto id = uint_param(params, "dialog");
  const auto field = text_param(params, "field");
  if (!id || !field) return err("need `dialog` and `field`");
  Dialog* dialog = find_dialog(app, *id);
  if (dialog == nullptr) return err("no dialog " + std::to_string(*id));
  // A file panel's fields are where it looks and what it chooses: a person's alone.
  if (file_panel::owns(dialog->fields))
    return err(app.refuse_panel(panel_command(*dialog)).message);
  // A missing `value` stores null. The field's name is not compared with those the dialog already
  // has, so a new name adds a field.
  const Value* value = member(params, "value");
  dialog->fields.insert_or_assign(*field, value ? *value : Value());
  return ok(Value());
}

ControlOutcome dialog_cancel(CorvanthelApp& app, uik::Context&, const Value& params, bool) {
  const auto id = uint_param(params, "dialog");
  auto& dialogs = app.ui_state.dialogs;
  // A missing id ends up at `end()` just as an unknown one does, so both give the same error and
  // `erase` never receives the end position.
  const auto it = id ? std::find_if(dialogs.begin(), dialogs.end(),
                                    [&](const Dialog& d) { return d.id == *id; })
                     : dialogs.end();
  if (it == dialogs.end()) return err("no such dialog");
  dialogs.erase(it);
  return ok(Value());
}

// A preferences-module dialog confirmed or applied by a client: the gate is asked about each
// command it would run, with the preference sections that would change.
std::optional<std::string> gate_prefs_dialog(CorvanthelApp& app, const Dialog& dialog) {
  // Dialogs that do not belong to the preferences module have nothing to ask here and pass. For
  // the others the first refusal ends the loop and becomes the answer.
  if (!prefs_ui::owns(dialog.fields)) return std::nullopt;
  for (const auto& [command, params] : prefs_ui::gated_commands(app, dialog.fields))
    if (auto refusal = gate(app, command, params)) return refusal;
  return std::nullopt;
}

// All gates are asked first and the dialog is confirmed last. With no dialog of the given id no
// gate is asked, and what `confirm_dialog` returns becomes the reply.
ControlOutcome dialog_confirm(CorvanthelApp& app, uik::Context& ctx, const Value& params,
                              bool wait) {
  const auto id = uint_param(params, "dialog");
  if (!id) return err("missing `dialog`");
  // Holds its own copy of the text, as the dialog it is read from may be gone once the
  // confirmation has run.
  std::string served_id;
  if (const Dialog* dialog = find_dialog(app, *id)) {
    const auto command = widgets::FormRead(dialog->fields, widgets::kDialogFields)->command;
    if (command) {
      // The gate receives the dialog's fields as they stand now, with whatever `ui.dialog.set` has
      // written into them, since these are what would be confirmed.
      if (auto refusal = gate(app, *command, Value(dialog->fields))) return err(*refusal);
    }
    if (auto refusal = gate_prefs_dialog(app, *dialog)) return err(*refusal);
    // The confirmation serves the dialog's command, or the request that opened the dialog.
    served_id = command                            ? *command
                : file_panel::owns(dialog->fields) ? panel_command(*dialog)
                                                   : dialog->automation.value_or(std::string());
  }
  // Opened for an empty id too, when neither a command nor an opening request is known, and kept
  // until the confirmation has returned.
  const AutomationScope served(app.ui_state, served_id);
  return run_waiting(app, wait, [&] { return app.confirm_dialog(ctx, *id); });
}

// Applies a preferences dialog. It asks the same preferences gate as the confirmation does, so
// that applying is no way round a refusal there.
ControlOutcome dialog_apply(CorvanthelApp& app, uik::Context&, const Value& params, bool wait) {
  const auto id = uint_param(params, "dialog");
  if (!id) return err("missing `dialog`");
  if (const Dialog* dialog = find_dialog(app, *id)) {
    if (auto refusal = gate_prefs_dialog(app, *dialog)) return err(*refusal);
  }
  return run_waiting(app, wait, [&]() -> OpResult {
    auto applied = prefs_ui::apply(app, *id);
    // `prefs_ui::apply` fails with plain text; it is wrapped as a command error because
    // `run_waiting` takes operations that return an `OpResult`.
    if (!applied) return std::unexpected(UiError{UiErrorCode::Command, std::move(applied.error())});
    return std::move(*applied);
  });
}

ControlOutcome menu_list(CorvanthelApp& app, uik::Context&, const Value&, bool) {
  json::Array out;
  for (const menus::MenuItem& item : menus::menu_items(app)) {
    json::Array path;
    for (const std::string& p : item.path) path.emplace_back(p);
    // "shortcut" and "checked" are null when the item has none, so an entry that cannot be ticked
    // (null) differs from one that is unticked (false).
    Object o{
        {"id", item.id},           {"label", item.label},
        {"path", std::move(path)}, {"shortcut", item.shortcut ? Value(*item.shortcut) : Value()},
        {"enabled", item.enabled}, {"checked", item.checked ? Value(*item.checked) : Value()}};
    // Unlike the members above, "color" is left out altogether when the item has no colour.
    if (item.color) o.insert_or_assign("color", *item.color);
    out.emplace_back(std::move(o));
  }
  return ok(std::move(out));
}

ControlOutcome window_open(CorvanthelApp& app, uik::Context& ctx, const Value& params, bool) {
  // The new window shows the active document, so the wanted one is made active first and stays so
  // afterwards. An index past the end is ignored: with two documents, 2 leaves the active one as
  // it is.
  if (const auto doc = uint_param(params, "document"); doc && *doc < app.engine.documents.size())
    app.engine.active = std::size_t(*doc);
  return wrap(menus::invoke(app, ctx, "window.newWindowForDocument", Value(Object{})));
}

ControlOutcome window_close(CorvanthelApp& app, uik::Context&, const Value& params, bool) {
  const auto id = uint_param(params, "window");
  if (!id) return err("missing `window`");
  // The number of windows removed tells whether the id existed; zero becomes the error.
  const auto removed =
      std::erase_if(app.ui_state.windows, [&](const DocWindow& w) { return w.id == *id; });
  if (removed == 0) return err("no window " + std::to_string(*id));
  return ok(Value());
}

ControlOutcome ui_inspect(CorvanthelApp& app, uik::Context& ctx, const Value&, bool) {
  return ok(inspect(app, ctx));
}

ControlOutcome ui_screenshot(CorvanthelApp& app, uik::Context& ctx, const Value& params, bool) {
  // Focus is asked for unless the caller sends "focus": false.
  if (bool_param(params, "focus").value_or(true))
    ctx.send_viewport_cmd({uik::ViewportCommand::Kind::Focus, {}, false});
  // The picture does not exist yet, so the outcome carries a fresh id and the optional path
  // instead of a reply, and a repaint is requested for a frame to take it from. `save_screenshot`
  // builds the JSON once there are pixels.
  const std::uint64_t id = app.ui_state.take_id();
  ctx.request_repaint();
  return outcome::Screenshot{id, text_param(params, "path")};
}

// ---- synthesised input ----

// The modifiers of params "modifiers" when that is an object, else of params itself.
uik::Modifiers modifiers_of(const Value& params) {
  // The nested object replaces the outer members and is not mixed with them: with "modifiers":
  // {"alt": true}, a "shift" beside it is not read.
  const Value* given = member(params, "modifiers");
  const Value& from = given != nullptr && given->is_object() ? *given : params;
  uik::Modifiers m;
  m.alt = bool_param(from, "alt").value_or(false);
  m.ctrl = bool_param(from, "ctrl").value_or(false);
  m.shift = bool_param(from, "shift").value_or(false);
  m.command = bool_param(from, "command").value_or(false);
  return m;
}

uik::PointerButton button_of(const Value& params) {
  const auto name = text_param(params, "button");
  if (name == "secondary" || name == "right") return uik::PointerButton::Secondary;
  if (name == "middle") return uik::PointerButton::Middle;
  // A missing or unknown name means the primary button.
  return uik::PointerButton::Primary;
}

ControlOutcome ui_key(CorvanthelApp& app, uik::Context& ctx, const Value& params, bool) {
  const auto name = text_param(params, "key");
  if (!name) return err("missing `key`");
  const auto key = shortcuts::key_named(*name);
  if (!key) return err("unknown key `" + *name + "`");
  const uik::Modifiers modifiers = modifiers_of(params);
  // A press needs its release, or the key would count as held in later frames. Both carry the same
  // modifiers and are queued together, in this order.
  app.synthetic_events.emplace_back(uik::event::KeyEvent{*key, true, false, modifiers});
  app.synthetic_events.emplace_back(uik::event::KeyEvent{*key, false, false, modifiers});
  // The reply waits for a frame, and an idle window may not draw one unless asked.
  ctx.request_repaint();
  return outcome::AfterFrame{};
}

ControlOutcome ui_type(CorvanthelApp& app, uik::Context& ctx, const Value& params, bool) {
  auto text = text_param(params, "text");
  if (!text) return err("missing `text`");
  // The whole text goes in as one text event, with no key presses beside it.
  app.synthetic_events.emplace_back(uik::event::Text{std::move(*text)});
  ctx.request_repaint();
  return outcome::AfterFrame{};
}

// Queues a pointer move to params (x, y) and, for a click, `clicks` presses and releases there.
ControlOutcome pointer_input(CorvanthelApp& app, uik::Context& ctx, const Value& params,
                             std::uint64_t clicks) {
  // A missing coordinate is 0. The position goes into the events as given, without the
  // document-to-screen conversion of `screen_point`.
  const uik::Vec2 pos{static_cast<float>(number_param(params, "x").value_or(0.0)),
                      static_cast<float>(number_param(params, "y").value_or(0.0))};
  const uik::PointerButton button = button_of(params);
  // The move comes first so that the pointer is already at the place when the press arrives.
  app.synthetic_events.emplace_back(uik::event::PointerMoved{pos});
  // Zero clicks queue the move alone, as `ui_move` uses it; two queue five events: move, press,
  // release, press, release.
  for (std::uint64_t i = 0; i < clicks; ++i) {
    app.synthetic_events.emplace_back(uik::event::PointerButtonEvent{pos, button, true, {}});
    app.synthetic_events.emplace_back(uik::event::PointerButtonEvent{pos, button, false, {}});
  }
  ctx.request_repaint();
  return outcome::AfterFrame{};
}

ControlOutcome ui_move(CorvanthelApp& app, uik::Context& ctx, const Value& params, bool) {
  return pointer_input(app, ctx, params, 0);
}

// More clicks than a person could make in a request are refused rather than queued.
constexpr std::uint64_t kMaxClicks = 1000;

ControlOutcome ui_click(CorvanthelApp& app, uik::Context& ctx, const Value& params, bool) {
  // A missing count, or one that is no unsigned integer, means a single click; an explicit 0 only
  // moves the pointer.
  const std::uint64_t count = uint_param(params, "count").value_or(1);
  // The limit itself is allowed: 1000 queues 2001 events with the move, and 1001 is refused before
  // anything is queued.
  if (count > kMaxClicks) return err("`count` must be at most " + std::to_string(kMaxClicks));
  return pointer_input(app, ctx, params, count);
}

// Shows the window, takes it out of the minimised state and gives it the keyboard focus.
ControlOutcome ui_focus(CorvanthelApp&, uik::Context& ctx, const Value&, bool) {
  // The focus comes last, since a hidden or minimised window has to be shown before it can
  // usefully take the keyboard.
  ctx.send_viewport_cmd({uik::ViewportCommand::Kind::Visible, {}, true});
  ctx.send_viewport_cmd({uik::ViewportCommand::Kind::Minimized, {}, false});
  ctx.send_viewport_cmd({uik::ViewportCommand::Kind::Focus, {}, false});
  ctx.request_repaint();
  return ok(Value());
}

// Asks for the window's inner size in points; a size the window system cannot give is its to
// adjust.
ControlOutcome ui_resize(CorvanthelApp&, uik::Context& ctx, const Value& params, bool) {
  // Each side falls back on its own: {"width": 900} asks for 900 by 800.
  const auto size = [&](std::string_view key, double fallback) {
    return static_cast<float>(number_param(params, key).value_or(fallback));
  };
  ctx.send_viewport_cmd({uik::ViewportCommand::Kind::InnerSize,
                         {},
                         false,
                         {size("width", 1280.0), size("height", 800.0)}});
  return ok(Value());
}

// Drives the canvas tools with pointer events in document pixels, at once.
ControlOutcome ui_pointer(CorvanthelApp& app, uik::Context& ctx, const Value& params, bool) {
  // The events go to one taker, tested in this order: an open Zuruvov workspace, then a colour
  // picker on top, then the canvas tools. Each of the first two returns early, so no tool acts
  // underneath it.
  const Value* events = member(params, "events");
  if (events == nullptr || !events->is_array()) return err("missing `events`");
  const uik::Modifiers given = modifiers_of(params);
  // An open Zuruvov workspace takes the events in document pixels as its preview would.
  if (distort_ui::distort(app).zuruvov) {
    using Kind = zuruvov_ui::PointerEvent::Kind;
    for (const Value& element : events->as_array()) {
      if (!element.is_object()) continue;
      // Any kind other than "down" and "up", a missing one included, is a move.
      const auto kind = text_param(element, "kind");
      zuruvov_ui::pointer(
          app,
          {kind == "down" ? Kind::Press
           : kind == "up" ? Kind::Release
                          : Kind::Move,
           static_cast<float>(number_param(element, "pressure").value_or(1.0)),
           number_param(element, "x").value_or(0.0), number_param(element, "y").value_or(0.0)},
          given);
    }
    ctx.request_repaint();
    return ok(distort_ui::distort(app).describe());
  }
  // "command" holds both the physical and the logical command key.
  const canvas::Mods mods{given.alt, given.ctrl, given.shift, given.command, given.command};
  // The tool stays chosen after the request. An unknown name keeps the current tool here, where
  // `ui_set` reports an error.
  if (const auto name = text_param(params, "tool")) {
    if (const auto tool = tool_from_name(*name)) app.ui_state.tool = *tool;
  }
  const bool space = bool_param(params, "space").value_or(false);
  const auto button = text_param(params, "button");
  const bool secondary = button == "right" || button == "secondary";
  // An open colour picker on top takes the events: a release is swallowed, the others sample.
  if (color_picker_ui::top(app)) {
    for (const Value& element : events->as_array()) {
      if (!element.is_object() || text_param(element, "kind") == "up") continue;
      color_picker_ui::sample_at(app, number_param(element, "x").value_or(0.0),
                                 number_param(element, "y").value_or(0.0));
    }
    return ok(Object{{"status", app.ui_state.status}});
  }
  canvas::Gestures& g = app.gestures;
  for (const Value& element : events->as_array()) {
    // An event starts as a drag at full pressure, and only "down" and "up" change its phase; a
    // missing kind or "move" therefore continues the stroke.
    canvas::ToolEvent e{canvas::Phase::Dragged, 1.0f, 0.0, 0.0};
    std::optional<canvas::PenSample> pen;
    if (element.is_object()) {
      e.x = number_param(element, "x").value_or(0.0);
      e.y = number_param(element, "y").value_or(0.0);
      e.pressure = static_cast<float>(number_param(element, "pressure").value_or(1.0));
      const auto kind = text_param(element, "kind");
      if (kind == "down") e.phase = canvas::Phase::Pressed;
      if (kind == "up") e.phase = canvas::Phase::Released;
      const auto tilt_x = number_param(element, "tiltX");
      const auto tilt_y = number_param(element, "tiltY");
      const auto rotation = number_param(element, "rotation");
      // One of the three pen values is enough to make a sample, with the others at 0. Without any
      // of them the event carries no pen data, as from a mouse.
      if (tilt_x || tilt_y || rotation) {
        pen = canvas::PenSample{e.pressure, static_cast<float>(tilt_x.value_or(0.0)),
                                static_cast<float>(tilt_y.value_or(0.0)),
                                static_cast<float>(rotation.value_or(0.0)), false};
      }
    }
    if (secondary) {
      const Tool tool = app.ui_state.tool;
      const bool pressed = e.phase == canvas::Phase::Pressed;
      // Events come in document pixels, but the menus opened below are placed on the screen, so
      // the point is converted first.
      const std::array<float, 2> at = screen_point(app, e.x, e.y);
      // With a layer-moving tool or the command key held, the secondary button picks layers. The
      // press alone opens the list, and `continue` keeps every phase of the event from the tool.
      if (tools::spec(tool).has(tools::kMovesLayers) || mods.command) {
        // The layers under the point to pick from, in place of any open tool menu.
        if (pressed) {
          app.ui_state.canvas_tool_menu.reset();
          (void)layer_pick_ui::open(app, at, e.x, e.y);
        }
        continue;
      }
      // Tools with a menu of their own come next; again only the press opens it, and drags and
      // releases are dropped.
      if (canvas_tool_menu::opens_for(tool)) {
        if (pressed) (void)canvas_tool_menu::open(app, tool, at);
        continue;
      }
      // The remaining tools let the paint code decide: false means the event ends here, true lets
      // it go on to the tool as a primary one would.
      if (!paint_mouse::pointer_secondary(app, pressed, mods.alt || app.ui_state.held_alt, at))
        continue;
    }
    // Set before `tool_event`, so that the tool handling this event finds its sample. An event
    // without pen values leaves the feed untouched.
    if (pen) g.feed.set(pen);
    // Applied to the drag already running, before the event is handled. A drag begun by a press in
    // this loop gets the flag with the event after it.
    if (g.drag && canvas::is_reposition_tool(g.drag->tool)) g.drag->reposition = space;
    canvas::tool_event(app, e, mods);
  }
  // Clears the sample once the list is done, or its tilt and rotation could colour a later stroke.
  g.feed.set(std::nullopt);
  return ok(Object{{"status", app.ui_state.status}});
}

// Chooses an entry of the open canvas tool menu.
ControlOutcome context_choose(CorvanthelApp& app, uik::Context& ctx, const Value& params, bool) {
  const auto id = text_param(params, "id");
  if (!id) return err("missing `id`");
  // A reference into the live state, used only up to the gate: choosing an entry may change or
  // close the menu.
  const auto& menu = app.ui_state.canvas_tool_menu;
  if (!menu) return err("no canvas context menu is open");
  // Availability is tested before the gate, so the gate is asked only about an entry that could be
  // chosen now.
  if (!canvas_tool_menu::available(app, *menu, *id)) return err("context action is unavailable");
  if (auto refusal = gate(app, *id, Object{})) return err(*refusal);
  canvas_tool_menu::choose(app, ctx, *id);
  const auto& dialogs = app.ui_state.dialogs;
  // "dialog" is the id of the last dialog open after the choice, or null when none is open.
  return ok(
      Object{{"command", *id}, {"dialog", dialogs.empty() ? Value() : Value(dialogs.back().id)}});
}

// ---- ui.set ----

constexpr std::array<std::string_view, 19> kSetFields = {
    "tool",           "panels",           "dock",
    "dockTabs",       "dockWidth",        "colorPanel",
    "maskTarget",     "vectorMaskTarget", "selectionMode",
    "zoom",           "center",           "fit",
    "theme",          "brushSection",     "brushTab",
    "brushesView",    "brushSize",        "gradientBlendMode",
    "gradientClassic"};

std::optional<ThemeKind> theme_by_name(std::string_view text) {
  if (auto kind = theme_from_name(text)) return kind;
  // The second try lowers ASCII capitals only and compares with Ondrel's key alone; every other
  // name depends on the exact lookup above.
  std::string folded;
  for (char c : text) folded.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  if (folded == key(ThemeKind::Ondrel)) return ThemeKind::Ondrel;
  return std::nullopt;
}

// Lays the members of `given` over the record's JSON form and reads the result back.
template <typename T>
corvanthel_base::Expected<T, std::string> merged(const T& current, const Value& given) {
  // Members not named in `given` keep their current values, while a named one is replaced whole,
  // even if it is itself an object. `given` must be an object, which the callers check. `current`
  // is never changed, so a failed read leaves the caller's record as it was.
  Value base = json_forms::to_json(current);
  for (const auto& [key, value] : given.as_object()) base.as_object().insert_or_assign(key, value);
  T out = current;
  if (auto read = json_forms::from_json(base, json::Source::Tree, out); !read)
    return std::unexpected(to_string(read.error()));
  return out;
}

// Sets the named fields in the order of the code below, not in the order of the request. Unknown
// names and both gradient fields are checked before the first assignment; the others are checked
// as they are reached.
ControlOutcome ui_set(CorvanthelApp& app, uik::Context& ctx, const Value& params, bool) {
  auto& state = app.ui_state;
  if (params.is_object()) {
    for (const auto& [key, value] : params.as_object()) {
      // Every name is checked before anything is set, so a misspelt field refuses the whole
      // request instead of being passed over.
      if (std::find(kSetFields.begin(), kSetFields.end(), key) != kSetFields.end()) continue;
      std::string list;
      for (const auto name : kSetFields) list += (list.empty() ? "" : ", ") + std::string(name);
      return err("unknown field `" + key + "` (fields: " + list + ")");
    }
  }
  // Only parsed here and stored further down, once the classic flag and the tool have passed their
  // checks too.
  std::optional<corvanthel_color::blend::BlendMode> blend;
  if (const Value* v = member(params, "gradientBlendMode")) {
    if (!v->is_string()) return err("gradientBlendMode must be a blend mode name");
    blend = corvanthel_engine::commands::blend_from_str(v->as_string());
    if (!blend) return err("unknown gradient blend mode `" + v->as_string() + "`");
  }
  const Value* classic = member(params, "gradientClassic");
  if (classic != nullptr && !classic->is_bool()) return err("gradientClassic must be a boolean");
  if (auto tool = text_param(params, "tool")) {
    const auto found = tool_from_name(*tool);
    if (!found) return err("unknown tool `" + *tool + "`");
    state.tool = *found;
  }
  if (blend) state.tool_options.gradient_blend_mode = *blend;
  if (classic != nullptr) state.tool_options.gradient_classic = classic->as_bool();
  if (const Value* v = member(params, "panels"); v && v->is_object()) {
    auto next = merged(state.panels, *v);
    if (!next) return err(next.error());
    state.panels = *next;
  }
  // At most one mask is left as the target by a true here: it clears the other flag, while false
  // leaves the other alone. If both are sent as true, the vector mask wins because it is read
  // second.
  if (auto v = bool_param(params, "maskTarget")) {
    state.mask_target = *v;
    if (*v) state.vector_mask_target = false;
  }
  if (auto v = bool_param(params, "vectorMaskTarget")) {
    state.vector_mask_target = *v;
    if (*v) state.mask_target = false;
  }
  if (auto v = uint_param(params, "selectionMode"))
    state.selection_mode = static_cast<std::uint8_t>(std::min<std::uint64_t>(*v, 3));
  // Same partial update as for the panels: tabs that are not named keep their state.
  if (const Value* v = member(params, "dockTabs"); v && v->is_object()) {
    auto next = merged(state.dock_tabs, *v);
    if (!next) return err(next.error());
    state.dock_tabs = *next;
  }
  if (const Value* v = member(params, "dock")) {
    // The layout is read completely before it replaces the dock, so a bad one leaves the present
    // dock in place.
    auto layout = dock::DockLayout::deserialize(*v);
    if (!layout) return err(layout.error());
    state.dock = std::move(*layout);
  }
  if (const Value* v = member(params, "colorPanel")) {
    ColorPanelState panel;
    if (auto read = json_forms::from_json(*v, json::Source::Tree, panel); !read)
      return err(read.error());
    // Of the state read, only the background flag is taken over.
    state.color_panel_background = panel.background;
  }
  if (auto width = number_param(params, "dockWidth"))
    panels::request_dock_width(ctx, float(*width));
  // Zoom, centre and fit belong to the active document's view, found under the document's own
  // index. With no active document they have no effect and give no error.
  if (const auto active = app.engine.active; active && *active < state.views.size()) {
    View& view = state.views[*active];
    if (auto zoom = number_param(params, "zoom")) {
      // The zoom is held between 0.01 and 64, so 100 becomes 64. `std::clamp` lets NaN through, as
      // its comparisons are all false, hence the test that follows.
      view.zoom = std::clamp(static_cast<float>(*zoom), 0.01f, 64.0f);
      if (std::isnan(view.zoom)) view.zoom = 0.01f;
      // An explicit zoom or centre calls off a fit still waiting, which would otherwise replace
      // it.
      view.fit_pending = false;
    }
    if (const Value* c = member(params, "center");
        c && c->is_array() && c->as_array().size() == 2) {
      // An entry that is no number counts as 0; an array of any length but two was already passed
      // over above.
      const auto coord = [](const Value& e) {
        return e.is_number() ? static_cast<float>(corvanthel_engine::commands::number_of(e)) : 0.0f;
      };
      view.center = {coord(c->as_array()[0]), coord(c->as_array()[1])};
      view.fit_pending = false;
    }
    // Read after zoom and centre, so a request with all three ends with the fit pending.
    if (bool_param(params, "fit").value_or(false)) view.fit_pending = true;
  }
  if (auto name = text_param(params, "theme")) {
    const auto kind = theme_by_name(*name);
    if (!kind)
      return err("unknown theme `" + *name +
                 "` (ondrel, midnight, anthracite, slate, pearl, aubergine, ocean)");
    app.set_theme(ctx, *kind);
  }
  if (auto v = uint_param(params, "brushSection"))
    state.brush_section = static_cast<std::uint32_t>(std::min<std::uint64_t>(*v, 12));
  // Any number but 0 selects the second tab, so the stored value is only ever 0 or 1.
  if (auto v = uint_param(params, "brushTab")) state.brush_tab = *v != 0 ? 1 : 0;
  if (const Value* v = member(params, "brushesView")) {
    if (v->is_string() && v->as_string() == "list") {
      state.brushes.view = BrushesView::List;
    } else if (v->is_string() && v->as_string() == "grid") {
      state.brushes.view = BrushesView::Grid;
    } else {
      // Worded like the JSON reader's own errors, telling a wrong name from a value that is no
      // text.
      const json::Error e =
          v->is_string() ? json::unknown_variant(v->as_string(),
                                                 std::array<std::string_view, 2>{"list", "grid"})
                         : json::invalid_type(*v, "enum BrushesView");
      return err("brushesView: " + to_string(e) + " (list, grid)");
    }
  }
  // The size goes through the engine's `tools.setBrush` command and not into the UI state, so its
  // errors come back as command errors.
  if (auto size = number_param(params, "brushSize")) {
    auto result = app.run("tools.setBrush", Value(Object{{"brush", Object{{"size", *size}}}}));
    if (!result) return err(result.error().message);
  }
  return ok(Value());
}

struct Entry {
  std::string_view name;
  Method method;
};

// The size has to match the rows. A larger one would still compile and add rows with an empty name
// and a null function, which a request with an empty method name would match.
constexpr std::array<Entry, 28> kMethods = {{
    {"engine.execute", engine_execute},
    {"ui.menu.invoke", menu_invoke},
    {"ui.menu.list", menu_list},
    {"engine.commands", engine_commands},
    {"jobs.list", jobs_list},
    {"jobs.cancel", jobs_cancel},
    {"app.open", app_open},
    {"app.save", app_save},
    {"app.quit", app_quit},
    {"ui.dialog.open", dialog_open},
    {"ui.dialog.set", dialog_set},
    {"ui.dialog.cancel", dialog_cancel},
    {"ui.dialog.confirm", dialog_confirm},
    {"ui.dialog.apply", dialog_apply},
    {"ui.window.open", window_open},
    {"ui.window.close", window_close},
    {"ui.inspect", ui_inspect},
    {"ui.screenshot", ui_screenshot},
    {"ui.set", ui_set},
    {"ui.key", ui_key},
    {"ui.type", ui_type},
    {"ui.move", ui_move},
    {"ui.click", ui_click},
    {"ui.pointer", ui_pointer},
    {"ui.context.choose", context_choose},
    {"ui.focus", ui_focus},
    {"ui.resize", ui_resize},
    {"ui.gpu.simulateLoss", gpu_status::simulate_loss},
}};

}  // namespace

// The envelope of every reply: "ok" tells which of "result" and "error" is present.
Value ok_value(Value value) { return Object{{"ok", true}, {"result", std::move(value)}}; }
Value err_value(std::string_view text) { return Object{{"ok", false}, {"error", text}}; }

ControlOutcome ok(Value value) { return outcome::ReplyNow{ok_value(std::move(value))}; }
ControlOutcome err(std::string_view text) { return outcome::ReplyNow{err_value(text)}; }
ControlOutcome err(const json::Error& error) { return err(to_string(error)); }
// An operation's value or its error's message becomes a finished reply; the error's code is not
// sent.
ControlOutcome wrap(OpResult result) {
  return result ? ok(std::move(*result)) : err(result.error().message);
}

// Runs `op` and finds out whether it started a job by way of the `started` slot of the jobs state:
// cleared before, read after. With `wait` the answer is then that job; otherwise it is what `op`
// returned.
ControlOutcome run_waiting(CorvanthelApp& app, bool wait, const std::function<OpResult()>& op) {
  OpResult result;
  std::optional<corvanthel_engine::JobId> started;
  {
    // The guard lives in a block of its own, so it ends as soon as `op` has returned.
    ScriptEventsOff off(app.engine, true);
    // Without this a job noted by an earlier operation would be taken for one that `op` started.
    jobs_ui::jobs(app).started.reset();
    result = op();
  }
  // Copied out before the slot is cleared, so that nothing stays behind for the next reader.
  started = jobs_ui::jobs(app).started;
  jobs_ui::jobs(app).started.reset();
  // A failed operation is answered at once with its error, even if it had started a job.
  if (result && wait && started) return outcome::AwaitJob{*started};
  return wrap(std::move(result));
}

ControlOutcome dispatch(CorvanthelApp& app, uik::Context& ctx, ControlRequest& request) {
  const Value* wait_member = member(request.params, "wait");
  // Waiting is the default; only a real boolean false turns it off, so "wait": 0 still waits.
  const bool wait = wait_member && wait_member->is_bool() ? wait_member->as_bool() : true;
  // Names are compared exactly, letter case included, and the first match is called.
  for (const Entry& entry : kMethods)
    if (entry.name == request.method) return entry.method(app, ctx, request.params, wait);
  return err("unknown method `" + request.method + "`");
}

// Keeps a ready-made reply to `session.inspect` in the shared snapshot for its readers. The reply
// is offered only while the gates would let the request through.
void publish_session(CorvanthelApp& app) {
  if (!app.inspect_snapshot) return;
  constexpr std::string_view kId = "session.inspect";
  const Value params(Object{});
  // The engine gate the request would meet: the one installed for automation, else the
  // session's own.
  const corvanthel_engine::AuthorizeHook& engine_gate =
      app.services.engine_command_gate ? app.services.engine_command_gate : app.engine.authorize;
  std::shared_ptr<const Value> reply;
  // Both hooks answer with a refusal, so a set result from either one leaves `reply` null, and
  // publishing null withdraws the earlier reply.
  if (!gate(app, kId, params) && !(engine_gate && engine_gate(kId, params)))
    reply =
        std::make_shared<const Value>(ok_value(corvanthel_engine::inspect::session(app.engine)));
  const auto& last = app.inspect_published;
  // Replies are compared by value, so an unchanged session is not published again, nor is null
  // after null. Going from a reply to null, or back, does publish.
  if ((reply && last) ? *reply == *last : (!reply && !last)) return;
  // Stored first, because the next line moves `reply` away.
  app.inspect_published = reply;
  app.inspect_snapshot->publish(std::move(reply));
}

// Gathers the UI state into one object without changing it. Parts that do not exist now, such as a
// closed menu, stay null rather than being left out, so the top-level keys are the same in every
// reply.
Value inspect(CorvanthelApp& app, uik::Context& ctx) {
  const auto& state = app.ui_state;
  json::Array dialogs;
  for (const Dialog& d : state.dialogs)
    dialogs.push_back(Object{{"id", d.id},
                             {"kind", name(d.kind)},
                             {"title", app.dialog_title(d)},
                             {"fields", d.fields}});
  json::Array notices;
  for (const Notice& n : state.notices) {
    json::Array lines;
    for (const auto& l : n.lines) lines.push_back(l);
    Value rect;
    // The rectangle stays null for a notice that has no drawn box.
    if (const auto box = notices::drawn(app, n.id))
      rect = json::Array{finite((*box)[0]), finite((*box)[1]), finite((*box)[2]), finite((*box)[3])};
    notices.push_back(Object{{"id", n.id},
                             {"title", n.title},
                             {"lines", std::move(lines)},
                             {"error", n.error},
                             {"rect", std::move(rect)}});
  }
  json::Array views;
  for (const View& v : state.views) views.push_back(json_forms::to_json(v));
  json::Array windows;
  for (const DocWindow& w : state.windows)
    windows.push_back(Object{{"id", w.id},
                             {"document", std::uint64_t{w.document}},
                             {"view", json_forms::to_json(w.view)},
                             {"open", w.open}});
  Value document;
  if (const auto* doc = app.engine.active_doc())
    document = corvanthel_engine::inspect::document(*doc);
  Value text_edit;
  if (state.text_edit) {
    // "session" is the edited layer's text as the document holds it now.
    std::string session;
    if (const auto* doc = app.engine.active_doc()) {
      // The layer is looked up by the id the edit holds. If it is gone or is no text layer,
      // "session" stays empty while caret and anchor are still reported.
      const corvanthel_doc::Layer* layer =
          doc->doc->layer(corvanthel_doc::LayerId{state.text_edit->layer});
      if (const auto* t = layer != nullptr
                              ? std::get_if<corvanthel_doc::text::TextLayer>(&layer->content.kind)
                              : nullptr)
        session = t->text;
    }
    text_edit = Object{{"layer", state.text_edit->layer},
                       {"caret", std::uint64_t{state.text_edit->caret}},
                       {"anchor", std::uint64_t{state.text_edit->anchor}},
                       {"session", std::move(session)},
                       {"created", state.text_edit->is_new}};
  }
  Value layer_menu;
  if (state.layer_menu) {
    json::Array layers;
    for (const auto& [id, layer_name] : state.layer_menu->entries)
      layers.push_back(json::Array{Value(id), Value(layer_name)});
    layer_menu = Object{
        {"pos", json::Array{finite(state.layer_menu->pos[0]), finite(state.layer_menu->pos[1])}},
        {"layers", std::move(layers)}};
  }
  Value tool_menu;
  if (const auto& menu = state.canvas_tool_menu) {
    json::Array entries;
    for (const auto& e : canvas_tool_menu::entries(*menu)) {
      // An entry with an empty id is a separator and is listed without label or state.
      if (e.id.empty()) {
        entries.emplace_back(Object{{"separator", true}});
      } else {
        entries.emplace_back(
            Object{{"label", e.label},
                   {"id", e.id},
                   {"enabled", canvas_tool_menu::entry_enabled(app, *menu, e.id)}});
      }
    }
    tool_menu = Object{{"pos", json::Array{finite(menu->pos[0]), finite(menu->pos[1])}},
                       {"tool", to_json(menu->tool)},
                       {"entries", std::move(entries)}};
  }
  const uik::Rect screen = ctx.screen_rect();
  return Object{
      {"brush", Object{{"size", Value()}, {"hardness", Value()}, {"opacity", Value()}}},
      {"canvasToolMenu", std::move(tool_menu)},
      {"dialogs", std::move(dialogs)},
      {"distort", distort_ui::distort(app).describe()},
      {"document", std::move(document)},
      {"frame", app.frame_count},
      {"gpuFallbackNotice",
       state.gpu_fallback_notice ? Value(*state.gpu_fallback_notice) : Value()},
      {"jobs", jobs_ui::inspect(app)},
      {"layerMenu", std::move(layer_menu)},
      {"notices", std::move(notices)},
      {"panels", json_forms::to_json(state.panels)},
      {"perf", Object{{"fps", finite(app.fps)}, {"timings", app.gpu_info.timings()}}},
      {"session", corvanthel_engine::inspect::session(app.engine)},
      {"status", state.status},
      {"statusError", state.status_error},
      {"textEdit", std::move(text_edit)},
      {"theme", debug_string(state.theme)},
      {"tool", to_json(state.tool)},
      {"toolOptions", to_json(state.tool_options)},
      {"views", std::move(views)},
      {"window", Object{{"width", finite(screen.width())},
                        {"height", finite(screen.height())},
                        {"pixelsPerPoint", finite(ctx.pixels_per_point())}}},
      {"windows", std::move(windows)},
  };
}

Value save_screenshot(CorvanthelApp& app, std::uint32_t width, std::uint32_t height,
                      const std::vector<std::uint8_t>& rgba,
                      const std::optional<std::string>& path) {
  // The picture is encoded before the path is looked at, so an encoder's error comes first in both
  // forms of the reply.
  if (!app.services.png_encoder) return err_value("no PNG encoder configured");
  auto png = app.services.png_encoder(width, height, rgba);
  if (!png) return err_value(png.error().message);
  // Without a path the picture travels inside the reply as base64 text.
  if (!path) {
    return ok_value(Object{
        {"base64", base64(*png)}, {"mime", "image/png"}, {"width", width}, {"height", height}});
  }
  // Files are written only through the installed write authority; when none is set the request
  // fails and nothing is written directly.
  if (!app.services.write_authority)
    return err_value("automation write authority is not configured");
  if (auto written = app.services.write_authority(*path, *png); !written)
    return err_value(written.error().message);
  return ok_value(Object{{"path", *path}, {"width", width}, {"height", height}});
}

// Maps a document point to the screen with the active view's zoom, centre and flip. Whatever
// cannot be mapped lands in the middle of the canvas area, so callers get a usable place for a
// menu.
std::array<float, 2> screen_point(const CorvanthelApp& app, double x, double y) {
  // Before a canvas rectangle is known, the whole screen rectangle stands in for it.
  const uik::Rect area = app.canvas_rect.value_or(uik::Rect{
      {app.screen_rect[0], app.screen_rect[1]}, {app.screen_rect[2], app.screen_rect[3]}});
  const uik::Vec2 centre = area.center();
  const auto active = app.engine.active;
  if (!active || *active >= app.ui_state.views.size()) return {centre.x, centre.y};
  const View& view = app.ui_state.views[*active];
  // The offset from the view's centre, in screen units: at zoom 2 with the centre at 100, x = 130
  // lies 60 to the right, or 60 to the left when flipped.
  double sx = double(view.zoom) * (x - double(view.center[0]));
  if (app.ui_state.view_options.flip_horizontal) sx = -sx;
  const double sy = double(view.zoom) * (y - double(view.center[1]));
  uik::Rect shown = area;
  // The rulers take 16 off the left and top, which shifts the middle by 8: an area from 0 to 800
  // has its centre at 408 instead of 400.
  if (app.ui_state.rulers) shown.min = shown.min + uik::Vec2{16.0f, 16.0f};
  const uik::Vec2 c = shown.center();
  const float px = static_cast<float>(double(c.x) + sx), py = static_cast<float>(double(c.y) + sy);
  // Huge or non-finite coordinates can overflow the float, and such a point falls back to the
  // centre.
  if (!std::isfinite(px) || !std::isfinite(py)) return {centre.x, centre.y};
  return {px, py};
}

std::string base64(std::span<const std::uint8_t> bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Four characters for each started group of three bytes: 4 bytes give (4 + 2) / 3 * 4 = 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // Three bytes make 24 bits, read off as four groups of six from the top: the bytes 77, 97, 110
    // give the indexes 19, 22, 5, 46, which is "TWFu".
    const std::uint32_t v =
        (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  // One or two bytes may be left over. The missing bits count as zero, and "=" fills the group up
  // to four: 77 alone gives "TQ==", and 77, 97 give "TWE=".
  if (const std::size_t rest = bytes.size() - i; rest > 0) {
    std::uint32_t v = std::uint32_t{bytes[i]} << 16;
    if (rest == 2) v |= std::uint32_t{bytes[i + 1]} << 8;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

}  // namespace corvanthel_ui::control
