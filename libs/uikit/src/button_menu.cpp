/*
 * Links a pop-up to a button by an id derived from the button's own, toggling it on a click, and
 * separately shows a framed, immovable foreground area at a given position.
 */
#include "corvanthel_uikit/button_menu.hpp"

namespace corvanthel_uikit {

Id button_menu_id(const Response& button) { return button.id.with("button-menu"); }

std::optional<InnerResponse<bool>> button_menu(Ui& ui, const Response& button,
                                               FnRef<void(Ui&)> add_contents) {
  Context ctx = ui.ctx();
  const Id popup = button_menu_id(button);
  // Toggled before the call below, which gets the same id.
  if (button.clicked()) ctx.memory().toggle_popup(popup);
  return popup_below_widget(ui, popup, button, add_contents);
}

InnerResponse<bool> foreground_area(const Context& ctx, Id id, Vec2 pos,
                                    FnRef<void(Ui&)> add_contents) {
  return Area(id)
      .with_order(Order::Foreground)
      .with_fixed_pos(pos)
      .with_movable(false)
      .show(ctx, [&](Ui& ui) { Frame::popup(ui.style()).show(ui, add_contents); });
}

}  // namespace corvanthel_uikit
