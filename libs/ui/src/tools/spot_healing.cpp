// The Spot Healing Brush Tool.
#include "tools/tool_row.hpp"

namespace corvanthel_ui::tools {

const ToolSpec& spot_healing_tool() {
  static constexpr ToolSpec kRow{.name = "SpotHealing",
                                 .label = "Spot Healing Brush Tool",
                                 .key = 'J',
                                 .group = "heal",
                                 .traits = kStroke | kPainting | kTipHardness | kEveryMove,
                                 .preview = Preview::Trail,
                                 .opacity_key = keeps_opacity};
  return kRow;
}

}  // namespace corvanthel_ui::tools
