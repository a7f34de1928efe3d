// The Blur Tool.
#include "tools/tool_row.hpp"

namespace corvanthel_ui::tools {

const ToolSpec& blur_tool() {
  static constexpr ToolSpec kRow{.name = "Blur",
                                 .label = "Blur Tool",
                                 .key = 0,
                                 .group = "focus",
                                 .traits = kStroke | kPainting | kTipHardness | kEveryMove,
                                 .preview = Preview::Trail,
                                 .opacity_key = keeps_opacity};
  return kRow;
}

}  // namespace corvanthel_ui::tools
