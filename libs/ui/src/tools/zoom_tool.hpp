// The Zoom Tool's drags: scrubbing left or right zooms about the press point, a dragged box
// zooms to fit it, a click steps one level up the ladder (down with Alt). Called once per frame
// on the interface thread while the Zoom Tool is the effective tool.
#pragma once

#include <array>
#include <optional>

#include "corvanthel_ui/canvas.hpp"
#include "corvanthel_uikit/types.hpp"

namespace corvanthel_uikit {
class Context;
class Painter;
}  // namespace corvanthel_uikit

namespace corvanthel_ui::zoom_tool {

using corvanthel_uikit::Vec2;

// One drag, kept in the toolkit's temporary memory from the press to the release: the document
// point under the press, the press on screen, the zoom then, whether it draws a box (Scrubby
// Zoom off), and the latest pointer point.
struct ZoomDrag {
  std::array<double, 2> anchor = {0.0, 0.0};
  Vec2 start;
  float start_zoom = 1.0f;
  bool marquee = false;
  Vec2 last;
};

// The primary button this frame.
struct Button {
  bool pressed = false, held = false, released = false;
};

// Runs the drag for this frame on `view` shown through `xform`; `pointer` is the pointer on
// screen when known. Returns whether the tool took this frame's pointer interaction.
bool drag(corvanthel_uikit::Context& ctx, canvas::ViewRef view, const canvas::ViewXform& xform,
          Button button, std::optional<Vec2> pointer, bool scrubby);
// The drag in progress, if any.
[[nodiscard]] std::optional<ZoomDrag> current(const corvanthel_uikit::Context& ctx);
// The box outline of a marquee drag on pixel centres: min and max corners.
[[nodiscard]] std::optional<corvanthel_uikit::Rect> box_outline(
    const corvanthel_uikit::Context& ctx);
// Draws the box of a marquee drag as marching ants.
void draw(const corvanthel_uikit::Context& ctx, const corvanthel_uikit::Painter& painter);

}  // namespace corvanthel_ui::zoom_tool
