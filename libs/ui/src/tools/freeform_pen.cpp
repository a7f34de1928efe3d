// The Freeform Pen Tool.
#include "corvanthel_ui/options_bar.hpp"
#include "corvanthel_ui/vector_ui.hpp"
#include "tools/tool_row.hpp"

namespace corvanthel_ui::tools {

namespace {

// Fills the options bar of a pen-group tool and supplies its ToolSpec row. Like the curvature pen
// it combines the pen bar, a separator and a hint, and it shares that tool's pointer handlers.
void freeform_pen_bar(const ToolMenuContext& c, corvanthel_uikit::Ui& ui, BarBrush&) {
  vector_ui::pen_bar(c, ui);
  panels::separator(ui);
  vector_ui::keyed_hint_of(ui, "Drag to draw a path · {key} finish", {{"key", "Enter"}});
}

}  // namespace

const ToolSpec& freeform_pen_tool() {
  // Apart from names and bar, PenKind::Freeform is the one field that differs from the curvature
  // pen's row, so the shared handlers have to tell the two apart by it.
  static constexpr ToolSpec kRow{.name = "FreeformPen",
                                 .label = "Freeform Pen Tool",
                                 .key = 'P',
                                 .group = "pen",
                                 .traits = kShowsPaths,
                                 .pen = PenKind::Freeform,
                                 .cursor = tip_icon_cursor,
                                 .press = pen_press,
                                 .drag = pen_drag,
                                 .release = pen_release,
                                 .options_bar = freeform_pen_bar};
  return kRow;
}

}  // namespace corvanthel_ui::tools
