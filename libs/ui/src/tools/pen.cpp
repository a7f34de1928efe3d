// The Pen Tool.
#include "corvanthel_ui/options_bar.hpp"
#include "corvanthel_ui/tool_options.hpp"
#include "corvanthel_ui/vector_ui.hpp"
#include "corvanthel_ui/widgets.hpp"
#include "corvanthel_uikit/ui.hpp"
#include "tools/tool_row.hpp"

namespace corvanthel_ui::tools {

namespace {

// Stacks three parts: the controls from vector_ui, the Auto Add/Delete box and a key hint. The box
// matters beyond the bar, since the pen's intent reads it to decide whether a click on a segment
// inserts an anchor.
void pen_bar(const ToolMenuContext& c, corvanthel_uikit::Ui& ui, BarBrush&) {
  vector_ui::pen_bar(c, ui);
  panels::separator(ui);
  (void)widgets::checkbox(ui, options(c).auto_add_delete, "Auto Add/Delete");
  panels::separator(ui);
  // Both placeholders are named in the list below; one added to the text needs an entry there too.
  vector_ui::keyed_hint_of(ui,
                           "Click: corner · Drag: smooth ({alt}: cusp) · Click first point: close "
                           "· {key} finish",
                           {{"key", "Enter"}, {"alt", "Alt"}});
}

}  // namespace

const ToolSpec& pen_tool() {
  // Press, drag and release work as a set on one shared drag. PenKind::Clicks selects the plain
  // anchor-by-anchor path in pen_tool, as opposed to its Freeform and Curvature branches.
  static constexpr ToolSpec kRow{.name = "Pen",
                                 .label = "Pen Tool",
                                 .key = 'P',
                                 .group = "pen",
                                 .traits = kShowsPaths | kBorrowsAnchors,
                                 .menu = ContextMenu::Path,
                                 .pen = PenKind::Clicks,
                                 .snaps = Snaps::GridPoints,
                                 .cursor = tip_icon_cursor,
                                 .press = pen_press,
                                 .drag = pen_drag,
                                 .release = pen_release,
                                 .options_bar = pen_bar};
  return kRow;
}

}  // namespace corvanthel_ui::tools
