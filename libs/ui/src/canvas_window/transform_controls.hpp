// The Move Tool's transform controls over the canvas: their box and handles on screen and the
// press on them that opens a free transform. Interface thread.
#pragma once

#include <optional>

#include "corvanthel_ui/canvas.hpp"
#include "corvanthel_ui/contexts.hpp"
#include "corvanthel_ui/fwd.hpp"
#include "corvanthel_uikit/types.hpp"

namespace corvanthel_uikit {
class Context;
}

namespace corvanthel_ui::canvas {

// The Move Tool's transform controls on screen: the box of the active layer's transform bounds
// while the tool's "Show Transform Controls" is on and no transform or drag is in progress;
// none for the Background layer, an empty layer or without one.
[[nodiscard]] std::optional<Rect> transform_controls_rect(const DocumentsView& view,
                                                          const ViewXform& xf);
// A press on the controls (within 12 points of one of their eight handles, or 5 to 18 points
// outside their box) opens a free transform; its failure goes to the status line.
void begin_transform_controls_at(const TransformContext& c, corvanthel_uikit::Context& ctx,
                                 const ViewXform& xf, Vec2 at);

}  // namespace corvanthel_ui::canvas
