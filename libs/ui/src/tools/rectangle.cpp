// The Rectangle Tool.
#include "tools/tool_row.hpp"

namespace corvanthel_ui::tools {

const ToolSpec& rectangle_tool() {
  static constexpr ToolSpec kRow{.name = "Rectangle",
                                 .label = "Rectangle Tool",
                                 .key = 'U',
                                 .group = "shape",
                                 .traits = kReposition,
                                 .release = shape_release,
                                 .options_bar = vector_options};
  return kRow;
}

}  // namespace corvanthel_ui::tools
