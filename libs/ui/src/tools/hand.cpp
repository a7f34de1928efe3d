// The Hand Tool.
#include "tools/tool_row.hpp"

namespace corvanthel_ui::tools {

namespace {

// Supplies the row that describes the Hand Tool, whose cursor is a grabbing hand while the canvas
// inputs report a hand drag and an open hand otherwise.
canvas_cursor::Choice hand_cursor(const canvas_cursor::Inputs& in) {
  return system_cursor(in.hand_dragging ? corvanthel_uikit::CursorIcon::Grabbing
                                        : corvanthel_uikit::CursorIcon::Grab);
}

}  // namespace

// The row is a constexpr static, so each call returns a reference to the same object.
const ToolSpec& hand_tool() {
  static constexpr ToolSpec kRow{.name = "Hand",
                                 .label = "Hand Tool",
                                 .key = 'H',
                                 .group = "hand",
                                 .traits = kPansView | kKeptBar,
                                 .cursor = hand_cursor,
                                 .options_bar = hand_options};
  return kRow;
}

}  // namespace corvanthel_ui::tools
