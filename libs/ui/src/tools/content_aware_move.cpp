// The Content-Aware Move Tool.
#include "tools/tool_row.hpp"

namespace corvanthel_ui::tools {

const ToolSpec& content_aware_move_tool() {
  static constexpr ToolSpec kRow{.name = "ContentAwareMove",
                                 .label = "Content-Aware Move Tool",
                                 .key = 'J',
                                 .group = "heal",
                                 .finish = Finish::Lasso,
                                 .preview = Preview::Lasso};
  return kRow;
}

}  // namespace corvanthel_ui::tools
