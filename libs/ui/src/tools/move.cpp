// The Move Tool.
#include <utility>
#include "corvanthel_engine/commands.hpp"
#include "corvanthel_ui/contexts.hpp"
#include "corvanthel_ui/i18n.hpp"
#include "corvanthel_ui/icons.hpp"
#include "corvanthel_ui/options_bar.hpp"
#include "corvanthel_ui/widgets.hpp"
#include "corvanthel_uikit/button_menu.hpp"
#include "corvanthel_uikit/ui.hpp"
#include "widgets/dropdown.hpp"

#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_ui/rulers.hpp"
#include "tools/tool_row.hpp"

namespace corvanthel_ui::tools {

namespace {

// The crosshair replaces the move cursor when other_precise is set.
canvas_cursor::Choice move_cursor(const canvas_cursor::Inputs& in) {
  return system_cursor(in.other_precise ? corvanthel_uikit::CursorIcon::Crosshair
                                        : corvanthel_uikit::CursorIcon::Move);
}

// A press on a guide grabs it; elsewhere the layer under the pointer is picked when auto-select
// is on (the command key turns it around), then the drag moves it.
Press move_press(const EditContext& c, const canvas::ToolEvent& e, canvas::Mods mods) {
  const ToolOptions& o = c.ui.ui_state.tool_options;
  if (const auto* state = c.docs.engine.active_doc()) {
    // The guides are tested before the layer pick, so a press on a guide that lies over a layer
    // grabs the guide and leaves the layer choice alone.
    const auto guide = rulers::guide_at(state->doc->guides, c.ui.ui_state.guides,
                                        c.ui.ui_state.lock_guides, float(active_zoom(c)), e.x, e.y);
    if (guide) {
      const bool horizontal = guide->first == rulers::Orientation::Horizontal;
      // A guide has a place on one axis only: a horizontal guide is placed by y, a vertical one by
      // x. Setting guide_drag is also what makes move_drag and move_release take the events that
      // follow.
      c.ui.guide_drag = rulers::GuideDrag{rulers::GuideDrag::Kind::Move, guide->second,
                                          horizontal ? e.y : e.x, guide->first};
      return Press::Done;
    }
  }
  // The inequality works as an exclusive or: the pick runs with auto-select on and no command key,
  // or with it off and the key held. The result is dropped, so the drag starts even if the pick
  // fails.
  if (o.move_auto_select != mods.command) {
    (void)c.door.run("layer.pickAt",
                     corvanthel_base::json::Object{{"x", canvas::number(e.x)},
                                                   {"y", canvas::number(e.y)},
                                                   {"target", o.move_target},
                                                   {"mode", mods.shift ? "add" : "replace"}});
  }
  return Press::Drag;
}

// Gives true only when the event moved a guide; false means there is no guide drag of kind Move.
bool move_drag(const EditContext& c, const canvas::ToolEvent& e, canvas::Mods) {
  auto& guide = c.ui.guide_drag;
  if (!guide || guide->kind != rulers::GuideDrag::Kind::Move) return false;
  guide->position = guide->orientation == rulers::Orientation::Vertical ? e.x : e.y;
  return true;
}

// A guide dragged off the document is deleted, else it lands where it was let go.
bool move_release(const EditContext& c, const canvas::ToolEvent& e) {
  if (!c.ui.guide_drag || c.ui.guide_drag->kind != rulers::GuideDrag::Kind::Move) return false;
  // The exchange empties guide_drag before any command runs, so the guide drag is over even when
  // there is no active document or finish_drag gives no command.
  rulers::GuideDrag finished = *std::exchange(c.ui.guide_drag, std::nullopt);
  // The place of release wins over the last place move_drag stored.
  finished.position = finished.orientation == rulers::Orientation::Vertical ? e.x : e.y;
  if (const auto* state = c.docs.engine.active_doc()) {
    if (auto cmd = rulers::finish_drag(finished, state->doc->size.width, state->doc->size.height))
      (void)c.door.run(cmd->id, cmd->params);
  }
  // True even when no command ran, since the release belonged to the guide.
  return true;
}

// The choice is kept in move_target, which move_press sends as the target of layer.pickAt.
constexpr std::pair<std::string_view, std::string_view> kMoveTargets[] = {{"layer", "Layer"},
                                                                          {"group", "Group"}};

// One align button of the bar: the icon's name, the tip before translation, and the id of the
// command that a click runs.
struct AlignButton {
  std::string_view icon, tip, command;
};
constexpr AlignButton kAlignButtons[] = {
    {"align-h0", "Align left edges", "layer.align.leftEdges"},
    {"align-h1", "Align horizontal centers", "layer.align.horizontalCenters"},
    {"align-h2", "Align right edges", "layer.align.rightEdges"},
};

// The Align and distribute pop-up: every align command, then every distribute command, in the
// order of the command table.
void align_popup(const ToolMenuContext& c, corvanthel_uikit::Ui& menu) {
  menu.set_min_width(200.0f);
  // The prefix ends in a dot, so "layer.align." matches layer.align.leftEdges but not an id that
  // merely starts with the same letters. A command added to the table under either prefix shows up
  // here with no change to this code.
  const auto section = [&](std::string_view title, std::string_view prefix) {
    menu.label(std::string(i18n::t(title)));
    for (const auto& spec : corvanthel_engine::command_specs()) {
      if (!spec.id.starts_with(prefix)) continue;
      // No reason to refuse means enabled. The question is asked with the same empty parameters
      // that the click passes to run.
      const bool enabled =
          !c.docs.engine.disabled_reason_with(spec.id, corvanthel_base::json::Object{});
      menu.add_enabled_ui(enabled, [&](corvanthel_uikit::Ui& row) {
        if (row.button(std::string(spec.label)).clicked()) {
          (void)c.door.run(spec.id, corvanthel_base::json::Object{});
          row.close_menu();
        }
      });
    }
  };
  section("Align", "layer.align.");
  menu.separator();
  section("Distribute", "layer.distribute.");
}

void move_options(const ToolMenuContext& c, corvanthel_uikit::Ui& ui, BarBrush&) {
  ToolOptions& o = c.ui.ui_state.tool_options;
  (void)widgets::checkbox(ui, o.move_auto_select, "Auto-Select:");
  (void)widgets::dropdown(ui, "move-target", o.move_target, kMoveTargets, 76.0f);
  panels::separator(ui);
  (void)widgets::checkbox(ui, o.move_show_transform, "Show Transform Controls");
  panels::separator(ui);
  // The spacing is set to zero only now, so the checkboxes and the dropdown above keep theirs
  // while the icon buttons sit edge to edge. The gap before the last button then has to be added
  // by hand.
  ui.spacing_mut().item_spacing.x = 0.0f;
  for (const AlignButton& b : kAlignButtons) {
    const bool enabled = c.docs.engine.is_enabled(b.command);
    ui.add_enabled_ui(enabled, [&](corvanthel_uikit::Ui& u) {
      if (icons::button(u, b.icon, false, i18n::t(b.tip), 24.0f).clicked())
        (void)c.door.run(b.command, corvanthel_base::json::Object{});
    });
  }
  ui.add_space(6.0f);
  const auto more = icons::button(ui, "ellipsis", false, i18n::t("Align and distribute"), 24.0f);
  corvanthel_uikit::button_menu(ui, more,
                                [&](corvanthel_uikit::Ui& menu) { align_popup(c, menu); });
}

}  // namespace

// The handlers in this row move guides only. Layers are moved by code that looks for kMovesLayers:
// arrow_keys and drag_to in move_mods and drag_offset in move_ui test that trait, so without it
// the tool would lose its nudge, its axis lock and its live preview.
const ToolSpec& move_tool() {
  static constexpr ToolSpec kRow{.name = "Move",
                                 .label = "Move Tool",
                                 .key = 'V',
                                 .group = "move",
                                 .traits = kMovesLayers,
                                 .preview = Preview::MoveLine,
                                 .cursor = move_cursor,
                                 .press = move_press,
                                 .drag = move_drag,
                                 .release = move_release,
                                 .options_bar = move_options};
  return kRow;
}

}  // namespace corvanthel_ui::tools
