// The Lasso Tool.
#include "corvanthel_ui/contexts.hpp"
#include "corvanthel_ui/lasso_ui.hpp"
#include "tools/tool_row.hpp"

namespace corvanthel_ui::tools {

namespace {

// Routes the press, drag and release of the Lasso to lasso_ui::pointer, which keeps the outline's
// state. That function returns true when it has dealt with the event itself, so a press becomes
// Press::Done, and false when the canvas should carry on, which gives Press::Drag.
Press lasso_press(const EditContext& c, const canvas::ToolEvent& e, canvas::Mods mods) {
  return lasso_ui::pointer(c, e, mods) ? Press::Done : Press::Drag;
}

bool lasso_drag(const EditContext& c, const canvas::ToolEvent& e, canvas::Mods mods) {
  return lasso_ui::pointer(c, e, mods);
}

// A release arrives without modifiers, so the ones last stored on the open drag are passed on.
// With no drag open, empty modifiers stand in, which avoids reading an empty optional.
bool lasso_release(const EditContext& c, const canvas::ToolEvent& e) {
  return lasso_ui::pointer(c, e, c.ui.gestures.drag ? c.ui.gestures.drag->current : canvas::Mods{});
}

}  // namespace

const ToolSpec& lasso_tool() {
  static constexpr ToolSpec kRow{.name = "Lasso",
                                 .label = "Lasso Tool",
                                 .key = 'L',
                                 .group = "lasso",
                                 .traits = kSelectionMove | kReposition | kEveryMove |
                                           kOutlineKeys | kModifierLatches | kFreehandLasso,
                                 .badge = Badge::Selection,
                                 .menu = ContextMenu::Selection,
                                 .finish = Finish::Lasso,
                                 .preview = Preview::Lasso,
                                 .cursor = marked_icon_cursor,
                                 .press = lasso_press,
                                 .drag = lasso_drag,
                                 .release = lasso_release,
                                 .options_bar = lasso_options};
  return kRow;
}

}  // namespace corvanthel_ui::tools
