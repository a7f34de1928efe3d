// The Vertical Type Tool.
#include "tools/tool_row.hpp"

namespace corvanthel_ui::tools {

// Describes the tool as one constant row that selects vertical text and plugs in the text handlers
// for pointer events, overlay and options.
const ToolSpec& vertical_type_tool() {
  // Static storage keeps the returned reference valid after the call. Fields not listed take their
  // defaults from ToolSpec, so the row states only what it sets itself.
  static constexpr ToolSpec kRow{.name = "VerticalType",
                                 .label = "Vertical Type Tool",
                                 .key = 'T',
                                 .group = "type",
                                 .preview = Preview::TypeBox,
                                 .text = TextKind::Vertical,
                                 .snaps = Snaps::Points,
                                 .cursor = text_cursor,
                                 .press = type_press,
                                 .drag = type_drag,
                                 .release = type_release,
                                 .double_click = type_double_click,
                                 .overlay = type_overlay,
                                 .options_bar = type_options};
  return kRow;
}

}  // namespace corvanthel_ui::tools
