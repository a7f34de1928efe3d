// The Direct Selection Tool.
#include "tools/tool_row.hpp"

namespace corvanthel_ui::tools {

namespace {

canvas_cursor::Choice direct_selection_cursor(const canvas_cursor::Inputs&) {
  return drawn_cursor(canvas_cursor::Drawn::Arrow);
}

}  // namespace

const ToolSpec& direct_selection_tool() {
  static constexpr ToolSpec kRow{.name = "DirectSelection",
                                 .label = "Direct Selection Tool",
                                 .key = 'A',
                                 .group = "path",
                                 .cursor = direct_selection_cursor,
                                 .press = pen_press,
                                 .drag = pen_drag,
                                 .release = pen_release,
                                 .options_bar = vector_options};
  return kRow;
}

}  // namespace corvanthel_ui::tools
