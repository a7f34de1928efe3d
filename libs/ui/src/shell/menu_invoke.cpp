// The one door of chosen command ids: the automation gate, the interface's own ids (view flags,
// panels, workspaces, recent files, dialogs, themes, help) and everything else through the
// application's command runner.
#include <algorithm>
#include <charconv>

#include "corvanthel_engine/commands.hpp"
#include "corvanthel_ui/adjust_dialog.hpp"
#include "corvanthel_ui/analysis_ui.hpp"
#include "corvanthel_ui/camera_raw_ui.hpp"
#include "corvanthel_ui/canvas.hpp"
#include "corvanthel_ui/color_range_ui.hpp"
#include "corvanthel_ui/discard_ui.hpp"
#include "corvanthel_ui/distort_ui.hpp"
#include "corvanthel_ui/dock.hpp"
#include "corvanthel_ui/export_dialog.hpp"
#include "corvanthel_ui/file_ui.hpp"
#include "corvanthel_ui/fill_ui.hpp"
#include "corvanthel_ui/filter_dialog.hpp"
#include "corvanthel_ui/layer_row_ui.hpp"
#include "corvanthel_ui/layer_style.hpp"
#include "corvanthel_ui/lens_ui.hpp"
#include "corvanthel_ui/lib.hpp"
#include "corvanthel_ui/menu_invoke.hpp"
#include "corvanthel_ui/menus.hpp"
#include "corvanthel_ui/new_doc_ui.hpp"
#include "corvanthel_ui/plugin_ui.hpp"
#include "corvanthel_ui/recent.hpp"
#include "corvanthel_ui/sizing.hpp"
#include "corvanthel_ui/theme.hpp"
#include "corvanthel_ui/type_panels_ui.hpp"
#include "corvanthel_ui/variables_ui.hpp"
#include "corvanthel_ui/vector_ui.hpp"
#include "corvanthel_ui/wide_angle_ui.hpp"
#include "corvanthel_uikit/context.hpp"
#include "corvanthel_uikit/output.hpp"
#include "menus/analysis_menu.hpp"
#include "menus/arrange.hpp"
#include "menus/prefs_menu.hpp"
#include "shell/front_door.hpp"
#include "shell/file_open.hpp"
#include "shell/gpu_status.hpp"
#include "widgets/numbers.hpp"
#include "widgets/requests.hpp"

namespace corvanthel_ui::menus {

namespace {

namespace json = corvanthel_base::json;
namespace uik = corvanthel_uikit;

namespace pd = corvanthel_engine::params;

// The keys of a command's parameters that decide whether the interface does the command itself:
// without a "name" the Layers panel renames the layer ("layer", else the active one) in its row,
// and the path the pen drew or the Paths panel selected becomes the selection.
constexpr pd::Decl kNamedDecls[] = {pd::json("name"), pd::typed("layer", "id")};
// A null name is what sends layer.renameLayer to the panel's row and path.toSelection to
// vector_ui. An empty layer leaves the rename on the active layer.
struct NamedRequest {
  const json::Value* name = nullptr;
  std::optional<std::uint64_t> layer;
};
// Fields pair with kNamedDecls by position, so reordering one table without the other would read a
// key into the wrong member.
constexpr pd::Field<NamedRequest> kNamedFields[] = {
    pd::field<&NamedRequest::name>(kNamedDecls[0]),
    pd::field<&NamedRequest::layer>(kNamedDecls[1])};

// Turns the plain message of a helper into the UiError that callers expect, with the code Command.
// Results that already carry a UiError are passed on by their own error instead, which keeps their
// code.
CommandResult fail(std::string message) {
  return std::unexpected(UiError{UiErrorCode::Command, std::move(message)});
}

// Parameters are given when they are an object with at least one member.
bool has_params(const json::Value& params) {
  // Null, {} and [] all count as not given, while {"a": null} counts as given. Many ids below open
  // a dialog in the first case and run in the second.
  return params.is_object() && !params.as_object().empty();
}

// Null covers both a missing key and parameters that are not an object. The pointer leads into
// params and must not outlive it.
const json::Value* member(const json::Value& params, std::string_view key) {
  return params.is_object() ? params.as_object().find(key) : nullptr;
}

// A path that is not a string is treated like no path, so file.open then shows its dialog rather
// than failing.
const std::string* path_param(const json::Value& params) {
  const json::Value* p = member(params, "path");
  return p != nullptr && p->is_string() ? &p->as_string() : nullptr;
}

json::Value texts(const std::vector<std::string>& list) {
  json::Array out;
  for (const std::string& s : list) out.emplace_back(s);
  return out;
}

// A failed save keeps its own error. A successful one answers with the path written and its
// notices, which appear under the key "warnings".
CommandResult saved_answer(const SaveResult& saved) {
  if (!saved) return std::unexpected(saved.error());
  return json::Object{{"path", saved->path}, {"warnings", texts(saved->notices)}};
}

// The number of "file.openRecent.{n}": an unsigned decimal after the last ".", a leading "+"
// allowed.
std::optional<std::size_t> recent_index(std::string_view id) {
  // Without any "." rfind gives npos, and npos + 1 wraps to 0, so the whole id is then read as the
  // number.
  std::string_view digits = id.substr(id.rfind('.') + 1);
  if (digits.starts_with('+')) digits.remove_prefix(1);
  std::size_t n = 0;
  // from_chars takes no sign for an unsigned number, hence the "+" removed above, and a "-" is
  // refused. The end check rejects trailing text: "file.openRecent.+2" gives 2,
  // "file.openRecent.2x" stops at the x and gives none, and a number too large for size_t gives
  // none through ec.
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size())
    return std::nullopt;
  return n;
}

// Hands out the address of the flag so that the caller can both flip it and answer its new value.
// Null tells ui_only that the id is no view flag and the search goes on.
bool* view_flag(UiState& ui, std::string_view id) {
  if (id == "view.rulers") return &ui.rulers;
  if (id == "view.show.grid") return &ui.grid;
  if (id == "view.show.guides") return &ui.guides;
  if (id == "view.snap") return &ui.snap;
  if (id == "view.lockGuides") return &ui.lock_guides;
  return nullptr;
}

// Keys are the last part of a "window.toggle." id and do not all match the member names: "options"
// is options_bar and "brushSettings" is brush_settings. This is a separate lookup from
// dock::panel_flag, which takes a dock group.
bool* panel_flag(Panels& p, std::string_view key) {
  if (key == "layers") return &p.layers;
  if (key == "history") return &p.history;
  if (key == "properties") return &p.properties;
  if (key == "color") return &p.color;
  if (key == "navigator") return &p.navigator;
  if (key == "toolbar") return &p.toolbar;
  if (key == "options") return &p.options_bar;
  if (key == "brushSettings") return &p.brush_settings;
  return nullptr;
}

// Views are found by the engine's index of the active document, so both lists must keep the same
// order. The bounds check covers an index that has no view. The pointer leads into the vector and
// is good only until the views change.
View* active_view(CorvanthelApp& app) {
  if (!app.engine.active || *app.engine.active >= app.ui_state.views.size()) return nullptr;
  return &app.ui_state.views[*app.engine.active];
}

// The Layer Style dialog on `page` for the active layer; "no active layer" without one.
CommandResult open_layer_style(CorvanthelApp& app, std::string_view page) {
  const auto id = layer_style::open(app, page);
  if (!id) return fail("no active layer");
  return json::Value(json::Object{{"dialog", *id}});
}

// The interface's own ids; none when `id` is not one of them (or its row needs parameters that
// are not there), so that the engine runs it.
std::optional<CommandResult> ui_only(CorvanthelApp& app, uik::Context& ctx, std::string_view id,
                                     const json::Value& params) {
  const bool given = has_params(params);
  UiState& ui = app.ui_state;
  // The tests on `given` let a request with parameters drop through to the end of this function,
  // and from there to the later handlers and the command runner.
  if (id == "file.new" && !given)
    return json::Object{
        {"dialog", ui.open_dialog(DialogKind::NewDocument, new_doc_ui::initial_fields(app))}};
  if (id == "file.open") {
    if (const std::string* path = path_param(params)) return open_path(app, *path);
    (void)app.open_dialog_file();
    return json::Value();
  }
  if (id.starts_with("file.openRecent.")) {
    // The number counts from 0, so "file.openRecent.0" is the head of the list. An unreadable
    // number and one past the end get the same refusal.
    const auto n = recent_index(id);
    if (!n || *n >= ui.recent.size()) return fail("no such recent file");
    // The path is copied because open_path takes a view, and push_recent replaces ui.recent; a
    // view into the list would dangle once that happened.
    return open_path(app, std::string(ui.recent[*n]));
  }
  if (id == "file.clearRecent") {
    app.clear_recent();
    return json::Value();
  }
  // The ways to save are tried in a fixed order: a given path, automation's write in place, the
  // ordinary save in place, the contents of a smart object, and last the Save As dialog.
  // file.saveAs skips both in-place steps.
  if (id == "file.save" || id == "file.saveAs") {
    if (const std::string* path = path_param(params))
      return saved_answer(app.automation_driven() ? app.save_automation(*path)
                                                  : app.save_as(*path));
    const corvanthel_engine::DocState* doc = app.engine.active_doc();
    if (doc == nullptr) return fail("no document");
    // Automation writes a document back in place only through the workspace.
    if (id == "file.save" && app.automation_driven() && doc->path &&
        file_open::saves_in_place(*doc->path))
      return saved_answer(app.save_automation(std::nullopt));
    // An empty result means that saving in place did not apply and the next way is tried. A save
    // that was tried and failed is an answer and ends here.
    if (id == "file.save")
      if (auto saved = file_ui::save_in_place(app)) return std::move(*saved);
    // The open contents of a smart object go back into their parent.
    if (!app.engine.disabled_reason_with("layer.smartObjects.saveContents", json::Object{}))
      return saved_answer(app.save_as(std::nullopt));
    return json::Object{{"dialog", file_ui::open_save_as(app)}};
  }
  // One copy can be printed without asking once last_print is set; until then file.printOneCopy
  // opens the same dialog as file.print.
  if ((id == "file.export.saveForWebLegacy" || id == "file.print" ||
       (id == "file.printOneCopy" && !app.engine.last_print)) &&
      !given) {
    if (app.engine.active_doc() == nullptr) return fail("no document");
    return json::Object{{"dialog", id == "file.export.saveForWebLegacy"
                                       ? file_ui::open_web(app)
                                       : file_ui::open_print(app)}};
  }
  if (id == "file.exit") {
    app.quit_requested = true;
    ctx.send_viewport_cmd({uik::ViewportCommand::Kind::Close, {}, false});
    return json::Value();
  }
  if (id == "edit.search") {
    ui.palette_open = !ui.palette_open;
    return json::Value();
  }
  if (id == "file.export.exportAs" && !given) {
    const auto dialog = export_dialog::open(app);
    if (!dialog) return fail(dialog.error());
    return json::Object{{"dialog", *dialog}};
  }
  if (id == "file.export.quickExportAsPng" && !given) {
    auto done = export_dialog::quick_export_png(app);
    if (!done) return fail(done.error());
    return std::move(*done);
  }
  // Both layer exports need the active layer, so no document and a document without an active
  // layer end in the same refusal before either is started.
  if ((id == "layer.exportAs" || id == "layer.quickExportAsPng") && !given) {
    const auto* state = app.engine.active_doc();
    const auto layer = state != nullptr ? state->active_layer() : std::nullopt;
    if (!layer) return fail("no active layer");
    if (id == "layer.exportAs") {
      const auto dialog = export_dialog::open_layer(app, layer->value);
      if (!dialog) return fail(dialog.error());
      return json::Object{{"dialog", *dialog}};
    }
    auto done = export_dialog::quick_export_layer_png(app, layer->value);
    if (!done) return fail(done.error());
    return std::move(*done);
  }
  if (sizing::is_sizing(id) && !given) {
    const auto dialog = sizing::open(app, id);
    if (!dialog) return fail("no document");
    return json::Object{{"dialog", *dialog}};
  }
  // This id has no test on parameters: it shows the form of select.refineEdge in either case, and
  // the label after the colon serves when that command is not found.
  if (id == "select.selectAndMask") {
    const auto* spec = corvanthel_engine::commands::find("select.refineEdge");
    return json::Object{
        {"dialog", app.open_command_dialog("select.refineEdge",
                                           spec ? std::string(spec->label) : "Select and Mask")}};
  }
  // Without parameters the engine would select or fill by its defaults at once, a step the user
  // never set up: the command's form asks for them first, as the Color Range and Fill dialogs will.
  if (id == "edit.fill" && !given) {
    // A set `enabled` function returns the reason the command cannot run, so a value here means
    // refusal. Asking before the dialog opens spares the user a form that could not be applied.
    const auto* spec = corvanthel_engine::commands::find(id);
    if (spec != nullptr && spec->enabled != nullptr)
      if (auto reason = spec->enabled(app.engine)) return fail(*reason);
    return json::Object{{"dialog", fill_ui::open(app)}};
  }
  if (id == "select.colorRange" && !given)
    return json::Object{{"dialog", color_range_ui::open(app)}};
  if (id == "layer.layerStyle.blendingOptions" && !given)
    return open_layer_style(app, "blendingOptions");
  if (const NamedRequest named = widgets::read_request(params, kNamedFields);
      id == "layer.renameLayer" && named.name == nullptr) {
    // Without a name the rename happens in place, in the Layers panel's row.
    const auto* state = app.engine.active_doc();
    // The layer named in the request wins over the active one. An id that the document does not
    // hold leaves `found` null and is refused like a missing active layer.
    std::optional<corvanthel_doc::LayerId> layer = state ? state->active_layer() : std::nullopt;
    if (named.layer) layer = corvanthel_doc::LayerId{*named.layer};
    const corvanthel_doc::Layer* found = state && layer ? state->doc->layer(*layer) : nullptr;
    if (found == nullptr) return fail("no active layer");
    // The panel is shown and its first tab chosen before the rename starts, since the edit takes
    // place in a row of that panel.
    ui.panels.layers = true;
    ui.dock_tabs.layers = 0;
    if (auto commit = layer_row_ui::start_rename(ctx, found->id, found->name))
      if (auto r = app.run_command(commit->first, commit->second); !r) return r;
    return json::Object{{"layer", found->id.value}};
  }
  if (id == "layer.layerContentOptions") {
    // The command runs first, so that a refused one leaves the Properties panel as it was.
    CommandResult result = app.run_command(id, params);
    if (result) ui.panels.properties = true;
    return result;
  }
  if (id == "view.zoomIn" || id == "view.zoomOut" || id == "view.fitOnScreen" ||
      id == "view.actualPixels") {
    View* view = active_view(app);
    if (view == nullptr) return fail("no document");
    if (id == "view.fitOnScreen") {
      // Fitting is only requested here; the zoom itself is left unchanged until the pending flag
      // is acted on elsewhere.
      view->fit_pending = true;
    } else {
      // Actual pixels is the factor 1.0, while the other two ids move one step up or down from the
      // current zoom.
      view->zoom = id == "view.actualPixels"
                       ? 1.0f
                       : canvas::zoom_step(id == "view.zoomIn" ? 1 : -1, view->zoom);
      // An explicit zoom cancels a fit that is still waiting, which could otherwise replace the
      // zoom just chosen.
      view->fit_pending = false;
    }
    return json::Value();
  }
  if (bool* flag = view_flag(ui, id)) {
    *flag = !*flag;
    // The answer is the state after the flip: with the rulers hidden, view.rulers shows them and
    // answers true.
    return json::Value(*flag);
  }
  if (id == "window.newWindowForDocument") return view_cmds::new_document_window(app);
  if (id == "window.theme.toggle") {
    // The modulo wraps from the last theme to the first: were there three, index 2 would give (2 +
    // 1) % 3 = 0. This test must stay ahead of the "window.theme." prefix below, which would take
    // "toggle" for a theme name.
    const auto next = ThemeKind((std::size_t(ui.theme) + 1) % kThemeCount);
    app.set_theme(ctx, next);
    return json::Value();
  }
  if (id.starts_with("window.theme.")) {
    // The prefix "window.theme." is 13 characters long. A name that theme_from_name does not know
    // selects Ondrel instead of failing.
    app.set_theme(ctx, theme_from_name(id.substr(13)).value_or(ThemeKind::Ondrel));
    return json::Value();
  }
  // The three help ids open the same kind of dialog and differ in the fields passed: none here,
  // "notices" or "systemInfo" below.
  if (id == "help.about")
    return json::Object{{"dialog", ui.open_dialog(DialogKind::About, json::Object{})}};
  if (id == "help.thirdPartyNotices")
    return json::Object{
        {"dialog", ui.open_dialog(DialogKind::About, json::Object{{"notices", true}})}};
  if (id == "help.systemInfo") {
    const std::uint64_t dialog =
        ui.open_dialog(DialogKind::About, json::Object{{"systemInfo", true}});
    return json::Object{{"dialog", dialog}, {"info", gpu_status::system_info_json(app)}};
  }
  // An empty answer means "not handled", which differs from the null value that handled commands
  // return when they have nothing to report.
  return std::nullopt;
}

// The transform menu ids open a session (the free transforms set its mode on an open one too)
// and answer with it; none for the others and for a selection transform given parameters.
std::optional<CommandResult> transform_menu(CorvanthelApp& app, uik::Context& ctx,
                                            std::string_view id, const json::Value& params) {
  // Dereferences the session without a test, so call it only after a begin has succeeded or a
  // session is known to be open.
  const auto answer = [&]() -> CommandResult {
    return json::Object{{"transform", json_forms::to_json(*app.ui_state.transform)}};
  };
  if (id == "edit.freeTransform" || id == "edit.transform.scale" ||
      id == "edit.transform.rotate" || id == "edit.transform.skew" ||
      id == "edit.transform.distort" || id == "edit.transform.perspective") {
    // An open session is kept and just changes mode: edit.transform.rotate during a scale does not
    // begin again. The mode is set after begin because there is no session to hold it before.
    if (!app.ui_state.transform) {
      if (auto begun = transform_tool::begin(app, ctx); !begun) return fail(begun.error());
    }
    app.ui_state.transform->mode = transform_mode_for_command(id);
    return answer();
  }
  if (id == "edit.freeTransformCopy") {
    if (auto begun = transform_tool::begin_copy(app, ctx); !begun) return fail(begun.error());
    return answer();
  }
  // With parameters this drops out of the function and reaches the command runner, which can apply
  // the transform without a session. The warp ids below follow the same rule.
  if (id == "select.transformSelection" && !has_params(params)) {
    if (auto begun = transform_tool::begin_selection(app, ctx); !begun)
      return fail(begun.error());
    return answer();
  }
  if ((id == "edit.transform.warp" || id == "layer.smartObjects.warp") && !has_params(params)) {
    if (auto begun = transform_tool::begin_warp(app, ctx); !begun) return fail(begun.error());
    return answer();
  }
  // The mesh edits of an open warp act on the session's warp unless they carry one of their own.
  const bool warping = app.ui_state.transform && app.ui_state.transform->warp &&
                       member(params, "warp") == nullptr;
  // Without an open warp, or with a "warp" member in the parameters, these ids are not taken here
  // and travel on to the command runner.
  if (warping && (id == "edit.transform.splitWarpCrosswise" ||
                  id == "edit.transform.splitWarpHorizontally" ||
                  id == "edit.transform.splitWarpVertically" ||
                  id == "edit.transform.removeWarpSplit")) {
    // The point stays empty unless "at" is an array of exactly two numbers. [10, 20] gives the
    // point (10, 20), while [10] or [10, "a"] calls split without a point, just as if "at" were
    // absent.
    std::optional<Point2> at;
    if (const json::Value* given = member(params, "at");
        given != nullptr && given->is_array() && given->as_array().size() == 2) {
      const auto x = widgets::json_number(&given->as_array()[0]);
      const auto y = widgets::json_number(&given->as_array()[1]);
      if (x && y) at = Point2{*x, *y};
    }
    if (auto done = transform_tool::split(app, id, at); !done) return fail(done.error());
    return answer();
  }
  if (warping && id == "edit.transform.warpGrid") {
    if (auto done = transform_tool::edit_session_warp(app, id, params); !done)
      return fail(done.error());
    return answer();
  }
  return std::nullopt;
}

// "window.toggle.{panel}": a shown panel whose group is collapsed in the dock is expanded;
// otherwise the panel's visibility flag is inverted, and a panel shown that way is expanded.
CommandResult toggle_panel(CorvanthelApp& app, std::string_view id) {
  // The prefix "window.toggle." is 14 characters long, so "window.toggle.layers" leaves "layers".
  const std::string_view key = id.substr(14);
  UiState& ui = app.ui_state;
  const auto group = dock::from_key(key);
  bool* flag = panel_flag(ui.panels, key);
  // A collapsed panel counts as shown although its content is folded away. Flipping the flag at
  // once would hide what the user asked to see, so the first call expands it and the next one
  // hides it.
  if (group && dock::panel_flag(ui.panels, *group) &&
      std::ranges::find(ui.dock.collapsed, *group) != ui.dock.collapsed.end()) {
    dock::reveal(ui, *group);
    return json::Value();
  }
  // The refusal comes before the flip, so an unknown key changes nothing.
  if (flag == nullptr) return fail("unknown panel in " + std::string(id));
  *flag = !*flag;
  if (group && *flag) dock::reveal(ui, *group);
  return json::Value();
}

}  // namespace

// The callback holds the application by reference, so the application must outlive this context.
// It passes an empty object, which counts as no parameters, so commands that have a dialog open
// it.
MenuRunContext::MenuRunContext(CorvanthelApp& app)
    : menus(app), ui(app), invoke([&app](uik::Context& ctx, std::string_view id) {
        return menus::invoke(app, ctx, id, json::Object{});
      }) {}

// Shared by file.open with a path and by the recent files. A failure keeps the error of the
// opening, and a success lists its warnings, possibly none.
CommandResult open_path(CorvanthelApp& app, std::string_view path) {
  OpenResult opened = app.open_path(path);
  if (!opened) return std::unexpected(opened.error());
  return json::Object{{"warnings", texts(*opened)}};
}

void apply_workspace(CorvanthelApp& app) {
  // A saved workspace of the current name brings its own arrangement.
  if (workspace_ui::apply_custom(app)) return;
  UiState& ui = app.ui_state;
  // The layout starts afresh, so groups collapsed or moved by the user return to their defaults.
  ui.dock = dock::DockLayout{};
  Panels& p = ui.panels;
  p.layers = true;
  p.character = false;
  // Two names are special, and every other name gets layers, properties and color without history
  // or navigator. Photography swaps color for history and navigator, and Painting leaves out
  // properties. The toolbar, options bar and brush settings keep their state.
  const bool photography = ui.workspace == "Photography";
  const bool painting = ui.workspace == "Painting";
  p.history = photography;
  p.properties = !painting;
  p.color = !photography;
  p.navigator = photography;
}

// The guards run in order: the gate may refuse, then the automation scope opens, then discard_ui
// may take the command over. A command that passes them all goes to invoke_unguarded, which
// callers may also use directly to skip them.
CommandResult invoke(CorvanthelApp& app, uik::Context& ctx, std::string_view id,
                     const json::Value& params) {
  // The gate is asked for synthetic input alone. It comes first so that a refused command opens no
  // scope and no dialog.
  if (app.synthetic_input && app.services.ui_command_gate) {
    if (auto refusal = app.services.ui_command_gate(id, params)) return fail(std::move(*refusal));
  }
  // What automation's input chose is served as this id (a refusal names it).
  std::optional<AutomationScope> served;
  // The optional keeps the scope alive until this function returns, so it spans both the
  // interception and the command itself.
  if (app.automation_driven()) served.emplace(app.ui_state, id);
  // When the interception takes the command, the answer is null and the command does not run in
  // this call.
  if (discard_ui::intercept(app, id, params)) return json::Value();
  return invoke_unguarded(app, ctx, id, params);
}

// Handlers are asked in turn and the first one with an answer ends the search, so their order
// decides who serves an id that two of them know. Whatever none of them takes ends at the command
// runner.
CommandResult invoke_unguarded(CorvanthelApp& app, uik::Context& ctx, std::string_view id,
                               const json::Value& given) {
  // From here on, null reads as an empty object. Some handlers still receive `given`, the value as
  // the caller passed it, so null and {} remain distinct for them.
  const json::Value params = given.is_null() ? json::Value(json::Object{}) : given;
  UiState& ui = app.ui_state;
  // The type windows answer their panel ids and open Check Spelling for the menu item.
  if (auto answer = type_panels_ui::menu(app, id, given)) {
    // Two layers are unwrapped here: the outer one says whether the id was recognised, the inner
    // one whether it succeeded. The error is a message and needs fail; the same pattern returns
    // for several handlers below.
    if (!*answer) return fail(std::move(answer->error()));
    return std::move(**answer);
  }
  if (auto url = links::url_for(id)) return links::open(app.services, app.ui_state, ctx, *url);
  if (auto answer = prefs_ui::invoke(app, id, given)) {
    if (!*answer) return fail(std::move(answer->error()));
    return std::move(**answer);
  }
  if (auto answer = workspace_ui::menu(app, id, given)) {
    if (!*answer) return fail(std::move(answer->error()));
    return std::move(**answer);
  }
  // This id has no command of its own here: it opens the form of view.proofSetup, whose label is
  // used when the command is found.
  if (id == "view.proofSetup.custom") {
    const auto* spec = corvanthel_engine::commands::find("view.proofSetup");
    return json::Object{
        {"dialog", app.open_command_dialog("view.proofSetup", spec ? std::string(spec->label)
                                                                   : "Custom Proof Condition")}};
  }
  if ((id == "image.variables.define" || id == "image.variables.dataSets" ||
       id == "image.applyDataSet") &&
      !has_params(params)) {
    // The dialog edits the active document's variables; without one the state starts empty.
    const corvanthel_engine::DocState* vars_doc = app.engine.active_doc();
    // The active document's variables are converted into form state under the double-underscore
    // keys. Both image.variables.dataSets and image.applyDataSet start on the data sets page.
    json::Object form{
        {"__variables",
         vars_doc != nullptr
             ? variables_ui::to_state(vars_doc->doc->variables)
             : json::Value(json::Object{{"defs", json::Array{}}, {"dataSets", json::Array{}}})},
        {"__page", id == "image.variables.define" ? "define" : "dataSets"},
        {"__label", "Variables"}};
    return json::Object{{"dialog", ui.open_dialog(DialogKind::Command, std::move(form))}};
  }
  // Without a path name the path the pen drew or the Paths panel selected is loaded.
  if (id == "path.toSelection" && params.is_object() &&
      widgets::read_request(params, kNamedFields).name == nullptr) {
    // The parameters go along although they hold no name, so other members still reach the loader.
    auto loaded = vector_ui::path_to_selection(app, params);
    if (!loaded) return fail(std::move(loaded.error()));
    return std::move(*loaded);
  }
  if (id == "window.panel.timeline") {
    ui.timeline_open = !ui.timeline_open;
    return json::Object{{"open", ui.timeline_open}};
  }
  if (id == "window.panel.brushes") {
    ui.panels.brush_settings = true;
    ui.brush_tab = 1;
    return json::Value();
  }
  // Only the tab is set and nothing is returned: the id goes on to the handlers below, which deal
  // with the panel itself.
  if (id == "window.panel.brushSettings") ui.brush_tab = 0;
  // For a wrapped id, an empty answer from front is no refusal; the search continues with
  // view_cmds::invoke.
  if (view_cmds::wraps(id)) {
    if (auto answer = view_cmds::front(app, id, params)) return std::move(*answer);
  }
  if (auto answer = view_cmds::invoke(app, ctx, id, params)) return std::move(*answer);
  // A preset is two commands: the profile is set, then proof colors are switched on. If the first
  // fails the second does not run, so proofing is not turned on with the previous profile.
  if (const auto profile = proof_preset(id)) {
    CommandResult set =
        app.run_command("view.proofSetup", json::Object{{"profile", std::string(*profile)}});
    if (!set) return set;
    return app.run_command("view.proofColors", json::Object{{"on", true}});
  }
  // The alias enters by the guarded door again, so the gate and the discard check see the id it
  // stands for. An alias must not lead back to itself, or this would recurse without end.
  if (const auto alias = panel_alias(id)) return invoke(app, ctx, *alias, params);
  if (auto answer = analysis_ui::menu(app, id, params)) return std::move(*answer);
  if (auto answer = preset_panels::menu(app, id, given)) return std::move(*answer);
  if (auto answer = plugin_ui::menu(app, id, params)) return std::move(*answer);
  if (auto answer = distort_ui::menu(app, ctx, id, given)) {
    if (!*answer) return fail(std::move(answer->error()));
    return std::move(**answer);
  }
  if (auto answer = wide_angle_ui::menu(app, ctx, id, given)) {
    if (!*answer) return fail(std::move(answer->error()));
    return std::move(**answer);
  }
  if (auto answer = lens_ui::menu(app, ctx, id, given)) {
    if (!*answer) return fail(std::move(answer->error()));
    return std::move(**answer);
  }
  if (auto answer = camera_raw_ui::menu(app, ctx, id, given)) {
    if (!*answer) return fail(std::move(answer->error()));
    return std::move(**answer);
  }
  if (const auto name = workspace_name(id)) {
    // A reset keeps the current workspace name and just applies it again. Any other workspace id
    // stores its name first, and an empty name becomes "Essentials", because apply_workspace reads
    // ui.workspace.
    if (id != kResetWorkspace) ui.workspace = name->empty() ? "Essentials" : std::string(*name);
    apply_workspace(app);
    return json::Object{{"workspace", ui.workspace}};
  }
  // Interface ids come before the generated forms and the runner, so an id that the engine also
  // knows gets its dialog here when it has no parameters.
  if (auto answer = ui_only(app, ctx, id, params)) return std::move(*answer);
  if (auto answer = transform_menu(app, ctx, id, params)) return std::move(*answer);
  if (id.starts_with("window.toggle.")) return toggle_panel(app, id);
  if (id.starts_with("layer.layerStyle.") && !has_params(params)) {
    // The prefix "layer.layerStyle." is 17 characters long. What remains must be a known page;
    // other ids under this prefix are not refused but passed on to the steps below.
    const std::string_view page = id.substr(17);
    if (std::ranges::find(LAYER_STYLE_PAGES, page) != LAYER_STYLE_PAGES.end()) {
      return open_layer_style(app, page);
    }
  }
  // Invoked without parameters, a command with a generated form opens it instead of running.
  if (!has_params(params) && filter_dialog::has_dialog(id)) {
    // A filter form that does not open still ends the command, with a null "dialog" in the answer.
    // The filter is not run with default values in its place.
    const auto dialog = filter_dialog::open(app, id);
    return json::Object{{"dialog", dialog ? json::Value(*dialog) : json::Value()}};
  }
  if (!has_params(params) && adjust_dialog::has_dialog(id)) {
    // Unlike the filters, an adjustment whose dialog does not open continues to the command runner
    // with empty parameters.
    if (const auto dialog = adjust_dialog::open(app, id)) return json::Object{{"dialog", *dialog}};
  }
  // The end of the search: engine commands, and interface ids that were given parameters and so
  // skipped their dialogs.
  return app.run_command(id, params);
}

}  // namespace corvanthel_ui::menus
