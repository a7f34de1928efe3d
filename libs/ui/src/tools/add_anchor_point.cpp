// The Add Anchor Point Tool.
#include "corvanthel_ui/i18n.hpp"
#include "corvanthel_ui/options_bar.hpp"
#include "tools/tool_row.hpp"

namespace corvanthel_ui::tools {

namespace {

void add_anchor_point_bar(const ToolMenuContext&, corvanthel_uikit::Ui& ui, BarBrush&) {
  panels::hint(ui, i18n::t("Click a segment to add a point · Drag to move it"));
}

}  // namespace

// The row has static storage, so the reference handed out stays valid for the whole run.
const ToolSpec& add_anchor_point_tool() {
  // Name, label and key repeat this tool's row in kRows of tool.cpp, so change both together. Only
  // the press is special to anchors; drag and release go to the pen's handlers.
  static constexpr ToolSpec kRow{.name = "AddAnchorPoint",
                                 .label = "Add Anchor Point Tool",
                                 .key = 0,
                                 .group = "pen",
                                 .anchors = AnchorMode::Shown,
                                 .cursor = tip_icon_cursor,
                                 .press = anchor_press,
                                 .drag = pen_drag,
                                 .release = pen_release,
                                 .options_bar = add_anchor_point_bar};
  return kRow;
}

}  // namespace corvanthel_ui::tools
