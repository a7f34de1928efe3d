// The Polygonal Lasso Tool.
#include "tools/tool_spec.hpp"

namespace corvanthel_ui::tools {

namespace {

Press polygon_press(CorvanthelApp& app, const canvas::ToolEvent& e, canvas::Mods mods) {
  canvas::polygon_click(app, mods, e.x, e.y);
  return Press::Done;
}

// A double click closes the polygon.
bool polygon_double_click(CorvanthelApp& app) {
  canvas::commit_polygon(app);
  return true;
}

}  // namespace

const ToolSpec& polygon_lasso_tool() {
  static constexpr ToolSpec kRow{.name = "PolygonLasso",
                                 .label = "Polygonal Lasso Tool",
                                 .key = 'L',
                                 .group = "lasso",
                                 .badge = Badge::Selection,
                                 .menu = ContextMenu::Selection,
                                 .cursor = marked_icon_cursor,
                                 .press = polygon_press,
                                 .double_click = polygon_double_click};
  return kRow;
}

}  // namespace corvanthel_ui::tools
