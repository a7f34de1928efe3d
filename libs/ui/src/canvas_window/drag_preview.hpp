// What a drag on the canvas will produce, drawn before it becomes a command: the marquee with
// its size readout, the lasso, the gradient line, the text box, the move arrow and the stroke
// trail; and the crop shield with the crop frame, its thirds and handles.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "corvanthel_ui/fwd.hpp"
#include "corvanthel_uikit/types.hpp"

namespace corvanthel_uikit {
class Context;
class Painter;
}  // namespace corvanthel_uikit

namespace corvanthel_ui {

namespace canvas {

struct ViewXform;

// The marquee's size in whole pixels: ceil of the larger minus floor of the smaller coordinate.
[[nodiscard]] std::array<double, 2> marquee_size(std::array<std::array<double, 2>, 2> corners);
// A number in its shortest decimal form followed by " px".
[[nodiscard]] std::string px_text(double value);

// The crop frame's handle segments for a screen rectangle: two per corner along the edges, one
// centred on each edge's middle.
[[nodiscard]] std::vector<std::array<corvanthel_uikit::Vec2, 2>> crop_handles(
    corvanthel_uikit::Rect r);

// The crop shield outside `crop` (screen points) within `clip`, the frame, the thirds and the
// handles.
void crop_overlay(const corvanthel_uikit::Painter& painter, corvanthel_uikit::Rect clip,
                  corvanthel_uikit::Rect crop);

// The preview of the drag in progress (nothing for a drag that moves the selection), with the
// marquee readout; and the crop overlay while a crop rectangle exists. A stroke trail covers a
// document of `doc_size` pixels and follows a tip of `brush_size` pixels.
void drag_previews(AppInterface& ui, corvanthel_uikit::Context& ctx,
                   const corvanthel_uikit::Painter& painter, const ViewXform& xform,
                   std::array<std::uint32_t, 2> doc_size, float brush_size);

}  // namespace canvas
}  // namespace corvanthel_ui
