// The Pen Tool.
#include "tools/tool_row.hpp"

namespace corvanthel_ui::tools {

const ToolSpec& pen_tool() {
  static constexpr ToolSpec kRow{.name = "Pen",
                                 .label = "Pen Tool",
                                 .key = 'P',
                                 .group = "pen",
                                 .menu = ContextMenu::Path,
                                 .cursor = tip_icon_cursor,
                                 .press = pen_press,
                                 .drag = pen_drag,
                                 .release = pen_release,
                                 .options_bar = vector_options};
  return kRow;
}

}  // namespace corvanthel_ui::tools
