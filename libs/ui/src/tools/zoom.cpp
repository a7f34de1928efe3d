// The Zoom Tool.
#include "tools/tool_row.hpp"

namespace corvanthel_ui::tools {

namespace {

// The held zoom keys win over Alt, which zooms out.
canvas_cursor::Choice zoom_cursor(const canvas_cursor::Inputs& in) {
  using corvanthel_uikit::CursorIcon;
  if (in.held == hold_keys::Temporary::ZoomIn) return system_cursor(CursorIcon::ZoomIn);
  if (in.held == hold_keys::Temporary::ZoomOut) return system_cursor(CursorIcon::ZoomOut);
  // Alt is consulted only once both held-key cases have been ruled out, so with Alt down and
  // ZoomIn held the cursor still shows zooming in.
  return system_cursor(in.live_alt ? CursorIcon::ZoomOut : CursorIcon::ZoomIn);
}

}  // namespace

// The row sets no press, drag or release handler, so those fields keep ToolSpec's defaults. The
// returned reference stays valid because the row is static.
const ToolSpec& zoom_tool() {
  static constexpr ToolSpec kRow{.name = "Zoom",
                                 .label = "Zoom Tool",
                                 .key = 'Z',
                                 .group = "zoom",
                                 .traits = kZoomsView | kKeptBar,
                                 .cursor = zoom_cursor,
                                 .options_bar = zoom_options};
  return kRow;
}

}  // namespace corvanthel_ui::tools
