// The Slice Tool.
#include "tools/tool_row.hpp"

namespace corvanthel_ui::tools {

const ToolSpec& slice_tool() {
  static constexpr ToolSpec kRow{
      .name = "Slice", .label = "Slice Tool", .key = 'C', .group = "crop"};
  return kRow;
}

}  // namespace corvanthel_ui::tools
