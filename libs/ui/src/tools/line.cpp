// The Line Tool.
#include "tools/tool_row.hpp"

namespace corvanthel_ui::tools {

const ToolSpec& line_tool() {
  static constexpr ToolSpec kRow{.name = "Line",
                                 .label = "Line Tool",
                                 .key = 'U',
                                 .group = "shape",
                                 .traits = kReposition,
                                 .release = shape_release,
                                 .options_bar = vector_options};
  return kRow;
}

}  // namespace corvanthel_ui::tools
