// The Object Selection Tool.
#include "tools/tool_row.hpp"

namespace corvanthel_ui::tools {

const ToolSpec& object_selection_tool() {
  static constexpr ToolSpec kRow{.name = "ObjectSelection",
                                 .label = "Object Selection Tool",
                                 .key = 'W',
                                 .group = "select",
                                 .traits = kReposition,
                                 .badge = Badge::ObjectSelection,
                                 .menu = ContextMenu::Selection,
                                 .preview = Preview::Box,
                                 .cursor = marked_icon_cursor};
  return kRow;
}

}  // namespace corvanthel_ui::tools
