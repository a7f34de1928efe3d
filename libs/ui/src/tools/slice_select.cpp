// The Slice Select Tool.
#include "tools/tool_row.hpp"

namespace corvanthel_ui::tools {

const ToolSpec& slice_select_tool() {
  static constexpr ToolSpec kRow{
      .name = "SliceSelect", .label = "Slice Select Tool", .key = 'C', .group = "crop"};
  return kRow;
}

}  // namespace corvanthel_ui::tools
