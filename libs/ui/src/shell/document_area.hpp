// The document area of the main window and the extra document windows: the shell's part of the
// frame that lays out the canvases. Called on the interface thread.
#pragma once

#include "corvanthel_ui/fwd.hpp"

namespace corvanthel_uikit {
class Context;
class Ui;
}  // namespace corvanthel_uikit

namespace corvanthel_ui::canvas {

// Fills the region with the dotted backdrop when nothing is open, else with the tab strip over
// the active document's canvas or the cells of the window arrangement.
void document_area(CorvanthelApp& app, corvanthel_uikit::Ui& ui);

// The extra document windows of the interface state, each in an operating-system window of its
// own (a window inside the main one where none can open) titled "{name} — window {id}", showing
// its document as an inactive canvas with its own view, which is written back. A window the
// window system asked to close, or marked not open, leaves the list; one whose document index
// is out of range is skipped and kept.
void extra_windows(CorvanthelApp& app, corvanthel_uikit::Context& ctx);

}  // namespace corvanthel_ui::canvas
