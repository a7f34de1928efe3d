// The straight-line constraint of a Shift-held drag: a stroke tool's points lock onto the
// nearest 45° direction once the pointer has moved 3 screen points from the anchor, and a
// gradient snaps around its start; and the preview of a Shift-click line before the press.
#pragma once

#include <array>
#include <optional>
#include <utility>

#include "corvanthel_ui/fwd.hpp"
#include "corvanthel_ui/tool.hpp"
#include "corvanthel_uikit/types.hpp"

namespace corvanthel_uikit {
class Painter;
}

namespace corvanthel_ui {

namespace canvas {
struct LineLock;
struct ViewXform;
}  // namespace canvas

namespace stroke_constraint {

using Point = std::array<double, 2>;

// The point to record for pointer `p`; updates the drag's line lock (`lock`).
[[nodiscard]] Point constrain(Tool tool, std::optional<canvas::LineLock>& lock, Point start,
                              Point last, Point p, bool shift, double zoom);

// The line from the last stroke's end to the pointer before a Shift-click of a stroke tool in
// the same document; gives the two screen points drawn.
std::optional<std::pair<corvanthel_uikit::Vec2, corvanthel_uikit::Vec2>> draw_line_preview(
    const DocumentsView& view, const corvanthel_uikit::Painter& painter,
    const canvas::ViewXform& xform, Tool tool, bool shift, corvanthel_uikit::Vec2 pointer);

}  // namespace stroke_constraint
}  // namespace corvanthel_ui
