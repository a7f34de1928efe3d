// The Path Selection Tool.
#include "corvanthel_ui/vector_ui.hpp"
#include "tools/tool_row.hpp"

namespace corvanthel_ui::tools {

namespace {

// The inputs are ignored, so the cursor is the plain arrow wherever the pointer is.
canvas_cursor::Choice path_selection_cursor(const canvas_cursor::Inputs&) {
  return system_cursor(corvanthel_uikit::CursorIcon::Default);
}

// Adapts the shared hint to the row's signature; the brush is not used.
void path_selection_bar(const ToolMenuContext& c, corvanthel_uikit::Ui& ui, BarBrush&) {
  vector_ui::path_selection_hint(c, ui);
}

}  // namespace

const ToolSpec& path_selection_tool() {
  // Sets no press or drag handler of its own: the row supplies a release, a cursor and a bar. The
  // traits ask for paths and their knots to be shown.
  static constexpr ToolSpec kRow{.name = "PathSelection",
                                 .label = "Path Selection Tool",
                                 .key = 'A',
                                 .group = "path",
                                 .traits = kShowsPaths | kMarksKnots,
                                 .cursor = path_selection_cursor,
                                 .release = shape_release,
                                 .options_bar = path_selection_bar};
  return kRow;
}

}  // namespace corvanthel_ui::tools
