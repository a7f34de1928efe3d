// The Lasso's straight segments: Alt held during a freehand drag switches to corners set by
// clicks, with the button released between them, until the outline is closed near its start,
// committed with Enter, or Alt is let go while the button is down. Interface thread only.
#pragma once

#include <array>

#include "corvanthel_ui/fwd.hpp"
#include "corvanthel_ui/tool_events.hpp"

namespace corvanthel_ui::lasso_ui {

// What the Lasso keeps beside the canvas drag.
struct Lasso {
  bool polygon = false;                     // straight-segment mode
  bool pressed = false;                     // the primary button is down
  bool alt_released = false;                // Alt has been up since the press
  std::array<double, 2> last = {0.0, 0.0};  // the latest pointer position
};

// A pointer event of the Lasso; true when consumed here (otherwise the canvas's own drag takes
// it: the freehand points, the reposition key and the release that commits).
bool pointer(const EditContext& c, const canvas::ToolEvent& e, canvas::Mods mods);
// The modifiers of the running gesture: Alt switches between freehand and straight segments.
void modifiers(const EditContext& c, canvas::Mods mods);
// Hands the Lasso's outline to the canvas's gesture finisher.
void commit(const EditContext& c);

// The Lasso's straight-segment state beside its canvas drag: the tool's row of the interface's
// gesture rows.
[[nodiscard]] Lasso& lasso(AppInterface& ui);
[[nodiscard]] const Lasso& lasso(const AppInterface& ui);

}  // namespace corvanthel_ui::lasso_ui
