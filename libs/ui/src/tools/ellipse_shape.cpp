// The Ellipse Tool.
#include "tools/tool_row.hpp"

namespace corvanthel_ui::tools {

const ToolSpec& ellipse_shape_tool() {
  static constexpr ToolSpec kRow{.name = "EllipseShape",
                                 .label = "Ellipse Tool",
                                 .key = 'U',
                                 .group = "shape",
                                 .traits = kReposition};
  return kRow;
}

}  // namespace corvanthel_ui::tools
