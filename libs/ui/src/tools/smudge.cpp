// The Smudge Tool.
#include "tools/tool_row.hpp"

namespace corvanthel_ui::tools {

const ToolSpec& smudge_tool() {
  // The row is one static object, so its address stays fixed and tool_of() can find it by pointer.
  // Key 0 means no shortcut letter, so key_group() returns nothing for it.
  static constexpr ToolSpec kRow{.name = "Smudge",
                                 .label = "Smudge Tool",
                                 .key = 0,
                                 .group = "focus",
                                 .traits = kStroke | kPainting | kTipHardness | kEveryMove,
                                 .preview = Preview::Trail,
                                 .opacity_key = keeps_opacity};
  return kRow;
}

}  // namespace corvanthel_ui::tools
