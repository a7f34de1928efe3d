// The Slice Select Tool: a click selects a slice, a drag moves a user slice; the options bar
// promotes, divides, deletes and edits the selected slice.
#include "tools/tool_row.hpp"

namespace corvanthel_ui::tools {

const ToolSpec& slice_select_tool() {
  static constexpr ToolSpec kRow{.name = "SliceSelect",
                                 .label = "Slice Select Tool",
                                 .key = 'C',
                                 .group = "crop",
                                 .traits = kSlices,
                                 .press = slice_press,
                                 .drag = slice_drag,
                                 .release = slice_release,
                                 .options_bar = slice_bar};
  return kRow;
}

}  // namespace corvanthel_ui::tools
