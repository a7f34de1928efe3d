// The Path Selection Tool.
#include "tools/tool_row.hpp"

namespace corvanthel_ui::tools {

namespace {

canvas_cursor::Choice path_selection_cursor(const canvas_cursor::Inputs&) {
  return system_cursor(corvanthel_uikit::CursorIcon::Default);
}

}  // namespace

const ToolSpec& path_selection_tool() {
  static constexpr ToolSpec kRow{.name = "PathSelection",
                                 .label = "Path Selection Tool",
                                 .key = 'A',
                                 .group = "path",
                                 .cursor = path_selection_cursor,
                                 .release = shape_release,
                                 .options_bar = vector_options};
  return kRow;
}

}  // namespace corvanthel_ui::tools
