// The Eraser Tool.
#include "tools/tool_row.hpp"

namespace corvanthel_ui::tools {

// Supplies the ToolSpec row of a stroke tool driven wholly by data: the traits mark it as erasing
// and as a live stroke, Finish::Stroke ends it, and the brush's opacity keys and options bar are
// reused.
const ToolSpec& eraser_tool() {
  static constexpr ToolSpec kRow{.name = "Eraser",
                                 .label = "Eraser Tool",
                                 .key = 'E',
                                 .group = "eraser",
                                 .traits = kStroke | kLiveStroke | kPainting | kTipHardness |
                                           kEveryMove | kRightClickErases | kErases | kPaintsPixels,
                                 .finish = Finish::Stroke,
                                 .opacity_key = brush_opacity_or_flow,
                                 .options_bar = brush_options};
  return kRow;
}

}  // namespace corvanthel_ui::tools
