// The Brush Tool.
#include "tools/tool_row.hpp"

namespace corvanthel_ui::tools {

const ToolSpec& brush_tool() {
  // This row names Finish::Stroke and gives no drag_end handler of its own. It is static, so
  // callers may keep the reference.
  static constexpr ToolSpec kRow{
      .name = "Brush",
      .label = "Brush Tool",
      .key = 'B',
      .group = "brush",
      .traits = kStroke | kLiveStroke | kAltEyedropper | kAltSampleCursor | kPainting |
                kTipHardness | kEveryMove | kRightClickErases | kKeptBar | kPaintsPixels,
      .finish = Finish::Stroke,
      .opacity_key = brush_opacity_or_flow,
      .options_bar = brush_options};
  return kRow;
}

}  // namespace corvanthel_ui::tools
