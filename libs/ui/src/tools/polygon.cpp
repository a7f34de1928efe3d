// The Polygon Tool.
#include "tools/tool_row.hpp"

namespace corvanthel_ui::tools {

const ToolSpec& polygon_tool() {
  static constexpr ToolSpec kRow{.name = "Polygon",
                                 .label = "Polygon Tool",
                                 .key = 'U',
                                 .group = "shape",
                                 .traits = kReposition,
                                 .release = shape_release,
                                 .options_bar = vector_options};
  return kRow;
}

}  // namespace corvanthel_ui::tools
