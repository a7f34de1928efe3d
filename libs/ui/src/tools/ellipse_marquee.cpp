// The Elliptical Marquee Tool.
#include "tools/tool_row.hpp"

namespace corvanthel_ui::tools {

// Supplies the ToolSpec row of a marquee tool made of data alone: its finish, preview, snapping
// and options bar are shared values, and it has no pointer handlers of its own.
const ToolSpec& ellipse_marquee_tool() {
  // The row is a constant shared by all callers, so state of a running drag cannot be kept in it.
  static constexpr ToolSpec kRow{.name = "EllipseMarquee",
                                 .label = "Elliptical Marquee Tool",
                                 .key = 'M',
                                 .group = "marquee",
                                 .traits = kSelectionMove | kReposition | kEllipse,
                                 .badge = Badge::Selection,
                                 .menu = ContextMenu::Selection,
                                 .finish = Finish::Marquee,
                                 .preview = Preview::Marquee,
                                 .snaps = Snaps::Points,
                                 .options_bar = marquee_options};
  return kRow;
}

}  // namespace corvanthel_ui::tools
