// The Magnetic Lasso Tool.
#include "corvanthel_ui/contexts.hpp"
#include "corvanthel_ui/magnetic_ui.hpp"
#include "tools/tool_row.hpp"

namespace corvanthel_ui::tools {

namespace {

// Forwards the Magnetic Lasso's clicks, hovers and overlay drawing to magnetic_ui, which holds the
// outline. Since each press ends as Press::Done, the outline grows by separate clicks, with hovers
// moving the live wire between them.
Press magnetic_press(const EditContext& c, const canvas::ToolEvent& e, canvas::Mods mods) {
  magnetic_ui::click(c, mods, e.x, e.y);
  return Press::Done;
}

void magnetic_hover(const EditContext& c, double x, double y, canvas::Mods) {
  magnetic_ui::hover(c, x, y);
}

// A DocumentsView is built from the context because draw_preview takes that read-only view;
// drawing changes nothing in the outline.
void magnetic_overlay(const DocumentsContext& c, corvanthel_uikit::Context&,
                      const corvanthel_uikit::Painter& painter, const canvas::ViewXform& xf) {
  magnetic_ui::draw_preview(DocumentsView(c.docs, c.ui), painter, xf);
}

}  // namespace

// The options bar callback, lasso_options, is the one the Lasso row also uses.
const ToolSpec& magnetic_lasso_tool() {
  static constexpr ToolSpec kRow{.name = "MagneticLasso",
                                 .label = "Magnetic Lasso Tool",
                                 .key = 'L',
                                 .group = "lasso",
                                 .traits = kModifierLatches,
                                 .badge = Badge::Selection,
                                 .cursor = marked_icon_cursor,
                                 .press = magnetic_press,
                                 .hover = magnetic_hover,
                                 .overlay = magnetic_overlay,
                                 .options_bar = lasso_options};
  return kRow;
}

}  // namespace corvanthel_ui::tools
