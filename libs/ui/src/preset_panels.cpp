// The bodies of the floating preset windows, the custom shape picker and the placing of the
// chosen custom shape.
#include "corvanthel_ui/preset_panels.hpp"

#include <optional>
#include <utility>

#include "corvanthel_engine/presets/state.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_ui/i18n.hpp"
#include "corvanthel_ui/icons.hpp"
#include "corvanthel_ui/lib.hpp"
#include "corvanthel_ui/options_bar.hpp"
#include "corvanthel_ui/theme.hpp"
#include "corvanthel_ui/tool_events.hpp"
#include "corvanthel_ui/widgets.hpp"
#include "corvanthel_uikit/context.hpp"
#include "corvanthel_uikit/ui.hpp"
#include "corvanthel_uikit/widgets.hpp"
#include "paint_util.hpp"
#include "painters.hpp"

namespace corvanthel_ui::preset_panels {

namespace json = corvanthel_base::json;
namespace uik = corvanthel_uikit;
namespace presets = corvanthel_engine::presets;

namespace {

// A click on a named row of a preset list, with the Shift key as it was.
struct RowClick {
  // The group travels with the name so that the command can be told which list the row came from.
  std::string group;
  std::string name;
  bool shift = false;
};

// A selectable name per preset under a muted header per group; the row clicked, if any.
template <typename T>
std::optional<RowClick> grouped_rows(uik::Ui& ui, const std::vector<presets::Group<T>>& groups,
                                     const std::optional<std::string>& selected) {
  const Tokens t = paint_util::tokens_of(ui);
  std::optional<RowClick> clicked;
  for (const presets::Group<T>& g : groups) {
    ui.add(uik::Label(g.name).text_color(t.text_muted));
    for (const T& item : g.items) {
      // The selection is remembered by name without its group, so rows of the same name in two
      // groups are both highlighted.
      const bool on = selected && *selected == item.name;
      if (ui.add(uik::SelectableLabel(on, item.name)).clicked())
        clicked = RowClick{g.name, item.name, ui.ctx().input().modifiers.shift};
    }
    ui.add_space(4.0f);
  }
  // The click is returned instead of acted on inside the loops, so no command runs while the
  // groups are being walked.
  return clicked;
}

// The engine keeps ownership. The pointer can be null, and the panels then draw nothing.
const presets::PresetState* preset_state(const CorvanthelApp& app) {
  return app.engine.preset_state.get();
}

// Puts a failed command's message in the status line. A success leaves the line as it was and does
// not clear an earlier message.
void report(CorvanthelApp& app, const CommandResult& result) {
  if (result) return;
  app.ui_state.status = result.error().message;
  app.ui_state.status_error = true;
}

// Draws the rule and the "plus" button that close a panel. They appear even for a kind without a
// table row; a click then does nothing.
void footer_new(CorvanthelApp& app, uik::Ui& ui, std::string_view kind, std::string_view tip) {
  const KindRow* row = kind_row(kind);
  widgets::hairline(ui);
  // The button stands first in the condition because calling it is what draws it; with the row
  // test in front, an unknown kind would have no button.
  if (icons::button(ui, "plus", false, i18n::t(tip), 20.0f).clicked() && row != nullptr) {
    json::Object params;
    // The name is sent only when the kind's row has one; otherwise the parameters are an empty
    // object.
    if (!row->new_name.empty()) params.insert_or_assign("name", std::string(row->new_name));
    generic(app, kind, row->prefix, ev::New{}, json::Value(std::move(params)));
  }
}

}  // namespace

void styles_panel(CorvanthelApp& app, uik::Ui& ui) {
  const presets::PresetState* state = preset_state(app);
  if (state == nullptr) return;
  PresetUi& p = app.ui_state.preset_ui;
  if (const auto click = grouped_rows(ui, state->styles, p.selected_of("styles"))) {
    // The name is remembered before the command runs, so the row stays highlighted even if
    // applying the style fails. Shift, as it was at the click, is sent as "add".
    p.selected.insert_or_assign("styles", click->name);
    report(app, app.run("style.presets.apply", json::Object{{"preset", click->name},
                                                            {"group", click->group},
                                                            {"add", click->shift}}));
  }
  footer_new(app, ui, "styles", "New style from the layer's effects");
}

// A click here runs no command. It stores the name twice: as the selection, which highlights the
// row, and as custom_shape, which chosen_shape reads when a shape is placed.
void shapes_panel(CorvanthelApp& app, uik::Ui& ui) {
  const presets::PresetState* state = preset_state(app);
  if (state == nullptr) return;
  PresetUi& p = app.ui_state.preset_ui;
  if (const auto click = grouped_rows(ui, state->shapes, p.selected_of("shapes"))) {
    p.selected.insert_or_assign("shapes", click->name);
    p.custom_shape = click->name;
  }
}

void tool_presets_panel(CorvanthelApp& app, uik::Ui& ui) {
  const presets::PresetState* state = preset_state(app);
  if (state == nullptr) return;
  PresetUi& p = app.ui_state.preset_ui;
  const std::optional<std::string> selected = p.selected_of("toolPresets");
  // Holds a copy of the clicked name, so the command can run after the loop over the presets has
  // ended.
  std::optional<std::string> picked;
  for (const presets::tools::ToolPreset& preset : state->tool_presets)
    if (ui.add(uik::SelectableLabel(selected && *selected == preset.name, preset.name)).clicked())
      picked = preset.name;
  if (picked) {
    p.selected.insert_or_assign("toolPresets", *picked);
    report(app, app.run("tool.presets.select", json::Object{{"preset", *picked}}));
  }
}

// The buttons count from 1 but the command counts from 0: a click on "3" sends index 2. The
// command runs once the row is finished, not while the list is being read.
void clone_source_panel(CorvanthelApp& app, uik::Ui& ui) {
  const presets::PresetState* state = preset_state(app);
  if (state == nullptr) return;
  std::optional<std::size_t> picked;
  ui.horizontal([&](uik::Ui& row) {
    for (std::size_t i = 0; i < state->clone_sources.size(); ++i)
      if (row.add(uik::SelectableLabel(state->active_clone == i, std::to_string(i + 1)))
              .clicked())
        picked = i;
  });
  if (picked) report(app, app.run("cloneSource.select", json::Object{{"index", *picked}}));
}

// The shape to place, or "Heart" while none has been picked. The picker's text and the placing
// both ask here, so the name on show is the one that gets placed.
std::string chosen_shape(const DocumentsView& view) {
  const std::string& chosen = view.ui.ui_state.preset_ui.custom_shape;
  return chosen.empty() ? std::string("Heart") : chosen;
}

void shape_picker(const ToolMenuContext& c, corvanthel_uikit::Ui& ui) {
  panels::opt_label(ui, "Shape:");
  // The name is translated for display alone; finish_custom_shape sends it untranslated, as the
  // preset's key.
  panels::hint(ui, i18n::t(chosen_shape(c)));
}

// Places the chosen shape when its drag ends. The four numbers of the rectangle are passed on in
// the order they came, and fill and stroke are moved into the parameters.
void finish_custom_shape(const EditContext& c, const std::array<double, 4>& rect, bool keep_aspect,
                         json::Value fill, json::Value stroke) {
  const json::Object params{{"preset", chosen_shape(c)},
                            {"rect", json::Array{canvas::number(rect[0]), canvas::number(rect[1]),
                                                 canvas::number(rect[2]), canvas::number(rect[3])}},
                            {"keepAspect", keep_aspect},
                            {"fill", std::move(fill)},
                            {"stroke", std::move(stroke)}};
  const CommandResult result = c.door.run("shape.presets.place", params);
  // A failure shows in the status line, in the same way as report does for the panels.
  if (!result) {
    c.ui.ui_state.status = result.error().message;
    c.ui.ui_state.status_error = true;
  }
}

}  // namespace corvanthel_ui::preset_panels
