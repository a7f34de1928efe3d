// Pointer events on the document canvas reaching the tools: the one entry `tool_event` through
// which real and synthetic presses, drags and releases pass, in the order in which an open
// transform, the distortion sessions, the Crop tool, the brush's quick pick and resize, the
// Alt-eyedropper, the rasterize prompt and the tool's own row are asked; the moves that extend
// the drag; and the completion of a finished drag into the engine command its tool stands for.
// Interface thread only; every command passes the command door.
#pragma once

#include <cstdint>

#include "corvanthel_ui/fwd.hpp"
#include "corvanthel_ui/tool.hpp"
#include "corvanthel_ui/tool_events.hpp"

namespace corvanthel_ui::canvas {

// Tool groups, by the traits of the tool's row.
// Shift-click draws a straight segment from the last stroke's end.
[[nodiscard]] bool is_stroke_tool(Tool tool);
// Painted while dragging.
[[nodiscard]] bool is_live_stroke_tool(Tool tool);
// An Alt-press samples the colour instead of painting.
[[nodiscard]] bool is_alt_eyedropper_tool(Tool tool);
// A press inside a selection may move it.
[[nodiscard]] bool is_selection_move_tool(Tool tool);
// The tools whose drag follows the pointer whole while the reposition key is held.
[[nodiscard]] bool is_reposition_tool(Tool tool);

// The modifiers `tool` sees: `effective_mods`, and for the tools that honour the Modifier Keys
// panel the keys latched there (a latched Cmd as the command key, which Ctrl is here).
[[nodiscard]] Mods tool_mods(const AppInterface& ui, Tool tool, Mods m);

// 0 moves the selection outline, 1 the selected pixels, 2 the tool's own gesture.
[[nodiscard]] std::uint8_t selection_drag_kind(const DocumentsView& view, Tool tool, double x,
                                               double y, Mods mods);

// The single entry of pointer events on the canvas.
void tool_event(const GestureContext& c, ToolEvent event, Mods mods);
// A pointer move: extends the drag in progress (repositioning, Shift constraint, points closer
// than 0.25 dropped, one stylus sample per point).
void tool_move(const EditContext& c, Mods mods, double x, double y, float pressure);

// Turns a finished drag into its command.
void finish_gesture(const GestureContext& c, Drag drag);

}  // namespace corvanthel_ui::canvas
