// The Delete Anchor Point Tool.
#include "corvanthel_ui/i18n.hpp"
#include "corvanthel_ui/options_bar.hpp"
#include "tools/tool_row.hpp"

namespace corvanthel_ui::tools {

namespace {

// Shows a one-line hint and supplies the ToolSpec row of an anchor tool in the pen group, whose
// press goes to anchor_press while drag and release share the pen handlers.
void delete_anchor_point_bar(const ToolMenuContext&, corvanthel_uikit::Ui& ui, BarBrush&) {
  panels::hint(ui, i18n::t("Click a point to delete it"));
}

}  // namespace

const ToolSpec& delete_anchor_point_tool() {
  // AnchorMode::Shown falls to the default case of mode_of in direct_select.cpp, which gives 0, so
  // direct_select::pointer declines this tool's presses and leaves them to others.
  static constexpr ToolSpec kRow{.name = "DeleteAnchorPoint",
                                 .label = "Delete Anchor Point Tool",
                                 .key = 0,
                                 .group = "pen",
                                 .anchors = AnchorMode::Shown,
                                 .cursor = tip_icon_cursor,
                                 .press = anchor_press,
                                 .drag = pen_drag,
                                 .release = pen_release,
                                 .options_bar = delete_anchor_point_bar};
  return kRow;
}

}  // namespace corvanthel_ui::tools
