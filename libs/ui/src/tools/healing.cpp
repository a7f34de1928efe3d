// The Healing Brush Tool.
#include "tools/tool_row.hpp"

namespace corvanthel_ui::tools {

const ToolSpec& healing_tool() {
  static constexpr ToolSpec kRow{.name = "Healing",
                                 .label = "Healing Brush Tool",
                                 .key = 'J',
                                 .group = "heal",
                                 .traits = kStroke | kPainting | kTipHardness | kEveryMove,
                                 .tip = TipCrosshair::WithAlt,
                                 .preview = Preview::Trail,
                                 .press = alt_sets_source,
                                 .opacity_key = keeps_opacity};
  return kRow;
}

}  // namespace corvanthel_ui::tools
