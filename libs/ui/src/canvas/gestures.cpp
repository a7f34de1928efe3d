// Finished canvas gestures into engine commands: selection moves, marquees, lassos, strokes and
// gradients, the polygonal lasso's clicks and the crop.
#include <algorithm>
#include <cmath>

#include "canvas/live_paint.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_ui/contexts.hpp"
#include "corvanthel_ui/move_ui.hpp"
#include "corvanthel_ui/tool_events.hpp"
#include "tools/tool_row.hpp"

namespace corvanthel_ui::canvas {

namespace json = corvanthel_base::json;

namespace {

// Passing an empty Mods leaves held keys out of the result, so the mode follows from the stored
// operation alone. commit_polygon falls back on this when no mode was kept from the first click.
std::string operation_name(std::uint8_t op) { return selection_mode(op, Mods{}); }

// Asks the engine first, so a click with nothing to deselect runs no command. The command's own
// result is dropped, and no status is set from it.
void deselect_if_enabled(const EditContext& c) {
  if (c.docs.engine.is_enabled("select.deselect"))
    (void)c.door.run("select.deselect", json::Object{});
}

// The third value of each point is left out: select.lasso gets x and y only.
json::Array pairs(const std::vector<std::array<double, 3>>& points) {
  json::Array out;
  out.reserve(points.size());
  for (const auto& p : points) out.emplace_back(json::Array{number(p[0]), number(p[1])});
  return out;
}

// The offset goes through nearest before it is compared with zero, so a drag from (10, 10) to
// (10.3, 9.8) counts as a click and not as a move.
void selection_move(const EditContext& c, const Drag& drag) {
  const auto e = drag.end();
  const double dx = nearest(e[0] - drag.start[0]), dy = nearest(e[1] - drag.start[1]);
  CommandResult result = json::Value();
  if (dx == 0.0 && dy == 0.0) {
    // A click on the outline deselects, while a click that began any other kind of move changes
    // nothing. A disabled deselect ends here quietly, without reaching the status line.
    if (drag.kind != kMoveOutline) return;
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

// Builds the parameters from the stylus points, then takes the live stroke out of the gesture
// state whether or not the command succeeds, so the next drag starts without it.
void stroke_commit(const GestureContext& c, const Drag& drag) {
  json::Value params =
      stroke_params(c, drag.tool, drag.erase, c.ui.gestures.stylus.stroke_points(drag.points));
  // The stroke shown while dragging is committed with its seed, so that the dabs are the same.
  const std::shared_ptr<LivePaint> live = std::exchange(c.ui.gestures.live, nullptr);
  // The preview counts only if the same document is still active at the revision it was painted
  // on. Otherwise its seed is not passed on and its pixels are not taken over as the document's.
  const auto* state = c.docs.engine.active_doc();
  const bool shown =
      live && state && state->doc->id.value == live->doc && state->revision == live->revision;
  if (shown) params.as_object().insert_or_assign("seed", live->stroke.seed());
  const CommandResult result = c.door.run(tools::spec(drag.tool).stroke_command, params);
  if (shown && result) shown_as_document(c, *live);
}

}  // namespace

// First the style or Shift picks the far corner, then Alt mirrors it about the start. A fixed
// style wins over Shift, because the branches exclude each other.
std::array<std::array<double, 2>, 2> marquee_corners(const ToolOptions& o, const Drag& drag,
                                                     std::array<double, 2> p) {
  const auto s = drag.start;
  const double dx = p[0] - s[0], dy = p[1] - s[1];
  const double sx = dx < 0 ? -1.0 : 1.0, sy = dy < 0 ? -1.0 : 1.0;
  const Mods& now = drag.current;
  // A key already down at the press goes into the selection mode, so it constrains the shape only
  // once it has been released during the drag and is down again.
  const bool centre = now.alt && (!drag.press.alt || drag.alt_released);
  const bool square = now.shift && (!drag.press.shift || drag.shift_released);
  std::array<double, 2> e = p;
  const bool fixed_size = o.marquee_style == "fixedSize";
  if (o.marquee_style == "fixedRatio" && o.marquee_width > 0 && o.marquee_height > 0) {
    const double w = o.marquee_width, h = o.marquee_height;
    // The larger factor wins, so the box is never smaller than the drag. With ratio 3:2 and a drag
    // of (30, 40), k = max(10, 20) = 20 and the box is 60 by 40.
    const double k = std::max(std::abs(dx) / w, std::abs(dy) / h);
    e = {s[0] + sx * k * w, s[1] + sy * k * h};
  } else if (fixed_size) {
    e = {s[0] + sx * std::max(double(o.marquee_width), 1.0),
         s[1] + sy * std::max(double(o.marquee_height), 1.0)};
  } else if (square) {
    const double k = std::max(std::abs(dx), std::abs(dy));
    e = {s[0] + sx * k, s[1] + sy * k};
  }
  if (!centre) return {s, e};
  double vx = e[0] - s[0], vy = e[1] - s[1];
  // Mirroring doubles the extent, so a fixed size is halved first: width 100 gives 50 on either
  // side of the start, still 100 in all.
  if (fixed_size) {
    vx *= 0.5;
    vy *= 0.5;
  }
  return {std::array<double, 2>{s[0] - vx, s[1] - vy}, std::array<double, 2>{s[0] + vx, s[1] + vy}};
}

// Order matters here: moves of a selection leave first, then a row's own drag_end takes precedence
// over layer moves and over the finish kinds of the switch.
void finish_gesture(const GestureContext& c, Drag drag) {
  if (drag.kind != kToolGesture) {
    selection_move(c, drag);
    return;
  }
  const auto end = drag.end();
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
      // The rectangle grows outwards to whole pixels: corners at 10.4 and 12.1 give x = 10 and
      // width 13 - 10 = 3. A plain click at 10.4 gives width 1, which falls below the limit of 2
      // and deselects instead.
      const double x = std::floor(std::min(corners[0][0], corners[1][0]));
      const double y = std::floor(std::min(corners[0][1], corners[1][1]));
      const double width = std::ceil(std::max(corners[0][0], corners[1][0])) - x;
      const double height = std::ceil(std::max(corners[0][1], corners[1][1])) - y;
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
      // The distance is the sum of both axes, so a drag of (1, 1) draws a gradient and one of
      // (1.5, 0) is ignored.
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
      finish_lasso(c, drag);
      return;
    default: return;
  }
}

// Fewer than three points enclose no area, so such a drag is treated as a click. The mode comes
// from the keys held at the press, not at the release.
void finish_lasso(const EditContext& c, const Drag& drag) {
  if (drag.points.size() < 3) {
    deselect_if_enabled(c);
    return;
  }
  (void)c.door.run("select.lasso",
                   json::Object{{"points", pairs(drag.points)},
                                {"mode", selection_mode(c.ui.ui_state.selection_mode, drag.press)},
                                {"antiAlias", c.ui.ui_state.tool_options.anti_alias}});
}

// The first click fixes the selection mode for the whole polygon; keys held at later clicks have
// no effect on it. A click near the first point closes the outline and is not added itself.
void polygon_click(const EditContext& c, Mods mods, double x, double y) {
  UiState& s = c.ui.ui_state;
  if (s.polygon_points.empty()) {
    s.polygon_mode = selection_mode(s.selection_mode, mods);
    s.polygon_points.push_back({x, y});
    return;
  }
  if (s.polygon_points.size() >= 3) {
    double zoom = 1.0;
    const auto& active = c.docs.engine.active;
    // The closing distance is 8 units on screen, divided by the zoom: 4 document pixels at zoom 2,
    // 16 at zoom 0.5. The floor of 0.01 keeps the division finite and the distance at 800 at most.
    if (active && *active < s.views.size()) zoom = std::max(double(s.views[*active].zoom), 0.01);
    const auto first = s.polygon_points.front();
    if (std::hypot(x - first[0], y - first[1]) < 8.0 / zoom) {
      commit_polygon(c);
      return;
    }
  }
  s.polygon_points.push_back({x, y});
}

// The points, mode and flags are cleared before anything is checked, so an outline that is too
// short or a command that fails still leaves the tool ready for a new polygon.
void commit_polygon(const EditContext& c) {
  UiState& s = c.ui.ui_state;
  const auto points = std::exchange(s.polygon_points, {});
  std::string mode = std::exchange(s.polygon_mode, {});
  s.polygon_flags.clear();
  if (points.size() <= 2) return;
  if (mode.empty()) mode = operation_name(s.selection_mode);
  json::Array list;
  for (const auto& p : points) list.emplace_back(json::Array{number(p[0]), number(p[1])});
  (void)c.door.run("select.lasso", json::Object{{"points", std::move(list)},
                                                {"mode", mode},
                                                {"antiAlias", s.tool_options.anti_alias}});
}

// Taking the rectangle out of the state ends the crop even if the command fails. The width comes
// from the unrounded difference: 10.4 to 20.2 gives x = 10 and width 10, and at least 1 is sent.
void commit_crop(const EditContext& c) {
  const auto rect = std::exchange(c.ui.ui_state.crop_rect, std::nullopt);
  if (!rect) return;
  const auto [x0, y0, x1, y1] = *rect;
  const auto result = c.door.run(
      "image.crop", json::Object{{"x", number(nearest(x0))},
                                 {"y", number(nearest(y0))},
                                 {"width", number(std::max(nearest(x1 - x0), 1.0))},
                                 {"height", number(std::max(nearest(y1 - y0), 1.0))},
                                 {"deleteCroppedPixels", c.ui.ui_state.tool_options.crop_delete}});
  if (result && c.docs.engine.active && *c.docs.engine.active < c.ui.ui_state.views.size())
    c.ui.ui_state.views[*c.docs.engine.active].fit_pending = true;
}

}  // namespace corvanthel_ui::canvas
