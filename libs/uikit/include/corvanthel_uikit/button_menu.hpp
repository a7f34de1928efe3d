// Menus attached to a button and free foreground areas framed like a pop-up: the pieces a chrome
// of small buttons opens its lists with.
#pragma once

#include <functional>
#include <optional>

#include "corvanthel_uikit/containers.hpp"
#include "corvanthel_uikit/fn_ref.hpp"

namespace corvanthel_uikit {

// The pop-up id of the menu attached to `button`.
[[nodiscard]] Id button_menu_id(const Response& button);
// The menu attached to `button`: a primary click on the button opens it below the button and a
// second click closes it; a click outside it, Escape or choosing an entry (`Ui::close_menu`)
// closes it too. Runs `add_contents` in the frames it is open; none while it is closed.
std::optional<InnerResponse<bool>> button_menu(Ui& ui, const Response& button,
                                               FnRef<void(Ui&)> add_contents);
// An area above the panels and windows with its top-left corner at `pos`, framed like a pop-up
// menu, which neither moves nor closes by itself; gives the contents' response with the area's
// rectangle.
InnerResponse<bool> foreground_area(const Context& ctx, Id id, Vec2 pos,
                                    FnRef<void(Ui&)> add_contents);

}  // namespace corvanthel_uikit
