// The Count Tool.
#include "tools/tool_row.hpp"

namespace corvanthel_ui::tools {

namespace {

// The inputs are ignored, so the cursor is the same drawn icon whatever they hold.
canvas_cursor::Choice count_cursor(const canvas_cursor::Inputs&) {
  return drawn_cursor(canvas_cursor::Drawn::Icon, 20.0f, kIconTip);
}

}  // namespace

// The pointer handlers and the options bar are shared analysis functions; Measure::Count is what
// the row supplies to mark the kind of measurement.
const ToolSpec& count_tool() {
  static constexpr ToolSpec kRow{.name = "Count",
                                 .label = "Count Tool",
                                 .key = 'I',
                                 .group = "measure",
                                 .measure = Measure::Count,
                                 .cursor = count_cursor,
                                 .press = analysis_press,
                                 .drag = analysis_move,
                                 .release = analysis_release,
                                 .options_bar = analysis_bar};
  return kRow;
}

}  // namespace corvanthel_ui::tools
