// The Mixer Brush Tool.
#include "tools/tool_row.hpp"

namespace corvanthel_ui::tools {

const ToolSpec& mixer_brush_tool() {
  static constexpr ToolSpec kRow{
      .name = "MixerBrush",
      .label = "Mixer Brush Tool",
      .key = 'B',
      .group = "brush",
      .traits = kStroke | kPainting | kTipHardness | kEveryMove | kKeptBar,
      .preview = Preview::Trail,
      .opacity_key = keeps_opacity,
      .options_bar = mixer_options};
  return kRow;
}

}  // namespace corvanthel_ui::tools
