// The Curvature Pen Tool.
#include "tools/tool_row.hpp"

namespace corvanthel_ui::tools {

const ToolSpec& curvature_pen_tool() {
  static constexpr ToolSpec kRow{.name = "CurvaturePen",
                                 .label = "Curvature Pen Tool",
                                 .key = 'P',
                                 .group = "pen",
                                 .cursor = tip_icon_cursor,
                                 .press = pen_press,
                                 .drag = pen_drag,
                                 .release = pen_release,
                                 .options_bar = vector_options};
  return kRow;
}

}  // namespace corvanthel_ui::tools
