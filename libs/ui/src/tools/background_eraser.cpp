// The Background Eraser Tool.
#include "tools/tool_row.hpp"

namespace corvanthel_ui::tools {

const ToolSpec& background_eraser_tool() {
  static constexpr ToolSpec kRow{.name = "BackgroundEraser",
                                 .label = "Background Eraser Tool",
                                 .key = 'E',
                                 .group = "eraser",
                                 .traits = kStroke | kPainting | kTipHardness | kEveryMove,
                                 .tip = TipCrosshair::Always,
                                 .preview = Preview::Trail,
                                 .opacity_key = keeps_opacity};
  return kRow;
}

}  // namespace corvanthel_ui::tools
