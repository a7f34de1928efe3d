// The Curvature Pen Tool.
#include "corvanthel_ui/options_bar.hpp"
#include "corvanthel_ui/vector_ui.hpp"
#include "tools/tool_row.hpp"

namespace corvanthel_ui::tools {

namespace {

// Fills the options bar of a pen-group tool and supplies its ToolSpec row. The row gives the pen
// kind as data and passes press, drag and release to handlers other pen rows use too, so no path
// geometry is handled here. The bar callback is reached through the row and shows the pen options
// first, then the hint.
void curvature_pen_bar(const ToolMenuContext& c, corvanthel_uikit::Ui& ui, BarBrush&) {
  vector_ui::pen_bar(c, ui);
  panels::separator(ui);
  // Each name in braces is matched by an entry in the list below, {key} by "Enter" and {alt} by
  // "Alt", so text and list have to change together.
  vector_ui::keyed_hint_of(ui,
                           "Click: smooth point · {alt}-click: corner · Drag a point to move it · "
                           "Click first point: close · {key} finish",
                           {{"key", "Enter"}, {"alt", "Alt"}});
}

}  // namespace

const ToolSpec& curvature_pen_tool() {
  // Static storage keeps the returned reference valid after the call.
  static constexpr ToolSpec kRow{.name = "CurvaturePen",
                                 .label = "Curvature Pen Tool",
                                 .key = 'P',
                                 .group = "pen",
                                 .traits = kShowsPaths,
                                 .pen = PenKind::Curvature,
                                 .cursor = tip_icon_cursor,
                                 .press = pen_press,
                                 .drag = pen_drag,
                                 .release = pen_release,
                                 .options_bar = curvature_pen_bar};
  return kRow;
}

}  // namespace corvanthel_ui::tools
