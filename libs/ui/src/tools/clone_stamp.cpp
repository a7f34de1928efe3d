// The Clone Stamp Tool.
#include "tools/tool_row.hpp"

namespace corvanthel_ui::tools {

const ToolSpec& clone_stamp_tool() {
  static constexpr ToolSpec kRow{.name = "CloneStamp",
                                 .label = "Clone Stamp Tool",
                                 .key = 'S',
                                 .group = "clone",
                                 .traits = kStroke | kPainting | kTipHardness | kEveryMove,
                                 .tip = TipCrosshair::WithAlt,
                                 .preview = Preview::Trail,
                                 .press = alt_sets_source,
                                 .opacity_key = keeps_opacity};
  return kRow;
}

}  // namespace corvanthel_ui::tools
