// The Dodge Tool.
#include "tools/tool_row.hpp"

namespace corvanthel_ui::tools {

const ToolSpec& dodge_tool() {
  static constexpr ToolSpec kRow{.name = "Dodge",
                                 .label = "Dodge Tool",
                                 .key = 'O',
                                 .group = "tone",
                                 .traits = kStroke | kPainting | kTipHardness | kEveryMove,
                                 .preview = Preview::Trail,
                                 .opacity_key = keeps_opacity};
  return kRow;
}

}  // namespace corvanthel_ui::tools
