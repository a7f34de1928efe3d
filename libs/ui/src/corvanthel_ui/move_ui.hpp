// The end of a Move tool drag: the dragged offset becomes one "layer.translate" of the selected
// layers. Interface thread.
#pragma once

#include "corvanthel_ui/fwd.hpp"

namespace corvanthel_ui::move_ui {

// Sends "layer.translate" with {"dx", "dy"} (no "layer", so every selected layer moves and linked
// layers follow) unless both are 0; a failure goes to the status bar.
void finish(const EditContext& c, double dx, double dy);

}  // namespace corvanthel_ui::move_ui
