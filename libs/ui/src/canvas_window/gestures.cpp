// Finished canvas gestures into engine commands: selection moves, marquees, lassos, strokes,
// gradients and the Move tool's moves.
#include <algorithm>
#include <cmath>

#include "canvas/live_paint.hpp"
#include "canvas_window/tool_dispatch.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_ui/contexts.hpp"
#include "corvanthel_ui/move_ui.hpp"
#include "corvanthel_ui/stylus.hpp"
#include "corvanthel_ui/tool_events.hpp"
#include "tools/endings.hpp"
#include "tools/tool_row.hpp"

namespace corvanthel_ui::canvas {

namespace json = corvanthel_base::json;

namespace {

// Asks before running, so that a click with nothing to deselect does not run a command that is
// disabled.
void deselect_if_enabled(const EditContext& c) {
  if (c.docs.engine.is_enabled("select.deselect"))
    (void)c.door.run("select.deselect", json::Object{});
}

// Ends a drag of the selection, either of its outline or of its contents. An offset that `nearest`
// brings to zero on both axes counts as a click: with an outline drag it deselects, with the other
// kind it does nothing. A real offset transforms the outline or floats the pixels.
void selection_move(const EditContext& c, const Drag& drag) {
  const auto e = drag.end();
  const double dx = nearest(e[0] - drag.start[0]), dy = nearest(e[1] - drag.start[1]);
  CommandResult result = json::Value();
  if (dx == 0.0 && dy == 0.0) {
    if (drag.kind != kMoveOutline) return;
    // A reason here means that the command is disabled; returning early keeps that reason out of
    // the status line, which shows only failures of commands that were run.
    if (c.docs.engine.disabled_reason_with("select.deselect", json::Object{})) return;
    result = c.door.run("select.deselect", json::Object{});
  } else {
    const json::Object params{{"dx", number(dx)}, {"dy", number(dy)}};
    result = c.door.run(drag.kind == kMoveOutline ? "select.transformSelection" : "select.float",
                        params);
  }
  if (!result) {
    c.ui.ui_state.status = result.error().message;
    c.ui.ui_state.status_error = true;
  }
}

void stroke_commit(const GestureContext& c, const Drag& drag) {
  // The parameters are built from the drag's recorded points. The live stroke is then taken out of
  // the gesture state before the command runs, so it is gone from there even when the command
  // fails.
  json::Value params = stroke_params(c, tools::spec(drag.tool).has(tools::kAutoErase), drag.erase,
                                     c.ui.gestures.stylus.stroke_points(drag.points));
  // The stroke shown while dragging is committed with its seed, so that the dabs are the same.
  const std::shared_ptr<LivePaint> live = std::exchange(c.ui.gestures.live, nullptr);
  // The live stroke counts only if it was painted on this same document at its present revision.
  // Otherwise the picture on screen no longer matches what the command will paint on, and the
  // stroke is committed without its seed.
  const auto* state = c.docs.engine.active_doc();
  const bool shown =
      live && state && state->doc->id.value == live->doc && state->revision == live->revision;
  if (shown) params.as_object().insert_or_assign("seed", live->stroke.seed());
  const CommandResult result = c.door.run(tools::spec(drag.tool).stroke_command, params);
  // The live result may stand for the document only after the command succeeded with the same
  // seed.
  if (shown && result) shown_as_document(c, *live);
}

}  // namespace

// The order of the checks matters: selection drags leave first, then a row with its own `drag_end`
// handler, then layer moves, and only what remains reaches the switch on the row's finish.
void finish_gesture(const GestureContext& c, Drag drag) {
  if (drag.kind != kToolGesture) {
    selection_move(c, drag);
    return;
  }
  const auto end = drag.end();
  // Recorded before the handlers below return, so stroke tools that have their own `drag_end` also
  // leave their end point, together with the document it belongs to.
  if (is_stroke_tool(drag.tool)) {
    if (const auto* state = c.docs.engine.active_doc())
      c.ui.gestures.last_stroke = StrokeEnd{state->doc->id.value, end};
  }
  const tools::ToolSpec& row = tools::spec(drag.tool);
  if (row.drag_end) {
    const json::Array points = c.ui.gestures.stylus.stroke_points(drag.points);
    row.drag_end(c, tools::DragEnd{points, drag.start, end, drag.current});
    return;
  }
  const ToolOptions& o = c.ui.ui_state.tool_options;
  // A Move tool drag ends in one move of the selected layers.
  if (row.has(tools::kMovesLayers)) {
    move_ui::finish(c, nearest(end[0] - drag.start[0]), nearest(end[1] - drag.start[1]));
    return;
  }
  switch (row.finish) {
    case tools::Finish::Marquee: {
      const auto corners = marquee_corners(o, drag, end);
      // Rounds outward to whole pixels: a drag from (10.6, 4.2) to (13.1, 9), if the options leave
      // it alone, gives x 10, y 4, width 4 and height 5.
      const double x = std::floor(std::min(corners[0][0], corners[1][0]));
      const double y = std::floor(std::min(corners[0][1], corners[1][1]));
      const double width = std::ceil(std::max(corners[0][0], corners[1][0])) - x;
      const double height = std::ceil(std::max(corners[0][1], corners[1][1])) - y;
      // A smaller result counts as a click and deselects. With both corners at (10.3, 10.3) the
      // width is 11 - 10 = 1, which fails the test.
      if (width >= 2 && height >= 2) {
        (void)c.door.run(
            "select.rect",
            json::Object{{"x", number(x)},
                         {"y", number(y)},
                         {"width", number(width)},
                         {"height", number(height)},
                         {"mode", selection_mode(c.ui.ui_state.selection_mode, drag.press)},
                         {"ellipse", row.has(tools::kEllipse)},
                         {"antiAlias", o.anti_alias},
                         {"feather", double(o.feather)}});
      } else {
        deselect_if_enabled(c);
      }
      return;
    }
    case tools::Finish::Stroke: stroke_commit(c, drag); return;
    case tools::Finish::Gradient:
      // The horizontal and vertical distances are added: 1.5 and 0.4 make 1.9 and paint nothing,
      // while 1 and 1 are just enough. A shorter drag ends silently.
      if (std::abs(end[0] - drag.start[0]) + std::abs(end[1] - drag.start[1]) >= 2.0) {
        (void)c.door.run(
            "paint.gradient",
            json::Object{
                {"from", json::Array{number(drag.start[0]), number(drag.start[1])}},
                {"to", json::Array{number(end[0]), number(end[1])}},
                {"style", o.gradient_style},
                {"reverse", o.gradient_reverse},
                {"dither", o.gradient_dither},
                {"opacity", double(o.fill_opacity)},
                {"mode", std::string(corvanthel_color::blend::label(o.gradient_blend_mode))},
                {"target", paint_target(c)}});
      }
      return;
    case tools::Finish::Lasso:
      // The patch tools' own finish belongs to the retouch tools; what is left of their drag is
      // a lasso outline.
      tools::finish_lasso(c, drag);
      return;
    default: return;
  }
}

}  // namespace corvanthel_ui::canvas
