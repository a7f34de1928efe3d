/*
 * Passes pen samples on to the UI frontend, normalised first, with an absent sample going through
 * as `nullopt`, and turns a native window into a tablet target: display and id for X11, otherwise
 * a descriptive string.
 */
#include "corvanthel/tablet_bridge.hpp"

#include "corvanthel_ui/frontend.hpp"

namespace corvanthel::tablet {

corvanthel_tablet::Sink sink(corvanthel_ui::Frontend& ui) {
  // The returned callable holds `ui` by reference, so `ui` must outlive it.
  return [&ui](std::optional<corvanthel_tablet::Sample> sample) {
    if (!sample) {
      ui.set_pen_sample(std::nullopt);
      return;
    }
    const corvanthel_tablet::Sample s = corvanthel_tablet::normalised(*sample);
    ui.set_pen_sample(
        corvanthel_ui::canvas::PenSample{s.pressure, s.tilt_x, s.tilt_y, s.rotation, s.eraser});
  };
}

corvanthel_tablet::Target target(const corvanthel_uikit_sdl::NativeWindow& window) {
  using System = corvanthel_uikit_sdl::NativeWindow::System;
  switch (window.system) {
    case System::X11: return corvanthel_tablet::X11Window{window.display, window.id};
    case System::Wayland: return std::string("native Wayland");
    case System::Other: break;
  }
  return std::string("this window system's");
}

}  // namespace corvanthel::tablet
