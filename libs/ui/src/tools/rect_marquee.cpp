// The Rectangular Marquee Tool.
#include "tools/tool_row.hpp"

namespace corvanthel_ui::tools {

// Supplies no drag_end or release hook, unlike the Quick Selection row: the finish is picked by
// the Finish::Marquee value, and the one function given is marquee_options for the bar. The static
// row lets callers keep the reference.
const ToolSpec& rect_marquee_tool() {
  static constexpr ToolSpec kRow{.name = "RectMarquee",
                                 .label = "Rectangular Marquee Tool",
                                 .key = 'M',
                                 .group = "marquee",
                                 .traits = kSelectionMove | kReposition,
                                 .badge = Badge::Selection,
                                 .menu = ContextMenu::Selection,
                                 .finish = Finish::Marquee,
                                 .preview = Preview::Marquee,
                                 .snaps = Snaps::Points,
                                 .options_bar = marquee_options};
  return kRow;
}

}  // namespace corvanthel_ui::tools
