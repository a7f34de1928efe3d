// The Magic Eraser Tool.
#include "tools/tool_row.hpp"

namespace corvanthel_ui::tools {

const ToolSpec& magic_eraser_tool() {
  static constexpr ToolSpec kRow{.name = "MagicEraser",
                                 .label = "Magic Eraser Tool",
                                 .key = 'E',
                                 .group = "eraser",
                                 .opacity_key = keeps_opacity};
  return kRow;
}

}  // namespace corvanthel_ui::tools
