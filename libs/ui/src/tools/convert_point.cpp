// The Convert Point Tool.
#include "corvanthel_ui/i18n.hpp"
#include "corvanthel_ui/options_bar.hpp"
#include "tools/tool_row.hpp"

namespace corvanthel_ui::tools {

namespace {

// Shows only a hint and has no settings, so the context and brush arguments are unused; the
// signature is the one the options_bar slot takes.
void convert_point_bar(const ToolMenuContext&, corvanthel_uikit::Ui& ui, BarBrush&) {
  panels::hint(ui, i18n::t("Click a point: corner · Drag from a point: smooth · Drag a handle: "
                           "move it alone"));
}

}  // namespace

// Press, drag and release are the shared pen handlers, so changing them also affects this tool.
// AnchorMode::Convert is the field that sets the conversion mode.
const ToolSpec& convert_point_tool() {
  static constexpr ToolSpec kRow{.name = "ConvertPoint",
                                 .label = "Convert Point Tool",
                                 .key = 0,
                                 .group = "pen",
                                 .anchors = AnchorMode::Convert,
                                 .cursor = tip_icon_cursor,
                                 .press = pen_press,
                                 .drag = pen_drag,
                                 .release = pen_release,
                                 .options_bar = convert_point_bar};
  return kRow;
}

}  // namespace corvanthel_ui::tools
