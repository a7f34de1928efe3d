// Shared helpers of the stock widgets.
#pragma once

#include "corvanthel_uikit/ui.hpp"

namespace corvanthel_uikit {

// The visuals of a widget in its state this frame.
inline const WidgetVisuals& widget_visuals(const Ui& ui, const Response& r) {
  const WidgetStates& w = ui.visuals().widgets;
  if (!r.enabled || !r.sense.interactive()) return w.noninteractive;
  if (r.is_pointer_button_down_on() || r.has_focus()) return w.active;
  if (r.hovered()) return w.hovered;
  return w.inactive;
}

}  // namespace corvanthel_uikit
