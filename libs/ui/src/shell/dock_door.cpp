// The dock's context over the application: its parts, and the menus', dialogs' and canvas's
// answers and bodies that a dock panel shows.
#include "canvas_window/canvas_view.hpp"
#include "corvanthel_ui/actions.hpp"
#include "corvanthel_ui/color_picker_ui.hpp"
#include "corvanthel_ui/doc_props_ui.hpp"
#include "corvanthel_ui/dock_context.hpp"
#include "corvanthel_ui/filter_dialog.hpp"
#include "corvanthel_ui/layer_menu_ui.hpp"
#include "corvanthel_ui/layer_props_ui.hpp"
#include "corvanthel_ui/lib.hpp"
#include "corvanthel_ui/menus.hpp"
#include "corvanthel_ui/panel_dialog.hpp"

namespace corvanthel_ui {

namespace uik = corvanthel_uikit;
namespace json = corvanthel_base::json;

// Builds the set of callbacks through which the dock reaches the rest of the application, so that
// its panels need not call the menus, dialogs or canvas directly. Most entries are thin lambdas
// that forward to one function with the application added as an argument. They capture the
// application by reference, so the returned context and any copy of it must not outlive it.
DockContext CorvanthelApp::dock_context() {
  CorvanthelApp& app = *this;
  DockContext c(app, app, app.services);
  c.invoke = [&app](uik::Context& ctx, std::string_view id, const json::Value& params) {
    return menus::invoke(app, ctx, id, params);
  };
  // Liveness is tested first, so is_enabled is asked only about commands that are live.
  c.enabled = [&app](std::string_view id) {
    return menus::is_live(id) && menus::is_enabled(app, id);
  };
  c.rules_revision = [&app](uik::Context& ctx) { return menus::rules_revision(app, ctx); };
  c.engine_enabled = [&app](uik::Context& ctx, std::string_view id) {
    return menus::engine_enabled(app, ctx, id);
  };
  c.actions_panel = [&app](uik::Ui& ui) { actions::panel(app, ui); };
  c.document_properties = [&app](uik::Ui& ui) { doc_props_ui::properties(app, ui); };
  c.layer_properties = [&app](uik::Ui& ui, const corvanthel_doc::Layer& layer) {
    layer_props_ui::properties(app, ui, layer);
  };
  // Needs nothing from the application: the answer comes from the Ui passed in, so there is no
  // capture.
  c.size_linked = [](const uik::Ui& ui) { return layer_props_ui::size_linked(ui); };
  c.align_enabled = [&app] { return layer_props_ui::align_enabled(app.engine); };
  c.layer_menu = [&app](uik::Ui& ui, const corvanthel_doc::Layer& layer, bool multi,
                        panels::PanelActions& pending) {
    return layer_menu_ui::show(app, ui, layer, multi, pending);
  };
  // An empty result tells the caller that the command has no dialog; otherwise the value from
  // opening the dialog is passed on.
  c.open_command_dialog = [&app](std::string_view command) -> std::optional<std::uint64_t> {
    if (!filter_dialog::has_dialog(command)) return std::nullopt;
    return filter_dialog::open(app, command);
  };
  c.open_color_picker = [&app](std::string_view owner, const std::array<float, 3>& rgb) {
    (void)color_picker_ui::open_at(app.ui_state, owner, rgb);
  };
  c.color_text = [](const std::array<float, 3>& rgb) { return color_picker_ui::color_text(rgb); };
  c.save_path = [&app](const std::string& suggested, std::string title,
                       std::function<CommandResult(const std::string& path)> later) {
    return file_panel::save_path(
        app, suggested, std::move(title),
        [later = std::move(later)](const DialogContext&, const std::string& path) {
          return later(path);
        });
  };
  c.navigator_texture = [&app](uik::Context& ctx, std::size_t index) {
    return canvas::navigator_texture(app, ctx, index);
  };
  return c;
}

}  // namespace corvanthel_ui
