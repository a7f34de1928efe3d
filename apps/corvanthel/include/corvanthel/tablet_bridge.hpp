// The tablet's place in the application: the sink that hands the monitor's samples to the
// interface's stylus feed, and the window the monitor reads the pen events of.
//
// Threads: the sink is called on the main thread, which is the interface's.
#pragma once

#include "corvanthel_tablet/tablet.hpp"
#include "corvanthel_uikit_sdl/window.hpp"

namespace corvanthel_ui {
class Frontend;
}

namespace corvanthel::tablet {

// Each sample, normalised, becomes the stylus feed's newest; none clears the feed.
[[nodiscard]] corvanthel_tablet::Sink sink(corvanthel_ui::Frontend& ui);

// An X11 window (also under XWayland) by its display and id; another window system by name.
[[nodiscard]] corvanthel_tablet::Target target(const corvanthel_uikit_sdl::NativeWindow& window);

}  // namespace corvanthel::tablet
