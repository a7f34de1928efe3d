// The Polygonal Lasso Tool.
#include "corvanthel_ui/contexts.hpp"
#include "tools/endings.hpp"
#include "tools/tool_row.hpp"

namespace corvanthel_ui::tools {

namespace {

// Builds a selection outline click by click. Each press hands its position and modifier keys to
// the shared polygon code and reports itself done, and a double click commits the outline. No
// points are kept here.
Press polygon_press(const EditContext& c, const canvas::ToolEvent& e, canvas::Mods mods) {
  tools::polygon_click(c, mods, e.x, e.y);
  return Press::Done;
}

// A double click closes the polygon.
bool polygon_double_click(const EditContext& c) {
  tools::commit_polygon(c);
  return true;
}

}  // namespace

// The row connects both handlers to the tool; without the double_click entry a double click would
// not reach commit_polygon through this table.
const ToolSpec& polygon_lasso_tool() {
  static constexpr ToolSpec kRow{.name = "PolygonLasso",
                                 .label = "Polygonal Lasso Tool",
                                 .key = 'L',
                                 .group = "lasso",
                                 .traits = kModifierLatches,
                                 .badge = Badge::Selection,
                                 .menu = ContextMenu::Selection,
                                 .cursor = marked_icon_cursor,
                                 .press = polygon_press,
                                 .double_click = polygon_double_click,
                                 .options_bar = lasso_options};
  return kRow;
}

}  // namespace corvanthel_ui::tools
