// The Triangle Tool.
#include "tools/tool_row.hpp"

namespace corvanthel_ui::tools {

const ToolSpec& triangle_tool() {
  static constexpr ToolSpec kRow{.name = "Triangle",
                                 .label = "Triangle Tool",
                                 .key = 'U',
                                 .group = "shape",
                                 .traits = kReposition,
                                 .release = shape_release,
                                 .options_bar = vector_options};
  return kRow;
}

}  // namespace corvanthel_ui::tools
