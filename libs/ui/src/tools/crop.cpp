// The Crop Tool.
#include "tools/tool_row.hpp"

namespace corvanthel_ui::tools {

const ToolSpec& crop_tool() {
  static constexpr ToolSpec kRow{.name = "Crop", .label = "Crop Tool", .key = 'C', .group = "crop"};
  return kRow;
}

}  // namespace corvanthel_ui::tools
