// The Magic Wand Tool.
#include "corvanthel_ui/lib.hpp"
#include "tools/tool_row.hpp"

namespace corvanthel_ui::tools {

namespace {

Press wand_press(const EditContext& c, const canvas::ToolEvent& e, canvas::Mods mods) {
  const ToolOptions& o = c.ui.ui_state.tool_options;
  corvanthel_base::json::Object params = bucket_params(o, e);
  params.insert_or_assign("sampleAllLayers", o.sample_all_layers);
  params.insert_or_assign("mode", canvas::selection_mode(c.ui.ui_state.selection_mode, mods));
  (void)c.door.run("select.magicWand", params);
  return Press::Done;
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
                                 .press = wand_press};
  return kRow;
}

}  // namespace corvanthel_ui::tools
