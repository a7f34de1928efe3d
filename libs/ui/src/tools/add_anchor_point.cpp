// The Add Anchor Point Tool.
#include "tools/tool_row.hpp"

namespace corvanthel_ui::tools {

const ToolSpec& add_anchor_point_tool() {
  static constexpr ToolSpec kRow{.name = "AddAnchorPoint",
                                 .label = "Add Anchor Point Tool",
                                 .key = 0,
                                 .group = "pen",
                                 .cursor = tip_icon_cursor,
                                 .press = anchor_press,
                                 .drag = pen_drag,
                                 .release = pen_release,
                                 .options_bar = vector_options};
  return kRow;
}

}  // namespace corvanthel_ui::tools
