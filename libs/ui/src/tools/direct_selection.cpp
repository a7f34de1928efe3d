// The Direct Selection Tool.
#include "corvanthel_ui/vector_ui.hpp"
#include "tools/tool_row.hpp"

namespace corvanthel_ui::tools {

namespace {

// Supplies the arrow cursor, the hint and the ToolSpec row of the tool that edits anchors
// directly. The row holds no editing code: it shares the pen handlers and differs from the pen
// rows by its anchor mode.
canvas_cursor::Choice direct_selection_cursor(const canvas_cursor::Inputs&) {
  return drawn_cursor(canvas_cursor::Drawn::Arrow);
}

void direct_selection_bar(const ToolMenuContext&, corvanthel_uikit::Ui& ui, BarBrush&) {
  // The hint mirrors the modifier branches of press in direct_select.cpp, where Shift also removes
  // an anchor that is already selected.
  vector_ui::keyed_hint_of(ui,
                           "Click: select anchor · Drag: move anchor, handle or segment · "
                           "{shift}-click: add · {alt}-click: whole subpath",
                           {{"shift", "Shift"}, {"alt", "Alt"}});
}

}  // namespace

const ToolSpec& direct_selection_tool() {
  // AnchorMode::Direct makes mode_of give 1 whatever the modifiers are, as this row sets no
  // kBorrowsAnchors trait.
  static constexpr ToolSpec kRow{.name = "DirectSelection",
                                 .label = "Direct Selection Tool",
                                 .key = 'A',
                                 .group = "path",
                                 .anchors = AnchorMode::Direct,
                                 .cursor = direct_selection_cursor,
                                 .press = pen_press,
                                 .drag = pen_drag,
                                 .release = pen_release,
                                 .options_bar = direct_selection_bar};
  return kRow;
}

}  // namespace corvanthel_ui::tools
