// The endings the tools share: a freehand lasso's outline into a selection, the polygonal
// lasso's clicks and its polygon, the crop box into the crop, and the eyedropper's sample of the
// composite into the foreground or background colour. Interface thread; every command passes
// the command door.
#pragma once

#include "corvanthel_ui/fwd.hpp"
#include "corvanthel_ui/tool_events.hpp"

namespace corvanthel_ui::tools {

// A lasso outline as "select.lasso" in the selection mode of its press; fewer than three points
// deselect.
void finish_lasso(const EditContext& c, const canvas::Drag& drag);
// A click of the polygonal lasso: the first fixes the mode; a click near the first of three or
// more points closes the polygon.
void polygon_click(const EditContext& c, canvas::Mods mods, double x, double y);
// Sends the polygon as a lasso selection (more than two points) and clears it.
void commit_polygon(const EditContext& c);
// Sends the crop rectangle and clears it.
void commit_crop(const EditContext& c);
// Sets the foreground colour (the background with Alt) from the composite.
void sample_eyedropper(CommandDoor& door, canvas::Mods mods, double x, double y);

}  // namespace corvanthel_ui::tools
