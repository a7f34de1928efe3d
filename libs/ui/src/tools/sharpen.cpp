// The Sharpen Tool.
#include "tools/tool_row.hpp"

namespace corvanthel_ui::tools {

const ToolSpec& sharpen_tool() {
  static constexpr ToolSpec kRow{.name = "Sharpen",
                                 .label = "Sharpen Tool",
                                 .key = 0,
                                 .group = "focus",
                                 .traits = kStroke | kPainting | kTipHardness | kEveryMove,
                                 .preview = Preview::Trail,
                                 .opacity_key = keeps_opacity};
  return kRow;
}

}  // namespace corvanthel_ui::tools
