// The Magic Eraser Tool.
#include "corvanthel_ui/eraser_ui.hpp"
#include "corvanthel_ui/lib.hpp"
#include "tools/tool_row.hpp"

namespace corvanthel_ui::tools {

namespace {

// A click erases the pixels like the clicked one.
Press magic_eraser_press(const EditContext& c, const canvas::ToolEvent& e, canvas::Mods) {
  (void)eraser_ui::click(c, Tool::MagicEraser, e.x, e.y);
  return Press::Done;
}

}  // namespace

const ToolSpec& magic_eraser_tool() {
  static constexpr ToolSpec kRow{.name = "MagicEraser",
                                 .label = "Magic Eraser Tool",
                                 .key = 'E',
                                 .group = "eraser",
                                 .press = magic_eraser_press,
                                 .opacity_key = keeps_opacity};
  return kRow;
}

}  // namespace corvanthel_ui::tools
