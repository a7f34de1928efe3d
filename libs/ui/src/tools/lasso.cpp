// The Lasso Tool.
#include "tools/tool_row.hpp"

namespace corvanthel_ui::tools {

const ToolSpec& lasso_tool() {
  static constexpr ToolSpec kRow{.name = "Lasso",
                                 .label = "Lasso Tool",
                                 .key = 'L',
                                 .group = "lasso",
                                 .traits = kSelectionMove | kReposition | kEveryMove | kOutlineKeys,
                                 .badge = Badge::Selection,
                                 .menu = ContextMenu::Selection,
                                 .finish = Finish::Lasso,
                                 .preview = Preview::Lasso,
                                 .cursor = marked_icon_cursor,
                                 .options_bar = lasso_options};
  return kRow;
}

}  // namespace corvanthel_ui::tools
