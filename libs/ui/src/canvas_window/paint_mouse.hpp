// The painting tools' pointer helpers: the secondary button on the canvas (erase with the Brush
// or Eraser, or open the brush picker), quick layer pick (Alt + Control + the physical Command
// key), the brush resize drag, and per-tool brush smoothing.
#pragma once

#include <array>

#include "corvanthel_ui/fwd.hpp"
#include "corvanthel_ui/tool.hpp"

namespace corvanthel_uikit {
class Context;
class Painter;
class Response;
struct InputState;
}  // namespace corvanthel_uikit

namespace corvanthel_ui {

namespace canvas {
struct ViewXform;
struct ToolEvent;
struct Mods;
}  // namespace canvas

namespace paint_mouse {

// Brush, Pencil, Mixer Brush, Eraser, Background Eraser, Spot Healing, Healing, Clone Stamp,
// History Brush, Blur, Sharpen, Smudge, Dodge, Burn, Sponge and Quick Selection.
[[nodiscard]] bool is_painting_tool(Tool tool);

// A secondary press or release from automation; true when taken (the event then goes on to the
// tools), false when it ends there.
bool pointer_secondary(const EditContext& c, bool pressed, bool modified,
                       std::array<float, 2> position);

// What one frame of mouse input on the canvas means for the tools, through the button that
// paints: the primary one, or the secondary one when its press erases with the Brush or Eraser
// or resizes the brush.
struct CanvasButtons {
  bool press = false;     // a drag began: the tool's press, at the press's origin
  bool dragging = false;  // the button is held in a drag
  bool release = false;   // the drag ended
  bool click = false;     // a press and release in place
};

// The secondary button on the canvas from real mouse input, as `pointer_secondary` does for
// automation: an Alt press with a painting tool resizes the brush, a press with the Brush or
// Eraser erases when the preference says so, and any other click with a painting tool opens the
// brush picker. A resize by the secondary button ends when the button is up.
CanvasButtons canvas_buttons(const EditContext& c, const corvanthel_uikit::InputState& in,
                             const corvanthel_uikit::Response& response, Tool tool);

// Quick pick: a press with Alt, Control and the physical Command key picks the layer under the
// point; its drag and release are taken too. True when taken.
bool quick_pick(const EditContext& c, const canvas::ToolEvent& event, const canvas::Mods& mods);

// The brush resize drag (Alt + Control, or a pending secondary press, with a painting tool).
// The brush's size and hardness live in the brush engine's settings; without them no resize
// starts. True when taken.
bool brush_resize(const EditContext& c, const canvas::ToolEvent& event, const canvas::Mods& mods,
                  bool pending_secondary);

// The brush resize drag's feedback over the canvas: the brush's disc at the drag's start, solid
// over its hard core and fading over its soft rim, its outline, and the diameter and hardness
// beside the pointer. True when drawn (a resize is running); the canvas then hides the cursor.
bool draw_brush_resize(const DocumentsView& view, corvanthel_uikit::Context& ctx,
                       const corvanthel_uikit::Painter& painter, const canvas::ViewXform& xf);

// The size and hardness a brush resize drag gives: the size grows by 2 per document pixel to
// the right (left when mirrored), clamped to 1..5000 and rounded; the hardness by 1 per 200
// screen points down, clamped to 0..1 and rounded to two decimals.
[[nodiscard]] std::array<float, 2> resized(float start_size, float start_hardness, double dx,
                                           double dy, bool mirrored, double zoom);

}  // namespace paint_mouse
}  // namespace corvanthel_ui
