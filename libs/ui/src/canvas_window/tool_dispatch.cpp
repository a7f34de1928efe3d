// Pointer events on the canvas: the order in which the tool handlers are asked, the press that
// starts a drag or acts at once, the moves that extend it and the release that hands it on.
#include "canvas_window/tool_dispatch.hpp"

#include <cmath>

#include "canvas/live_paint.hpp"
#include "canvas_window/paint_mouse.hpp"
#include "canvas_window/snap_ui.hpp"
#include "canvas_window/stroke_constraint.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_ui/contexts.hpp"
#include "corvanthel_ui/crop_ui.hpp"
#include "corvanthel_ui/distort_ui.hpp"
#include "corvanthel_ui/perspective_ui.hpp"
#include "corvanthel_ui/puppet_ui.hpp"
#include "corvanthel_ui/rasterize_prompt.hpp"
#include "corvanthel_ui/transform_tool.hpp"
#include "tools/endings.hpp"
#include "tools/tool_row.hpp"

namespace corvanthel_ui::canvas {

namespace json = corvanthel_base::json;

namespace {

using tools::active_zoom;

// Floating pixels count only while the document is at the revision they were recorded for; a later
// change makes them stale.
bool floating_current(const corvanthel_engine::DocState& state) {
  return state.floating && state.floating_revision == state.revision;
}

// The selection mask's value at a pixel; 0 outside the image or without a selection.
float selection_at(const corvanthel_doc::Document& doc, double x, double y) {
  if (!doc.selection || !std::isfinite(x) || !std::isfinite(y)) return 0.0f;
  // Floor and not a plain cast, which would turn -0.5 into pixel 0 and read the mask for a point
  // just outside the image.
  const double fx = std::floor(x), fy = std::floor(y);
  if (fx < 0 || fy < 0 || fx >= doc.size.width || fy >= doc.size.height) return 0.0f;
  float v[4] = {0, 0, 0, 0};
  doc.selection->read_pixel(std::int32_t(fx), std::int32_t(fy), v);
  return v[0];
}

// Shows the text in the status bar's state and marks it as an error.
void status_error(const EditContext& c, std::string text) {
  c.ui.ui_state.status = std::move(text);
  c.ui.ui_state.status_error = true;
}

// Starts the tool's own drag at the press.
void start_tool_drag(const EditContext& c, const ToolEvent& e, Mods mods, Tool tool) {
  Gestures& g = c.ui.gestures;
  Drag drag;
  drag.erase = tools::spec(tool).has(tools::kErases) || std::exchange(g.pending_erase, false);
  const auto* state = c.docs.engine.active_doc();
  // A Shift press joins up with the previous stroke only in the document that stroke was made in,
  // since its end is in that document's coordinates.
  const bool line = g.last_stroke && mods.shift && is_stroke_tool(tool) && state != nullptr &&
                    state->doc->id.value == g.last_stroke->doc;
  if (line) {
    const auto end = g.last_stroke->at;
    // The drag begins with two points, the old end and the press, both at the press's pressure, so
    // even a click without movement gives a line. The start is the old end as well.
    drag.points = {{end[0], end[1], double(e.pressure)}, {e.x, e.y, double(e.pressure)}};
    drag.start = end;
  } else {
    drag.points = {{e.x, e.y, double(e.pressure)}};
    drag.start = {e.x, e.y};
  }
  drag.press = mods;
  drag.current = mods;
  drag.kind = kToolGesture;
  drag.tool = tool;
  g.drag = std::move(drag);
  g.trail.reset();
  g.stylus.begin_stroke();
  // One call for each point after the first, as in tool_move and release, keeps the stylus record
  // in step with the drag's points.
  if (line) g.stylus.record_point();
  // A new press drops any earlier live stroke.
  g.live.reset();
  const tools::ToolSpec& row = tools::spec(tool);
  if (row.has(tools::kLiveStroke))
    g.live = begin_live_stroke(c, row.stroke_command, row.has(tools::kAutoErase));
}

// Unlike start_tool_drag this leaves the stylus record, the trail and the live stroke alone,
// because a moved selection paints nothing. The kind is what later tells the drag apart from a
// tool's own.
void start_selection_move(const EditContext& c, const ToolEvent& e, Mods mods, Tool tool,
                          std::uint8_t kind) {
  Drag drag;
  drag.points = {{e.x, e.y, double(e.pressure)}};
  drag.start = {e.x, e.y};
  drag.press = mods;
  drag.current = mods;
  drag.kind = kind;
  drag.tool = tool;
  c.ui.gestures.drag = std::move(drag);
}

void press(const EditContext& c, const ToolEvent& e, Mods mods) {
  const Tool tool = c.ui.ui_state.tool;
  const tools::ToolSpec& row = tools::spec(tool);
  // The tool's own handler comes first and may finish the press, for a tool that acts at once;
  // otherwise the selection is asked, and only then does an ordinary drag start.
  if (row.press && row.press(c, e, mods) == tools::Press::Done) return;
  const std::uint8_t kind = selection_drag_kind(c, tool, e.x, e.y, mods);
  if (kind == kMoveOutline) {
    start_selection_move(c, e, mods, tool, kind);
    return;
  }
  if (kind == kMovePixels) {
    const auto* state = c.docs.engine.active_doc();
    // Pixels already floating at this revision are moved on as they are; otherwise they are
    // floated first with no offset. If that fails, the message is shown and no drag starts.
    if (state == nullptr || !floating_current(*state) || !state->doc->selection) {
      auto floated = c.door.run("select.float", json::Object{{"dx", 0}, {"dy", 0}});
      if (!floated) {
        status_error(c, floated.error().message);
        return;
      }
    }
    start_selection_move(c, e, mods, tool, kind);
    return;
  }
  start_tool_drag(c, e, mods, tool);
}

void release(const GestureContext& c, const ToolEvent& e, const ToolEvent& raw, Mods mods) {
  Gestures& g = c.ui.gestures;
  const tools::ToolSpec& row = tools::spec(c.ui.ui_state.tool);
  // A handler that takes the release does so before the drag is touched, so what becomes of the
  // drag is then up to it.
  if (row.release && row.release(c, e)) return;
  if (!g.drag) return;
  // Moved out and cleared first, so finish_gesture runs with no drag left under way in the
  // gestures.
  Drag drag = std::move(*g.drag);
  g.drag.reset();
  drag.current = mods;
  if (!mods.alt) drag.alt_released = true;
  if (!mods.shift) drag.shift_released = true;
  if (drag.reposition) drag.shift_to({e.x, e.y});
  const auto last = drag.end();
  const auto p = stroke_constraint::constrain(drag.tool, drag.line, drag.start, last, {e.x, e.y},
                                              mods.shift, active_zoom(c));
  const auto fold = [&c] {
    // The copy's record is taken out before the move state is cleared, which would otherwise lose
    // it. The history is folded only when a copy was made and its flag is set.
    const auto made = std::exchange(c.ui.gestures.move.copy_made, std::nullopt);
    c.ui.gestures.move = {};
    if (made && made->first) move_mods::fold_history(c, made->second);
  };
  // A press of the Move Tool let go where it was made moves nothing.
  if (tools::spec(drag.tool).has(tools::kMovesLayers) && raw.phase == Phase::Released &&
      drag.points.size() < 2 && raw.x == drag.start[0] && raw.y == drag.start[1]) {
    fold();
    return;
  }
  // There is no minimum distance here as there is in tool_move, so the drag ends exactly at the
  // release. The added point repeats the last recorded pressure, or 1 when there is none.
  if (drag.points.empty() || drag.points.back()[0] != p[0] || drag.points.back()[1] != p[1]) {
    const double pressure = drag.points.empty() ? 1.0 : drag.points.back()[2];
    drag.points.push_back({p[0], p[1], pressure});
    g.stylus.record_point();
    feed_live_stroke(c, drag);
  }
  // The gesture finishes before fold clears the move state and folds the history.
  finish_gesture(c, std::move(drag));
  fold();
}

}  // namespace

bool is_stroke_tool(Tool tool) { return tools::spec(tool).has(tools::kStroke); }
bool is_live_stroke_tool(Tool tool) { return tools::spec(tool).has(tools::kLiveStroke); }
bool is_alt_eyedropper_tool(Tool tool) { return tools::spec(tool).has(tools::kAltEyedropper); }
bool is_selection_move_tool(Tool tool) { return tools::spec(tool).has(tools::kSelectionMove); }
bool is_reposition_tool(Tool tool) { return tools::spec(tool).has(tools::kReposition); }

// Latched keys only add to those held and never take one away. A latched Command sets Control too,
// so code that tests either of them sees it. Tools without latches get the effective modifiers
// alone.
Mods tool_mods(const AppInterface& ui, Tool tool, Mods m) {
  m = effective_mods(ui, m);
  if (!tools::spec(tool).has(tools::kModifierLatches)) return m;
  const LatchedKeys& latched = latched_keys(ui);
  m.shift = m.shift || latched.shift;
  m.alt = m.alt || latched.alt;
  if (latched.command) m.ctrl = m.command = true;
  return m;
}

// Sorts a press into moving pixels, moving the outline or the tool's own gesture. Alt or Shift
// gives the tool's gesture throughout, and so does a press outside the selection.
std::uint8_t selection_drag_kind(const DocumentsView& view, Tool tool, double x, double y,
                                 Mods mods) {
  const auto* state = view.docs.engine.active_doc();
  if (!is_selection_move_tool(tool) || state == nullptr) return kToolGesture;
  const bool plain = !mods.alt && !mods.shift;
  const corvanthel_doc::Document& doc = *state->doc;
  if (floating_current(*state) && doc.selection) {
    // The mask is read where the pixels came from: with an offset of 30, a press at x 130 tests
    // the mask at x 100.
    const float v = selection_at(doc, x - state->floating_offset[0], y - state->floating_offset[1]);
    return plain && v > 0.0f ? kMovePixels : kToolGesture;
  }
  if (doc.selection) {
    if (selection_at(doc, x, y) <= 0.0f) return kToolGesture;
    if (mods.command) return plain ? kMovePixels : kToolGesture;
    // Without Command only the outline moves, and only in selection mode 0; in another mode the
    // press stays with the tool.
    return plain && view.ui.ui_state.selection_mode == 0 ? kMoveOutline : kToolGesture;
  }
  return kToolGesture;
}

void tool_move(const EditContext& c, Mods mods, double x, double y, float pressure) {
  Gestures& g = c.ui.gestures;
  if (!g.drag) return;
  Drag& drag = *g.drag;
  drag.current = mods;
  // These flags are only ever set here, so they remember that the key was let go even if it is
  // pressed again during the drag.
  if (!mods.alt) drag.alt_released = true;
  if (!mods.shift) drag.shift_released = true;
  // While repositioning, the pointer shifts the drag and adds no point.
  if (drag.reposition) {
    drag.shift_to({x, y});
    return;
  }
  const auto last = drag.end();
  // The constraint works from the last recorded point, so it must run before the new one is added.
  const auto p = stroke_constraint::constrain(drag.tool, drag.line, drag.start, last, {x, y},
                                              mods.shift, active_zoom(c));
  // The distance is the sum of both axes: a step of (0.1, 0.1) is dropped at 0.2, while (0.2, 0.1)
  // is kept at 0.3. It is measured from the last recorded point, so slow movement adds up until it
  // passes.
  if (!drag.points.empty() &&
      std::abs(p[0] - drag.points.back()[0]) + std::abs(p[1] - drag.points.back()[1]) <= 0.25)
    return;
  drag.points.push_back({p[0], p[1], double(pressure)});
  g.stylus.record_point();
  feed_live_stroke(c, drag);
}

// Each stage may take the event and end its journey: transform, puppet session, perspective
// session, crop, quick pick, brush resize, eyedropper, rasterize prompt and last the tool. Stages
// that come earlier hide the event from all later ones, so their order decides who wins.
void tool_event(const GestureContext& c, ToolEvent event, Mods mods) {
  Gestures& g = c.ui.gestures;
  // Read and cleared before any early return, so the mark cannot carry over to a later event.
  const bool pending_secondary = std::exchange(g.pending_secondary, false);
  // Snapping moves the event first, for the transform and the tools alike.
  event = snap_ui::filter_event(c, event, mods);
  // A transform whose layer is gone ends; an open one takes the event before any tool.
  if (c.ui.ui_state.transform) {
    const auto* state = c.docs.engine.active_doc();
    // Checked on each event, because the layer can disappear while the transform is open. The
    // preview is cleared along with it.
    if (state == nullptr ||
        !state->doc->path_of(corvanthel_doc::LayerId{c.ui.ui_state.transform->layer})) {
      c.ui.ui_state.transform.reset();
      transform_tool::transform_preview(c.ui).reset();
    }
    if (transform_tool::pointer(c, event, mods)) return;
  }
  // An open Vudura Zazi session takes every event before the tools.
  if (auto& puppet = distort_ui::distort(c.ui).puppet) {
    const auto* state = c.docs.engine.active_doc();
    const bool live = state != nullptr && state->doc->path_of(puppet->layer).has_value();
    if (!live) {
      // With its layer gone the session ends, and this same event goes on to the stages below.
      puppet.reset();
    } else {
      const auto& views = c.ui.ui_state.views;
      const auto active = c.docs.engine.active;
      const float zoom = active && *active < views.size() ? views[*active].zoom : 1.0f;
      const auto kind = event.phase == Phase::Pressed    ? puppet_ui::PointerKind::Press
                        : event.phase == Phase::Released ? puppet_ui::PointerKind::Release
                                                         : puppet_ui::PointerKind::Drag;
      puppet_ui::pointer(*puppet, kind, {event.x, event.y}, mods.alt, zoom);
      return;
    }
  }
  // So does an open Perspective Warp session.
  if (auto& persp = distort_ui::distort(c.ui).perspective) {
    const auto* state = c.docs.engine.active_doc();
    if (state == nullptr || !state->doc->path_of(persp->layer)) {
      persp.reset();
    } else {
      // The session needs the zoom of the active view; 1 stands in when that view is not in the
      // list.
      const auto& views = c.ui.ui_state.views;
      const auto active = c.docs.engine.active;
      const float zoom = active && *active < views.size() ? views[*active].zoom : 1.0f;
      const auto kind = event.phase == Phase::Pressed    ? perspective_ui::PointerKind::Press
                        : event.phase == Phase::Released ? perspective_ui::PointerKind::Release
                                                         : perspective_ui::PointerKind::Drag;
      perspective_ui::pointer(*persp, kind, {event.x, event.y}, zoom);
      return;
    }
  }
  const Tool tool = c.ui.ui_state.tool;
  if (event.phase == Phase::Pressed) {
    const auto* state = c.docs.engine.active_doc();
    // A press that will not move the floating pixels drops them first, so the tool works on the
    // document with the pixels put down.
    if (state != nullptr && floating_current(*state) && state->doc->selection &&
        selection_drag_kind(c, tool, event.x, event.y, mods) != kMovePixels) {
      (void)c.door.run("select.drop", json::Object{});
    }
  }
  // Kept because the Move Tool's handling below changes the event; release compares this position
  // with the start to recognise a click without movement.
  const ToolEvent raw = event;
  const Mods m = tool_mods(c.ui, tool, mods);
  // The Crop tool takes its events whole: its box is drawn, moved and resized here.
  if (crop_ui::pointer(c, event, m)) return;
  if (paint_mouse::quick_pick(c, event, m)) return;
  if (paint_mouse::brush_resize(c, event, m, pending_secondary)) return;

  // The Alt-eyedropper.
  if (event.phase == Phase::Pressed) {
    // Control rules the eyedropper out, leaving that combination to the tool.
    if (m.alt && !m.ctrl && is_alt_eyedropper_tool(tool)) {
      // The flag and not the Alt key decides from here on, so letting go of Alt does not start
      // painting halfway through. The release clears it and is swallowed too.
      g.alt_eyedropper = true;
      tools::sample_eyedropper(c.door, Mods{}, event.x, event.y);
      return;
    }
    g.alt_eyedropper = false;
  } else if (g.alt_eyedropper) {
    if (event.phase == Phase::Dragged) {
      tools::sample_eyedropper(c.door, Mods{}, event.x, event.y);
    } else {
      g.alt_eyedropper = false;
    }
    return;
  }

  // A press that would paint a type, shape, smart-object or fill layer asks to rasterize it
  // first (the healing tools' Alt press only sets their source).
  const bool sets_source = m.alt && tools::spec(tool).has(tools::kClonesSource);
  // Asked only at the press, before any drag exists, so an intercepted press leaves nothing half
  // started.
  if (event.phase == Phase::Pressed && !sets_source &&
      rasterize_prompt::intercept(c, tool, event.x, event.y, event.pressure))
    return;

  // The Move Tool's state must be in place before the switch, since its moves and its release are
  // redirected through drag_to first.
  const tools::ToolSpec& row = tools::spec(tool);
  // The Move Tool's press state.
  if (!row.has(tools::kMovesLayers) || c.ui.ui_state.transform) {
    g.move = {};
  } else if (event.phase == Phase::Pressed) {
    g.move = {};
    g.move.active = true;
    g.move.origin = {event.x, event.y};
    // Alt counts as it was at the press, latched keys included.
    g.move.copy_pending = m.alt;
  } else {
    const auto to = move_mods::drag_to(c, {event.x, event.y}, m.shift);
    event.x = to[0];
    event.y = to[1];
  }

  switch (event.phase) {
    case Phase::Dragged:
      // A tool without a drag handler, or one that declines the move, falls back to recording
      // points.
      if (!row.drag || !row.drag(c, event, m)) tool_move(c, m, event.x, event.y, event.pressure);
      return;
    case Phase::Released: release(c, event, raw, m); return;
    case Phase::Pressed: press(c, event, m); return;
  }
}

}  // namespace corvanthel_ui::canvas
