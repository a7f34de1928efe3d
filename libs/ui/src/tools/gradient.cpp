// The Gradient Tool.
#include "tools/tool_row.hpp"

namespace corvanthel_ui::tools {

const ToolSpec& gradient_tool() {
  static constexpr ToolSpec kRow{.name = "Gradient",
                                 .label = "Gradient Tool",
                                 .key = 'G',
                                 .group = "fill",
                                 .traits = kAltEyedropper | kSnapsAngle,
                                 .finish = Finish::Gradient,
                                 .preview = Preview::GradientLine,
                                 .opacity_key = fill_opacity,
                                 .options_bar = gradient_options};
  return kRow;
}

}  // namespace corvanthel_ui::tools
