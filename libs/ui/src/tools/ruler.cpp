// The Ruler Tool.
#include "tools/tool_row.hpp"

namespace corvanthel_ui::tools {

namespace {

// The inputs go unused, so the cursor is the same whatever the state. It is the drawn cursor of
// marked_icon_cursor at size 20 instead of 22.
canvas_cursor::Choice ruler_cursor(const canvas_cursor::Inputs&) {
  return drawn_cursor(canvas_cursor::Drawn::MarkedIcon, 20.0f);
}

}  // namespace

// The row is static, so the returned reference stays valid after the call. Press, drag and release
// all end in analysis_ui::pointer through the shared handlers.
const ToolSpec& ruler_tool() {
  static constexpr ToolSpec kRow{.name = "Ruler",
                                 .label = "Ruler Tool",
                                 .key = 'I',
                                 .group = "measure",
                                 .measure = Measure::Ruler,
                                 .cursor = ruler_cursor,
                                 .press = analysis_press,
                                 .drag = analysis_move,
                                 .release = analysis_release,
                                 .options_bar = analysis_bar};
  return kRow;
}

}  // namespace corvanthel_ui::tools
