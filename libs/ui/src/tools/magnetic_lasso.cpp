// The Magnetic Lasso Tool.
#include "tools/tool_row.hpp"

namespace corvanthel_ui::tools {

const ToolSpec& magnetic_lasso_tool() {
  static constexpr ToolSpec kRow{.name = "MagneticLasso",
                                 .label = "Magnetic Lasso Tool",
                                 .key = 'L',
                                 .group = "lasso",
                                 .badge = Badge::Selection,
                                 .cursor = marked_icon_cursor,
                                 .options_bar = lasso_options};
  return kRow;
}

}  // namespace corvanthel_ui::tools
