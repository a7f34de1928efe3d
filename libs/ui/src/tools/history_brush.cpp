// The History Brush Tool.
#include "tools/tool_row.hpp"

namespace corvanthel_ui::tools {

const ToolSpec& history_brush_tool() {
  static constexpr ToolSpec kRow{.name = "HistoryBrush",
                                 .label = "History Brush Tool",
                                 .key = 'Y',
                                 .group = "history",
                                 .traits = kStroke | kPainting | kTipHardness | kEveryMove,
                                 .preview = Preview::Trail,
                                 .opacity_key = keeps_opacity};
  return kRow;
}

}  // namespace corvanthel_ui::tools
