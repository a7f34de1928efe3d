// The Note Tool.
#include "tools/tool_row.hpp"

namespace corvanthel_ui::tools {

// The row brings no handlers of its own: press, drag, release and bar are all analysis functions,
// with Measure::Note as the row's measure kind.
const ToolSpec& note_tool() {
  static constexpr ToolSpec kRow{.name = "Note",
                                 .label = "Note Tool",
                                 .key = 'I',
                                 .group = "measure",
                                 .measure = Measure::Note,
                                 .press = analysis_press,
                                 .drag = analysis_move,
                                 .release = analysis_release,
                                 .options_bar = analysis_bar};
  return kRow;
}

}  // namespace corvanthel_ui::tools
