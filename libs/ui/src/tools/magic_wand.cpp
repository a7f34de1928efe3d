// The Magic Wand Tool.
#include "corvanthel_ui/contexts.hpp"
#include "corvanthel_ui/options_bar.hpp"
#include "corvanthel_ui/widgets.hpp"
#include "corvanthel_uikit/ui.hpp"
#include "tools/tool_row.hpp"

namespace corvanthel_ui::tools {

namespace {

// Selects by a single click: the press turns the tool options, the clicked position and the
// modifiers into one select.magicWand command and starts no drag. The bar edits those same options
// in the UI state, so the next click uses them.
Press wand_press(const EditContext& c, const canvas::ToolEvent& e, canvas::Mods mods) {
  const ToolOptions& o = c.ui.ui_state.tool_options;
  // The parameters start from the set that bucket_params builds; insert_or_assign then adds the
  // two below, or replaces them if the set already has such keys.
  corvanthel_base::json::Object params = bucket_params(o, e);
  params.insert_or_assign("sampleAllLayers", o.sample_all_layers);
  // The mode chosen in the bar and the modifiers held at the click are combined into one selection
  // mode.
  params.insert_or_assign("mode", canvas::selection_mode(c.ui.ui_state.selection_mode, mods));
  (void)c.door.run("select.magicWand", params);
  return Press::Done;
}

// Works on references into the UI state, so each control takes effect without a separate apply
// step.
void wand_options(const ToolMenuContext& c, corvanthel_uikit::Ui& ui, BarBrush&) {
  UiState& s = c.ui.ui_state;
  ToolOptions& o = s.tool_options;
  panels::selection_mode_buttons(ui, s.selection_mode);
  panels::separator(ui);
  panels::opt_label(ui, "Tolerance");
  (void)widgets::value_field(ui, o.tolerance, {0.0f, 255.0f}, "", 58.0f);
  (void)widgets::checkbox(ui, o.anti_alias, "Anti-alias");
  (void)widgets::checkbox(ui, o.contiguous, "Contiguous");
  (void)widgets::checkbox(ui, o.sample_all_layers, "Sample All Layers");
  panels::separator(ui);
  // Runs its own command with no parameters, so the tolerance and checkboxes above are not passed
  // to it.
  if (widgets::secondary_button(ui, "Select Subject", 0.0f).clicked())
    (void)c.door.run("select.subject", corvanthel_base::json::Object{});
  select_and_mask_button(c, ui);
}

}  // namespace

const ToolSpec& magic_wand_tool() {
  static constexpr ToolSpec kRow{.name = "MagicWand",
                                 .label = "Magic Wand Tool",
                                 .key = 'W',
                                 .group = "select",
                                 .slot_place = 2,
                                 .badge = Badge::Selection,
                                 .menu = ContextMenu::Selection,
                                 .cursor = spout_icon_cursor,
                                 .press = wand_press,
                                 .options_bar = wand_options};
  return kRow;
}

}  // namespace corvanthel_ui::tools
