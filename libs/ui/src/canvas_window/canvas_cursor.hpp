// What the pointer looks like over the document: the system cursor shape the window shows, or a
// cursor the canvas draws itself (a tool icon, the brush outline, a crosshair) with the system
// cursor hidden; then the selection-mode badge and the Shift-click line preview.
#pragma once

#include <array>
#include <optional>

#include "canvas/cursor_choice.hpp"
#include "corvanthel_ui/fwd.hpp"
#include "corvanthel_ui/tool.hpp"
#include "corvanthel_uikit/output.hpp"
#include "corvanthel_uikit/types.hpp"
#include "state/hold_keys.hpp"

namespace corvanthel_uikit {
class Context;
class Painter;
}  // namespace corvanthel_uikit

namespace corvanthel_ui {

namespace canvas {
struct ViewXform;
}

namespace canvas_cursor {

// The cursor the inputs ask for, by the effective tool's row.
[[nodiscard]] Choice choose(const Inputs& in);

// The guide cursor: resize left-right over a vertical guide within 4 / zoom document pixels of
// the pointer's x, else resize up-down over a horizontal one; for the Move tool with guides
// shown and unlocked.
[[nodiscard]] std::optional<corvanthel_uikit::CursorIcon> guide_cursor(const DocumentsView& view,
                                                                       Tool tool,
                                                                       std::array<double, 2> at);

// A crosshair of half-length `e`: dark 2.5-point strokes under light 1-point ones.
void crosshair(const corvanthel_uikit::Painter& painter, corvanthel_uikit::Vec2 p, float e);

// Chooses and shows the cursor of the active canvas for this frame.
void show(const DocumentsView& view, corvanthel_uikit::Context& ctx,
          const corvanthel_uikit::Painter& painter, const canvas::ViewXform& xform, Tool tool,
          std::optional<hold_keys::Temporary> held, bool over_canvas, bool hand_dragging);

}  // namespace canvas_cursor
}  // namespace corvanthel_ui
