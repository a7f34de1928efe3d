// The Patch Tool.
#include "tools/tool_row.hpp"

namespace corvanthel_ui::tools {

const ToolSpec& patch_tool() {
  static constexpr ToolSpec kRow{.name = "Patch",
                                 .label = "Patch Tool",
                                 .key = 'J',
                                 .group = "heal",
                                 .finish = Finish::Lasso,
                                 .preview = Preview::Lasso};
  return kRow;
}

}  // namespace corvanthel_ui::tools
