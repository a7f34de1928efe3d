// The Custom Shape Tool.
#include "tools/tool_row.hpp"

namespace corvanthel_ui::tools {

const ToolSpec& custom_shape_tool() {
  static constexpr ToolSpec kRow{.name = "CustomShape",
                                 .label = "Custom Shape Tool",
                                 .key = 'U',
                                 .group = "shape",
                                 .traits = kReposition,
                                 .release = shape_release,
                                 .options_bar = vector_options};
  return kRow;
}

}  // namespace corvanthel_ui::tools
