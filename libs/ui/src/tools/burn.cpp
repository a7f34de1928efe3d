// The Burn Tool.
#include "tools/tool_row.hpp"

namespace corvanthel_ui::tools {

const ToolSpec& burn_tool() {
  static constexpr ToolSpec kRow{.name = "Burn",
                                 .label = "Burn Tool",
                                 .key = 'O',
                                 .group = "tone",
                                 .traits = kStroke | kPainting | kTipHardness | kEveryMove,
                                 .preview = Preview::Trail,
                                 .opacity_key = keeps_opacity};
  return kRow;
}

}  // namespace corvanthel_ui::tools
