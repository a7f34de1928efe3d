// The Convert Point Tool.
#include "tools/tool_row.hpp"

namespace corvanthel_ui::tools {

const ToolSpec& convert_point_tool() {
  static constexpr ToolSpec kRow{.name = "ConvertPoint",
                                 .label = "Convert Point Tool",
                                 .key = 0,
                                 .group = "pen",
                                 .cursor = tip_icon_cursor,
                                 .press = pen_press,
                                 .drag = pen_drag,
                                 .release = pen_release,
                                 .options_bar = vector_options};
  return kRow;
}

}  // namespace corvanthel_ui::tools
