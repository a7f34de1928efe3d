// The Polygon Tool.
#include "tools/tool_row.hpp"

namespace corvanthel_ui::tools {

const ToolSpec& polygon_tool() {
  static constexpr ToolSpec kRow{.name = "Polygon",
                                 .label = "Polygon Tool",
                                 .key = 'U',
                                 .group = "shape",
                                 .traits = kReposition};
  return kRow;
}

}  // namespace corvanthel_ui::tools
