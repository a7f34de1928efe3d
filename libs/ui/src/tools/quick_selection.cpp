// The Quick Selection Tool.
#include "tools/tool_row.hpp"

namespace corvanthel_ui::tools {

const ToolSpec& quick_selection_tool() {
  static constexpr ToolSpec kRow{.name = "QuickSelection",
                                 .label = "Quick Selection Tool",
                                 .key = 'W',
                                 .group = "select",
                                 .slot_place = 1,
                                 .traits = kPainting | kEveryMove,
                                 .tip = TipCrosshair::Never,
                                 .badge = Badge::QuickSelection,
                                 .preview = Preview::Trail,
                                 .trail_shade = 40};
  return kRow;
}

}  // namespace corvanthel_ui::tools
