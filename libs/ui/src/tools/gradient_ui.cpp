// The live Gradient tool: hit testing the active gradient, the pending command of a drag, its
// preview document through the engine's edit functions, and the on-canvas controls.
#include "corvanthel_ui/gradient_ui.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>

#include "corvanthel_color/blend.hpp"
#include "corvanthel_compose/fill_layout.hpp"
#include "corvanthel_compose/gradient_fill.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/gradient_fill_cmds.hpp"
#include "corvanthel_engine/presets/state.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_ui/canvas.hpp"
#include "corvanthel_ui/contexts.hpp"
#include "corvanthel_ui/i18n.hpp"
#include "corvanthel_ui/icons.hpp"
#include "corvanthel_ui/preset_browser.hpp"
#include "corvanthel_ui/props_sections.hpp"
#include "corvanthel_ui/theme.hpp"
#include "corvanthel_ui/widgets.hpp"
#include "corvanthel_uikit/containers.hpp"
#include "corvanthel_uikit/context.hpp"
#include "corvanthel_uikit/painter.hpp"
#include "corvanthel_uikit/shape.hpp"
#include "corvanthel_uikit/texture.hpp"
#include "corvanthel_uikit/ui.hpp"
#include "tools/tool_row.hpp"
#include "widgets/dropdown.hpp"
#include "widgets/paint_util.hpp"
#include "widgets/painters.hpp"
#include "widgets/requests.hpp"

namespace corvanthel_ui::gradient_ui {

namespace json = corvanthel_base::json;
namespace uik = corvanthel_uikit;
namespace gfc = corvanthel_engine::gradient_fill_cmds;
namespace presets = corvanthel_engine::presets;
using corvanthel_doc::Fill;
using corvanthel_doc::Layer;
using corvanthel_doc::LayerId;
using corvanthel_geom::Rect;

namespace {

namespace pd = corvanthel_engine::params;

// The action of a grab's pending gradient command ("delete" removes the stop or the point it
// holds).
constexpr pd::Decl kPendingDecls[] = {pd::text("action")};
struct PendingAction {
  // Stays empty for a command without an "action", such as "gradient.fill.set"; draw_overlay
  // compares it with "delete".
  std::optional<std::string_view> action;
};
constexpr pd::Field<PendingAction> kPendingFields[] = {
    pd::field<&PendingAction::action>(kPendingDecls[0])};

}  // namespace

namespace {

// The id display_doc gives the layer of a gradient that is still being drawn. That layer goes into
// the preview copy alone, and the same number feeds the preview key.
constexpr std::uint64_t kPlaceholder = ~std::uint64_t{0} - 78;  // -79 as an unsigned id

// The active view's zoom, or 1.0 when no document is active or the view list is too short for its
// index. The floor of 0.01 keeps divisions by it finite: the 8 pixel grab radius in press grows to
// 800 document units at most.
double zoom_of(const DocumentsView& view) {
  const auto& active = view.docs.engine.active;
  const auto& views = view.ui.ui_state.views;
  if (!active || *active >= views.size()) return 1.0;
  return std::max(double(views[*active].zoom), 0.01);
}

// Time in seconds for measuring double clicks. Without a host clock it counts from the first call
// here, so the value has a meaning only as a difference between two calls.
double seconds(const AppInterface& ui) {
  if (ui.clock_ms) return ui.clock_ms() / 1000.0;
  static const auto start = std::chrono::steady_clock::now();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

float dist(P2 a, P2 b) { return std::hypot(a[0] - b[0], a[1] - b[1]); }

json::Value pt(P2 p) { return json::Array{canvas::number(p[0]), canvas::number(p[1])}; }

// The Shift constraint: p projected on the nearest 45-degree ray from `anchor`.
P2 constrained(P2 anchor, P2 p) {
  // The subtraction runs in double, so points far from the origin lose less precision before the
  // angle is taken.
  const double vx = double(p[0]) - anchor[0], vy = double(p[1]) - anchor[1];
  // A point on the anchor has no direction and a non-finite one has no usable angle, so both come
  // back unchanged.
  if (!std::isfinite(vx) || !std::isfinite(vy) || std::hypot(vx, vy) < 1e-9) return p;
  const double quarter = std::numbers::pi / 4.0;
  // The angle is rounded in steps of 45 degrees. With anchor (0, 0) and p (10, 8) the angle is
  // about 38.7 degrees, which is 0.86 steps and becomes 1, or 45 degrees. Projecting p on that ray
  // gives about (9, 9).
  const double a = canvas::nearest(std::atan2(vy, vx) / quarter) * quarter;
  const double ux = std::cos(a), uy = std::sin(a), along = vx * ux + vy * uy;
  return {float(anchor[0] + ux * along), float(anchor[1] + uy * along)};
}

// Null when the layer holds something other than a fill. The pointer leads into the layer, so it
// must not outlive it.
const Fill* fill_of(const Layer& layer) { return std::get_if<Fill>(&layer.content.kind); }

// Null both for a layer that is no fill and for a fill of another kind, so callers need one test
// for "not a gradient".
const Fill::Gradient* gradient_of(const Layer& layer) {
  const Fill* f = fill_of(layer);
  return f ? std::get_if<Fill::Gradient>(&f->kind) : nullptr;
}

Rect canvas_of(const corvanthel_doc::Document& doc) {
  return {0, 0, std::int32_t(doc.size.width), std::int32_t(doc.size.height)};
}

// Puts -0.0 before 0.0, which plain < calls equal. Widget::make, edit_stop_color and StripLists
// all sort with this comparison and a stable sort, so one index names the same stop on the canvas,
// in the strip and in the colour picker. Change them together.
bool total_less(float a, float b) {
  if (a == b) return std::signbit(a) && !std::signbit(b);
  return a < b;
}

// Sends a command through the edit door. A failure ends in the status line as an error and is not
// returned, so callers can't tell whether the edit took place.
void run(const EditContext& c, const Pending& p) {
  const CommandResult result = c.door.run(p.id, p.params);
  if (!result) {
    c.ui.ui_state.status = result.error().message;
    c.ui.ui_state.status_error = true;
  }
}

// Adds the layer key to a command's parameters, replacing one that is already there.
json::Object with_layer(LayerId layer, json::Object rest) {
  rest.insert_or_assign("layer", layer.value);
  return rest;
}

// The grab's new pending command for the pointer at `point`.
void regrab(const EditContext& c, Grab& g, P2 point, canvas::Mods mods) {
  // Each move starts again from the stored gradient, which a drag leaves untouched until release,
  // so displacements don't add up from event to event. If another layer has become active, the
  // grab keeps its earlier pending command.
  const auto active = active_gradient(c);
  if (!active || active->layer.id != g.layer) return;
  const auto w = Widget::make(*fill_of(active->layer), active->frame);
  if (!w) return;
  // Turns a point into a stop location. A reversed gradient has location 0 at its end handle, so a
  // point a quarter of the way from the start is location 0.75.
  const auto loc_of = [&w](P2 p) {
    const float t = project(w->start, w->end, p).first;
    return w->reverse ? 1.0f - t : t;
  };
  switch (g.part) {
    case GradientPart::StartHandle:
      // Sends "from" alone, so the end handle isn't named in the command. With Shift the line
      // turns around the end handle in 45-degree steps.
      g.pending = Pending{
          "gradient.fill.set",
          with_layer(g.layer, {{"from", pt(mods.shift ? constrained(w->end, point) : point)}})};
      return;
    case GradientPart::EndHandle:
      // The mirror case of the start handle: Shift snaps the line around the start.
      g.pending = Pending{
          "gradient.fill.set",
          with_layer(g.layer, {{"to", pt(mods.shift ? constrained(w->start, point) : point)}})};
      return;
    case GradientPart::ColorStop: {
      const auto [t, d] = project(w->start, w->end, point);
      const float loc = w->reverse ? 1.0f - t : t;
      // d is in document units, so the zoom turns it into screen pixels. At zoom 2 a stop pulled
      // 20 units off the line is 40 pixels away and gets deleted. With fewer than three stops it
      // moves instead, however far the pointer is, so a drag can't leave fewer than two.
      if (zoom_of(c) * d <= 36.0 || w->stops.size() < 3)
        g.pending =
            Pending{"gradient.fill.stop", with_layer(g.layer, {{"action", "move"},
                                                               {"index", g.index},
                                                               {"location", canvas::number(loc)}})};
      else
        g.pending = Pending{"gradient.fill.stop",
                            with_layer(g.layer, {{"action", "delete"}, {"index", g.index}})};
      return;
    }
    case GradientPart::Midpoint: {
      const float loc = loc_of(point);
      const std::size_t i = g.index;
      // A midpoint is stored as a fraction of the gap between its two stops. With stops at 0.2 and
      // 0.6 and the pointer at 0.5 it is (0.5 - 0.2) / 0.4 = 0.75. The clamp keeps it off both
      // stops, and the test on the gap keeps the division sound.
      if (i + 1 < w->stops.size() && w->stops[i + 1].first - w->stops[i].first > 0.0001f) {
        const float gap = w->stops[i + 1].first - w->stops[i].first;
        g.pending = Pending{
            "gradient.fill.stop",
            with_layer(g.layer,
                       {{"action", "midpoint"},
                        {"index", g.index},
                        {"location", canvas::number(std::clamp((loc - w->stops[i].first) / gap,
                                                               0.05f, 0.95f))}})};
      } else {
        // Neighbours that lie together leave no room for a midpoint. With the pending command
        // gone, release runs nothing.
        g.pending.reset();
      }
      return;
    }
    case GradientPart::Line: {
      // The shift is measured from the press and added to the stored handles, so both ends move by
      // the same amount and the line keeps its length and angle. Shift has no effect on this part.
      const P2 d{point[0] - g.press[0], point[1] - g.press[1]};
      g.pending =
          Pending{"gradient.fill.set",
                  with_layer(g.layer, {{"from", pt({w->start[0] + d[0], w->start[1] + d[1]})},
                                       {"to", pt({w->end[0] + d[0], w->end[1] + d[1]})}})};
      return;
    }
  }
}

// Decides what a press takes hold of; the first hit wins. The order is end handle, start handle,
// colour stops, midpoints, then the line itself, and a press beyond all of them draws a new line.
void press(const EditContext& c, P2 p) {
  LiveGradient& live = gradient_ui::live_gradient(c.ui);
  live.drag = std::monostate{};
  const auto active = active_gradient(c);
  const auto w = active ? Widget::make(*fill_of(active->layer), active->frame) : std::nullopt;
  // Without an active gradient the drag draws the line of a new layer. Its first flag is false,
  // which sends release to "gradient.fill.create".
  if (!w) {
    live.drag = LineDrag{false, {}, p, p};
    return;
  }
  // Eight screen pixels in document units, so the targets feel the same size at each zoom: 16
  // units at zoom 0.5, 4 units at zoom 2.
  const float r = float(8.0 / zoom_of(c));
  Grab g;
  g.layer = active->layer.id;
  g.press = p;
  const auto grab = [&](GradientPart part, std::uint64_t index, float location) {
    g.part = part;
    g.index = index;
    g.location = location;
    live.drag = g;
  };
  // Handles come before stops, so a stop at location 0 or 1 lies under a handle and can't be
  // grabbed here; a double click on the handle reaches the outermost colours instead. When both
  // handles coincide the end one is taken, which lets the user pull them apart.
  if (dist(p, w->end) <= r) return grab(GradientPart::EndHandle, 0, 0.0f);
  if (dist(p, w->start) <= r) return grab(GradientPart::StartHandle, 0, 0.0f);
  // Beyond 32 stops neither stops nor midpoints can be grabbed. draw_overlay hides them at the
  // same limit, and the two numbers must stay equal or there would be invisible targets.
  if (w->stops.size() <= 32) {
    for (std::size_t i = 0; i < w->stops.size(); ++i)
      if (dist(p, w->at(w->stops[i].first)) <= r) return grab(GradientPart::ColorStop, i, 0.0f);
    for (std::size_t i = 0; i + 1 < w->stops.size(); ++i) {
      const float gap = w->stops[i + 1].first - w->stops[i].first;
      if (!(gap > 0.0001f)) continue;
      // The stored midpoint list may be shorter than the number of segments; a missing entry
      // counts as the middle.
      const float m = i < w->midpoints.size() ? w->midpoints[i] : 0.5f;
      if (dist(p, w->at(w->stops[i].first + gap * m)) <= r)
        return grab(GradientPart::Midpoint, i, 0.0f);
    }
  }
  const auto [t, d] = project(w->start, w->end, p);
  // The location is kept for the case that the press turns out to be a click, which adds a stop
  // there. It is flipped for a reversed gradient because project measures from the start handle.
  if (d <= r) return grab(GradientPart::Line, 0, w->reverse ? 1.0f - t : t);
  // Away from the gradient the drag redraws the line of the active layer instead of creating
  // another one.
  live.drag = LineDrag{true, active->layer.id, p, p};
}

// Ends the drag and turns it into at most one command, or a click into a new stop or the colour
// picker.
void release(const EditContext& c) {
  LiveGradient& live = gradient_ui::live_gradient(c.ui);
  // The drag is taken out of the shared state before a command runs, so from here on neither the
  // preview nor the overlay sees it.
  auto drag = std::exchange(live.drag, std::monostate{});
  if (auto* line = std::get_if<LineDrag>(&drag)) {
    // Under two screen pixels counts as a click and changes nothing: 3 document units at zoom 0.5
    // are 1.5 pixels.
    if (zoom_of(c) * dist(line->start, line->end) < 2.0) return;
    if (line->reposition)
      run(c, {"gradient.fill.set",
              with_layer(line->layer, {{"from", pt(line->start)}, {"to", pt(line->end)}})});
    else
      run(c, {"gradient.fill.create", create_params(c, line->start, line->end)});
    return;
  }
  auto* g = std::get_if<Grab>(&drag);
  if (g == nullptr) return;
  // A moved grab may have no pending command, as with a midpoint between coinciding stops. It
  // still ends here and never counts as a click.
  if (g->moved) {
    if (g->pending) run(c, *g->pending);
    return;
  }
  const double now = seconds(c.ui);
  const ClickRecord& last = live.last_click;
  // `last` refers to the stored record itself, so this must be worked out before the next
  // statement overwrites it. Two clicks pair up within 0.45 seconds on the same part, and for
  // colour stops on the same index too, so quick clicks on two different stops don't open the
  // picker.
  const bool twice = last.part == g->part && now - last.time <= 0.45 &&
                     (g->part != GradientPart::ColorStop || last.index == g->index);
  live.last_click = {g->part, g->location, g->index, now};
  switch (g->part) {
    // Clicks on the line aren't paired: each one adds a stop at the location found at the press.
    case GradientPart::Line:
      run(c,
          {"gradient.fill.stop",
           with_layer(g->layer, {{"action", "add"}, {"location", canvas::number(g->location)}})});
      return;
    case GradientPart::ColorStop:
      if (twice) edit_stop_color(c, g->layer, g->index);
      return;
    case GradientPart::StartHandle:
    case GradientPart::EndHandle: {
      if (!twice) return;
      const auto active = active_gradient(c);
      const auto w = active ? Widget::make(*fill_of(active->layer), active->frame) : std::nullopt;
      if (!w) return;
      const std::uint64_t last_index = w->stops.empty() ? 0 : w->stops.size() - 1;
      // The handles stand for the first and last stop in sorted order. On a reversed gradient the
      // start handle shows location 1, so the two swap.
      bool start = g->part == GradientPart::StartHandle;
      if (w->reverse) start = !start;
      edit_stop_color(c, g->layer, start ? 0 : last_index);
      return;
    }
    case GradientPart::Midpoint: return;
  }
}

}  // namespace

// Gathers what the canvas controls need from a fill: sorted stops with their alpha, midpoints, and
// the two handle points within the frame. Hit testing and drawing both build on it, which keeps
// targets and pictures in the same place. Empty for a fill that is no gradient.
std::optional<Widget> Widget::make(const Fill& fill, const Rect& frame) {
  const auto* g = std::get_if<Fill::Gradient>(&fill.kind);
  if (g == nullptr) return std::nullopt;
  Widget w;
  for (const auto& [loc, color] : g->stops) {
    const auto rgb = color.to_rgb();
    w.stops.push_back({loc, {rgb[0], rgb[1], rgb[2], color.alpha}});
  }
  // Equal locations keep their stored order, so indices don't swap between calls.
  std::stable_sort(w.stops.begin(), w.stops.end(),
                   [](const auto& a, const auto& b) { return total_less(a.first, b.first); });
  // Copied in stored order: entry i belongs to the segment between sorted stops i and i + 1.
  w.midpoints = g->midpoints;
  const auto [s, e] = corvanthel_compose::gradient_fill::handles(
      g->style, frame, corvanthel_compose::gradient_fill::Layout{g->angle, g->scale, g->offset});
  w.start = s;
  w.end = e;
  w.reverse = g->reverse;
  w.style = g->style;
  return w;
}

// The reverse of project for points on the line, with the flip included. From (0, 0) to (100, 0),
// location 0.25 is (25, 0), or (75, 0) when reversed. The location isn't clamped.
P2 Widget::at(float location) const {
  const float q = reverse ? 1.0f - location : location;
  return {start[0] + (end[0] - start[0]) * q, start[1] + (end[1] - start[1]) * q};
}

// Whether pointer events and the overlay belong to the live gradient. With pixels as the paint
// target no gradient needs to exist yet, since a drag can create one. With a mask as the target an
// active gradient is required.
bool live_mode(const DocumentsView& view) {
  const UiState& s = view.ui.ui_state;
  if (tools::spec(s.tool).finish != tools::Finish::Gradient || s.tool_options.gradient_classic)
    return false;
  const json::Value target = canvas::paint_target(view);
  if (!target.is_string()) return false;
  if (target.as_string() == "pixels") return true;
  return target.as_string() == "mask" && active_gradient(view).has_value();
}

// The active layer, if it is a visible gradient fill, with its frame and the canvas rectangle. A
// hidden gradient counts as none, so its controls are neither drawn nor hit.
std::optional<ActiveGradient> active_gradient(const DocumentsView& view) {
  const auto* state = view.docs.engine.active_doc();
  if (state == nullptr || !state->active_layer()) return std::nullopt;
  const Layer* layer = state->doc->layer(*state->active_layer());
  if (layer == nullptr || !layer->visible || gradient_of(*layer) == nullptr) return std::nullopt;
  const Rect canvas = canvas_of(*state->doc);
  return ActiveGradient{*layer, corvanthel_compose::fill_frame(*layer, canvas), canvas};
}

// Gives the position of p along the segment from a to b, from 0 to 1, and its distance from the
// segment. With a (0, 0) and b (10, 0), the point (4, 3) gives 0.4 and 3. The point (13, 4) is
// past the end, so it gives 1 and the distance 5 to b itself.
std::pair<float, float> project(P2 a, P2 b, P2 p) {
  const float dx = b[0] - a[0], dy = b[1] - a[1];
  const float dd = dx * dx + dy * dy;
  // Handles that coincide give no direction and would divide by zero; the distance to a is used
  // instead.
  if (dd <= 1e-9f) return {0.0f, dist(a, p)};
  const float t = std::clamp(((p[0] - a[0]) * dx + (p[1] - a[1]) * dy) / dd, 0.0f, 1.0f);
  return {t, dist({a[0] + dx * t, a[1] + dy * t}, p)};
}

// Entry point for canvas events; true means the gradient has taken the event. Leaving live mode in
// the middle of a drag drops it without running a command.
bool pointer(const EditContext& c, const canvas::ToolEvent& e, canvas::Mods mods) {
  LiveGradient& live = gradient_ui::live_gradient(c.ui);
  if (!live_mode(c)) {
    live.drag = std::monostate{};
    return false;
  }
  const P2 p{float(e.x), float(e.y)};
  live.mods = mods;
  switch (e.phase) {
    case canvas::Phase::Pressed: press(c, p); return true;
    case canvas::Phase::Dragged: drag_to(c, p, mods); return true;
    case canvas::Phase::Released:
      // The release point is treated as one last move, so the command uses the final position and
      // Shift state even if no drag event came before it.
      drag_to(c, p, mods);
      release(c);
      return true;
  }
  return true;
}

// Updates the running drag and leaves the document alone; the result shows through display_doc and
// draw_overlay until release commits it.
void drag_to(const EditContext& c, P2 point, canvas::Mods mods) {
  auto& drag = gradient_ui::live_gradient(c.ui).drag;
  if (auto* line = std::get_if<LineDrag>(&drag)) {
    line->end = mods.shift ? constrained(line->start, point) : point;
    return;
  }
  auto* g = std::get_if<Grab>(&drag);
  if (g == nullptr) return;
  // Two screen pixels separate a drag from a click. The flag stays set, so returning to the press
  // point doesn't turn a drag back into a click.
  if (zoom_of(c) * dist(g->press, point) >= 2.0) g->moved = true;
  if (!g->moved) return;
  regrab(c, *g, point, mods);
}

// The tool options as parameters of a create command. Release, display_doc and draw_overlay all
// use it, so the preview is built from the same values as the final layer.
json::Object create_params(const DocumentsView& view, P2 from, P2 to) {
  const ToolOptions& o = view.ui.ui_state.tool_options;
  return json::Object{{"from", pt(from)},
                      {"to", pt(to)},
                      {"style", o.gradient_style},
                      {"reverse", o.gradient_reverse},
                      {"dither", o.gradient_dither},
                      {"opacity", canvas::number(double(o.fill_opacity))},
                      {"mode", std::string(corvanthel_color::blend::label(o.gradient_blend_mode))}};
}

// Opens the colour picker for one stop. The index counts stops in sorted order, so the copy is
// sorted as in Widget::make before the colour is looked up.
void edit_stop_color(const EditContext& c, LayerId layer, std::uint64_t index) {
  const auto* state = c.docs.engine.active_doc();
  if (state == nullptr) return;
  const Layer* l = state->doc->layer(layer);
  const Fill::Gradient* g = l ? gradient_of(*l) : nullptr;
  if (g == nullptr || g->stops.empty()) return;
  auto stops = g->stops;
  std::stable_sort(stops.begin(), stops.end(),
                   [](const auto& a, const auto& b) { return total_less(a.first, b.first); });
  // The stops may have changed since the index was taken, for example between two clicks.
  if (index >= stops.size()) return;
  // Forgets the last click, so a third quick click starts a new pair instead of opening the picker
  // again.
  gradient_ui::live_gradient(c.ui).last_click.part.reset();
  // The picker is an optional hook. It receives the present colour and the command to run, with
  // the layer and index already filled in.
  if (!c.open_color_picker) return;
  (void)c.open_color_picker(std::string(i18n::t("Color Picker (Stop Color)")),
                            stops[index].second.to_rgb(), "gradient.fill.stop",
                            with_layer(layer, {{"action", "color"}, {"index", index}}));
}

// Applies a gradient edit to a copy of the layer's fill and leaves the document as it is. Empty
// when the layer has no gradient, the command is of another kind, or the edit is refused; callers
// then show the stored fill or nothing.
std::optional<Fill> edited_fill(const DocumentsView& view, const Layer& layer, const Rect& canvas,
                                std::string_view id, const json::Value& params) {
  const Fill* fill = fill_of(layer);
  if (fill == nullptr || gradient_of(layer) == nullptr) return std::nullopt;
  const auto& fg = view.docs.engine.tool.foreground;
  const auto& bg = view.docs.engine.tool.background;
  // The result type needs a starting value; each branch below replaces it or returns.
  corvanthel_engine::Result<Fill> out = std::unexpected(gfc::bad(id, "not a gradient edit"));
  if (id == "gradient.fill.stop")
    out = gfc::apply_stop(*fill, params, fg, bg);
  else if (id == "gradient.fill.set")
    out = gfc::apply_set(layer, *fill, canvas, params, fg, bg);
  else
    return std::nullopt;
  if (!out) return std::nullopt;
  return std::move(*out);
}

// Gives the document to show while an edit is in progress, with a key that identifies its content.
// A null document with key 0 means there is nothing to preview and the stored document applies.
std::pair<std::shared_ptr<const corvanthel_doc::Document>, std::uint64_t> display_doc(
    AppInterface& ui, const AppDocuments& docs, std::size_t index) {
  LiveGradient& live = gradient_ui::live_gradient(ui);
  const DocumentsView view(docs, ui);
  const auto* state = docs.engine.active_doc();
  // Drags belong to the active document, so any other index has no preview.
  if (state == nullptr || !docs.engine.active || *docs.engine.active != index) return {nullptr, 0};
  const bool on = live_mode(view);
  std::optional<std::tuple<std::uint64_t, std::string, json::Value>> edit;
  if (const auto* line = std::get_if<LineDrag>(&live.drag); on && line) {
    // A line shorter than one document unit has no useful direction yet, so no preview is built
    // for it.
    if (dist(line->start, line->end) >= 1.0f) {
      if (line->reposition)
        edit.emplace(line->layer.value, "gradient.fill.set",
                     json::Object{{"from", pt(line->start)}, {"to", pt(line->end)}});
      else
        edit.emplace(kPlaceholder, "gradient.fill.create",
                     create_params(view, line->start, line->end));
    }
  } else if (const auto* g = std::get_if<Grab>(&live.drag); on && g && g->moved && g->pending) {
    edit.emplace(g->layer.value, g->pending->id, g->pending->params);
  }
  // An edit from the stops strip counts when no canvas drag supplies one. It doesn't depend on
  // live mode, because the strip works from the properties panel whichever tool is chosen.
  if (!edit && live.stops_edit)
    edit.emplace(live.stops_edit->layer.value, live.stops_edit->id, live.stops_edit->params);
  if (!edit) {
    live.preview.reset();
    return {nullptr, 0};
  }
  const auto& [layer_id, id, params] = *edit;
  const std::string text = std::to_string(layer_id) + id + json::write_compact(params);
  // The key mixes the document revision with the layer, the command and its parameters, so a
  // change in any of them leads to a new preview. Overflow is wanted here: unsigned arithmetic
  // wraps.
  std::uint64_t h = state->revision * 11400714819323198485ull;
  for (const unsigned char b : text) h = h * 31 + b;
  // Folds the hash into the range from 2^58 up to, but not including, 2^59. A remainder of 5 gives
  // 2^58 + 5, so a key is never 0, the value that stands for no preview.
  const std::uint64_t key = (h % (std::uint64_t{1} << 58)) + (std::uint64_t{1} << 58);
  // Same key, same picture: repeated calls with an unmoved pointer share one document instead of
  // copying it again.
  if (live.preview && live.preview->first == key) return {live.preview->second, key};
  // The edit goes into this copy. The stored document stays as it was until the command runs at
  // the end of the drag.
  corvanthel_doc::Document copy = *state->doc;
  if (id == "gradient.fill.create") {
    auto made = gfc::new_layer(docs.engine, copy, params);
    if (!made) return {nullptr, 0};
    made->id = LayerId{kPlaceholder};
    (void)copy.insert_above(state->active_layer(), std::move(*made));
  } else {
    const Layer* stored = state->doc->layer(LayerId{layer_id});
    if (stored == nullptr) return {nullptr, 0};
    // The edit is computed from the stored layer and written to the copy, so the preview reflects
    // one application of the pending command.
    auto fill = edited_fill(view, *stored, canvas_of(*state->doc), id, params);
    Layer* target = copy.layer_mut(LayerId{layer_id});
    if (!fill || target == nullptr) return {nullptr, 0};
    target->content = std::move(*fill);
  }
  auto shared = std::make_shared<const corvanthel_doc::Document>(std::move(copy));
  live.preview = std::pair{key, shared};
  return {std::move(shared), key};
}

// Draws the controls for the gradient as it would be after the pending edit, so handles and stops
// follow the pointer before anything is committed.
void draw_overlay(const DocumentsView& view, uik::Context& ctx, const uik::Painter& painter,
                  const canvas::ViewXform& xf) {
  if (!live_mode(view)) return;
  const auto* state = view.docs.engine.active_doc();
  if (state == nullptr) return;
  const LiveGradient& live = gradient_ui::live_gradient(view.ui);
  const Rect canvas = canvas_of(*state->doc);
  std::optional<Fill> fill;
  Rect frame;
  std::optional<GradientPart> lit;
  std::uint64_t lit_index = 0;
  if (const auto* line = std::get_if<LineDrag>(&live.drag)) {
    // The pointer holds the far end of the line being drawn, so that handle is highlighted.
    lit = GradientPart::EndHandle;
    if (!line->reposition) {
      // Builds the layer to get its fill and frame, without inserting it; the overlay needs just
      // the geometry and stops.
      auto made = gfc::new_layer(view.docs.engine, *state->doc,
                                 create_params(view, line->start, line->end));
      if (!made || gradient_of(*made) == nullptr) return;
      fill = *fill_of(*made);
      frame = corvanthel_compose::fill_frame(*made, canvas);
    } else {
      const Layer* layer = state->doc->layer(line->layer);
      if (layer == nullptr) return;
      fill = edited_fill(view, *layer, canvas, "gradient.fill.set",
                         json::Object{{"from", pt(line->start)}, {"to", pt(line->end)}});
      if (!fill) return;
      frame = corvanthel_compose::fill_frame(*layer, canvas);
    }
  } else if (const auto* g = std::get_if<Grab>(&live.drag)) {
    const Layer* layer = state->doc->layer(g->layer);
    if (layer == nullptr || fill_of(*layer) == nullptr) return;
    if (g->pending) fill = edited_fill(view, *layer, canvas, g->pending->id, g->pending->params);
    // Before the grab has moved, or when its edit is refused, the stored gradient is drawn.
    if (!fill) fill = *fill_of(*layer);
    frame = corvanthel_compose::fill_frame(*layer, canvas);
    // After a pending delete the held index no longer names the held stop: removing stop 1 of
    // three makes the former stop 2 the new stop 1. Nothing is highlighted then.
    if (!(g->pending &&
          widgets::read_request(g->pending->params, kPendingFields).action == "delete")) {
      lit = g->part;
      lit_index = g->index;
    }
  } else {
    const auto active = active_gradient(view);
    if (!active) return;
    fill = *fill_of(active->layer);
    frame = active->frame;
  }
  const auto w = Widget::make(*fill, frame);
  if (!w) return;
  const auto screen = [&xf](P2 p) { return xf.to_screen({p[0], p[1]}); };
  const uik::Vec2 s = screen(w->start), e = screen(w->end);
  const uik::Color32 white = uik::Color32::white();
  const auto black = [](std::uint8_t a) {
    return uik::Color32::from_rgba_premultiplied(0, 0, 0, a);
  };
  const uik::Color32 accent = Tokens::get(ctx).accent;
  const float radius = std::hypot(e.x - s.x, e.y - s.y);
  switch (w->style) {
    // For these styles the end handle sets a radius, so the circle passes through it. The wide
    // dark stroke comes before the narrow white one, which keeps the line visible on light and
    // dark images alike.
    case corvanthel_doc::GradientStyle::Radial:
    case corvanthel_doc::GradientStyle::Angle:
      painter.circle_stroke(s, radius, uik::Stroke{3.0f, black(90)});
      painter.circle_stroke(s, radius, uik::Stroke{1.5f, white});
      break;
    case corvanthel_doc::GradientStyle::Reflected:
      // The far end is the end handle mirrored through the start: with s (50, 50) and e (80, 50)
      // the dashes run to (20, 50).
      painter.dashed_line({s, {2.0f * s.x - e.x, 2.0f * s.y - e.y}}, uik::Stroke{1.5f, white}, 5.0f,
                          4.0f);
      break;
    case corvanthel_doc::GradientStyle::Diamond: {
      const uik::Vec2 d{e.x - s.x, e.y - s.y};
      // The corners are the end handle turned around the start by quarter turns. With s (50, 50)
      // and e (80, 50) they are (80, 50), (50, 80), (20, 50) and (50, 20).
      const std::vector<uik::Vec2> outline{{s.x + d.x, s.y + d.y},
                                           {s.x - d.y, s.y + d.x},
                                           {s.x - d.x, s.y - d.y},
                                           {s.x + d.y, s.y - d.x}};
      painter.path(outline, true, uik::Color32{}, uik::Stroke{3.0f, black(90)});
      painter.path(outline, true, uik::Color32{}, uik::Stroke{1.5f, white});
      break;
    }
    default: break;
  }
  painter.line_segment(s, e, uik::Stroke{3.0f, black(90)});
  painter.line_segment(s, e, uik::Stroke{1.5f, white});
  // The same limit as in press, so what is hidden here can't be grabbed there.
  const bool few = w->stops.size() <= 32;
  if (few) {
    // Midpoints are painted first, then the handle rings, then the stops. A stop at either end
    // therefore remains visible inside its ring, which is wider.
    for (std::size_t i = 0; i + 1 < w->stops.size(); ++i) {
      const float gap = w->stops[i + 1].first - w->stops[i].first;
      if (!(gap > 0.0001f)) continue;
      const float m = i < w->midpoints.size() ? w->midpoints[i] : 0.5f;
      const uik::Vec2 c = screen(w->at(w->stops[i].first + gap * m));
      const bool on = lit == GradientPart::Midpoint && lit_index == i;
      painter.path({{c.x, c.y - 4.5f}, {c.x + 4.5f, c.y}, {c.x, c.y + 4.5f}, {c.x - 4.5f, c.y}},
                   true, on ? accent : white, uik::Stroke{1.0f, black(160)});
    }
  }
  for (const auto& [at, part] :
       {std::pair{s, GradientPart::StartHandle}, std::pair{e, GradientPart::EndHandle}}) {
    // The ring's radius of 8 pixels matches the grab distance used in press.
    painter.circle_stroke(at, 8.0f, uik::Stroke{3.5f, black(90)});
    painter.circle_stroke(at, 8.0f, uik::Stroke{2.0f, lit == part ? accent : white});
  }
  if (!few) return;
  for (std::size_t i = 0; i < w->stops.size(); ++i) {
    const auto& rgba = w->stops[i].second;
    const auto byte = [](float v) {
      return std::uint8_t(
          std::lround(std::clamp(std::isfinite(v) ? v : 0.0f, 0.0f, 1.0f) * 255.0f));
    };
    const uik::Vec2 c = screen(w->at(w->stops[i].first));
    // The marker shows the stop's colour without its alpha, so a fully transparent stop can still
    // be seen and found.
    painter.circle_filled(c, 5.0f,
                          uik::Color32::from_rgb(byte(rgba[0]), byte(rgba[1]), byte(rgba[2])));
    const bool on = lit == GradientPart::ColorStop && lit_index == i;
    painter.circle_stroke(c, 5.5f, uik::Stroke{1.5f, on ? accent : white});
    painter.circle_stroke(c, 6.8f, uik::Stroke{1.0f, black(110)});
  }
}

namespace {

// The marker a drag of the stops strip holds: kind 0 a colour stop, 1 an opacity stop, 2 a
// midpoint, with its index in the strip's lists.
struct Marker {
  std::uint64_t kind = 0;
  std::uint64_t index = 0;
};

// What the stops strip shows: colour stops sorted by location, opacity stops in stored order (the
// two opaque ends when there are none), one midpoint per colour segment.
struct StripLists {
  std::vector<std::pair<float, corvanthel_color::Color>> colors;
  std::vector<std::pair<float, float>> opacities;
  std::vector<float> midpoints;

  // Colour stops are sorted because the canvas side counts them that way, while opacity stops keep
  // their order and send their index as listed. With fewer than two colours the midpoint list
  // stays empty.
  explicit StripLists(const Fill::Gradient& g) : colors(g.stops), opacities(g.opacity_stops) {
    std::stable_sort(colors.begin(), colors.end(),
                     [](const auto& a, const auto& b) { return total_less(a.first, b.first); });
    if (opacities.empty()) opacities = {{0.0f, 1.0f}, {1.0f, 1.0f}};
    for (std::size_t i = 0; i + 1 < colors.size(); ++i)
      midpoints.push_back(i < g.midpoints.size() ? g.midpoints[i] : 0.5f);
  }
  // The location of segment i's midpoint, clamped to the strip.
  [[nodiscard]] float midpoint_at(std::size_t i) const {
    // Needs i + 1 to be a valid colour index. Stops at 0.2 and 0.6 with a midpoint of 0.75 give
    // 0.2 + 0.4 * 0.75 = 0.5.
    const float a = colors[i].first, length = colors[i + 1].first - a;
    return std::clamp(a + length * midpoints[i], 0.0f, 1.0f);
  }
  // Too short a segment has no midpoint marker. Drawing and hit testing both ask here, so a hidden
  // marker can't be grabbed.
  [[nodiscard]] bool segment_shown(std::size_t i) const {
    return colors[i + 1].first - colors[i].first > 0.001f;
  }
};

// The ramp rectangle of the strip and the x of a location on it.
struct StripGeometry {
  float left, top, right, bottom;
  // The 8 pixels at each side leave room for markers at locations 0 and 1, which reach 5 pixels
  // past the ramp. The 16 above hold the opacity swatches, and the 58 pixel height set in
  // stops_editor leaves 18 below the ramp for the colours.
  explicit StripGeometry(uik::Rect area)
      : left(area.min.x + 8.0f),
        top(area.min.y + 16.0f),
        right(area.max.x - 8.0f),
        bottom(area.min.y + 40.0f) {}
  // A location that isn't finite lands at the left edge, so broken data still yields a drawable
  // marker.
  [[nodiscard]] float x_of(float location) const {
    const float p = std::isfinite(location) ? std::clamp(location, 0.0f, 1.0f) : 0.0f;
    return left + p * (right - left);
  }
  // The inverse of x_of within the ramp; points beyond it take the nearest end. The minimum width
  // of 1 avoids a division by zero in a very narrow area.
  [[nodiscard]] float t_of(float x) const {
    return std::clamp((x - left) / std::max(right - left, 1.0f), 0.0f, 1.0f);
  }
};

// Finds the marker under a point. Below the ramp are colours and midpoints, above it opacity
// stops; the ramp itself has none, so a click on it adds a stop.
std::optional<Marker> strip_hit(const StripLists& lists, const StripGeometry& geo, uik::Vec2 p) {
  if (p.y > geo.bottom) {
    // Colour markers are tested first but start 3 pixels under the ramp. In the thin band above
    // that, a midpoint close to a stop can still be picked.
    if (p.y >= geo.bottom + 3.0f)
      for (std::size_t i = 0; i < lists.colors.size(); ++i)
        if (std::abs(geo.x_of(lists.colors[i].first) - p.x) <= 6.0f) return Marker{0, i};
    for (std::size_t i = 0; i < lists.midpoints.size(); ++i)
      if (lists.segment_shown(i) && std::abs(geo.x_of(lists.midpoint_at(i)) - p.x) <= 4.0f)
        return Marker{2, i};
    return std::nullopt;
  }
  if (p.y < geo.top)
    for (std::size_t i = 0; i < lists.opacities.size(); ++i)
      if (std::abs(geo.x_of(lists.opacities[i].first) - p.x) <= 6.0f) return Marker{1, i};
  return std::nullopt;
}

// The "gradient.fill.stop" parameters of a held marker with the pointer at `p`, the layer's key
// left out.
json::Object strip_drag_params(const Marker& m, const StripLists& lists, const StripGeometry& geo,
                               std::size_t stored_colors, uik::Vec2 p) {
  const float t = geo.t_of(p.x);
  // The band reaches 10 pixels past the 58 pixel strip on both sides. Pulling a marker further out
  // than that means removing it.
  const bool in_band = p.y >= geo.top - 26.0f && p.y <= geo.bottom + 28.0f;
  switch (m.kind) {
    case 0:
      // The count comes from the stored gradient, not from the lists, which already show the
      // pending edit. Pulling one of three stops out leaves two in the lists, and counting those
      // would turn the delete back into a move at the next event.
      if (in_band || stored_colors < 3)
        return {{"action", "move"}, {"index", m.index}, {"location", canvas::number(t)}};
      return {{"action", "delete"}, {"index", m.index}};
    // Opacity edits carry "kind", which the colour edits leave out.
    case 1:
      if (in_band || lists.opacities.size() < 3)
        return {{"action", "move"},
                {"kind", "opacity"},
                {"index", m.index},
                {"location", canvas::number(t)}};
      return {{"action", "delete"}, {"kind", "opacity"}, {"index", m.index}};
    default: {
      const std::size_t i = m.index;
      const bool known = i + 1 < lists.colors.size();
      const float a = known ? lists.colors[i].first : 0.0f;
      const float b = known ? lists.colors[i + 1].first : 1.0f;
      // The fraction within the segment, as in regrab: with stops at 0.2 and 0.6 and the pointer
      // at 0.3 it is 0.25. The lower bound on the length avoids dividing by zero when both stops
      // coincide.
      const float at = std::clamp((t - a) / std::max(b - a, 0.0001f), 0.05f, 0.95f);
      return {{"action", "midpoint"}, {"index", m.index}, {"location", canvas::number(at)}};
    }
  }
}

std::uint8_t strip_byte(float v) {
  return std::uint8_t(std::lround(std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) * 255.0f : 0.0f));
}

// Paints the strip from the lists and geometry that strip_hit reads, so markers appear where they
// can be grabbed. `held` marks the one in the accent colour.
void draw_strip(uik::Ui& ui, const Fill& shown, const StripLists& lists, const StripGeometry& geo,
                std::optional<Marker> held) {
  const uik::Painter& painter = ui.painter();
  const Tokens t = paint_util::tokens_of(ui);
  const uik::Rect ramp{{geo.left, geo.top}, {geo.right, geo.bottom}};
  // Without a usable ramp just the border and the markers are drawn.
  if (const auto r = corvanthel_compose::gradient_fill::Ramp::make(shown)) {
    // The checker goes beneath the ramp so that transparent parts show.
    widgets::checker(painter, ramp, 5.0f);
    // 65 vertex pairs along the ramp, top and bottom, two triangles between neighbours.
    auto mesh = std::make_shared<uik::Mesh>();
    constexpr int kQuads = 64;
    for (int i = 0; i <= kQuads; ++i) {
      const float at = float(i) / kQuads;
      const uik::Color32 c = preset_panels::c32(r->sample(at));
      const float x = geo.left + at * (geo.right - geo.left);
      mesh->vertices.push_back({{x, geo.top}, {}, c});
      mesh->vertices.push_back({{x, geo.bottom}, {}, c});
    }
    // Column i has its top vertex at 2i and its bottom one at 2i + 1. The first quad is made of
    // the triangles 0, 1, 2 and 1, 3, 2.
    for (std::uint32_t i = 0; i < kQuads; ++i) {
      mesh->add_triangle(2 * i, 2 * i + 1, 2 * i + 2);
      mesh->add_triangle(2 * i + 1, 2 * i + 3, 2 * i + 2);
    }
    painter.mesh(std::move(mesh));
  }
  painter.rect_stroke(ramp.expand(0.5f), uik::Rounding{}, {1.0f, t.border});
  const auto is_held = [&held](std::uint64_t kind, std::size_t i) {
    return held && held->kind == kind && held->index == i;
  };
  for (std::size_t i = 0; i < lists.colors.size(); ++i) {
    const float x = geo.x_of(lists.colors[i].first);
    const uik::Color32 mark = is_held(0, i) ? t.accent : t.text;
    painter.path({{x, geo.bottom + 1.0f}, {x + 5.0f, geo.bottom + 5.0f}, {x - 5.0f, geo.bottom + 5.0f}},
                 true, mark, {});
    const auto rgb = lists.colors[i].second.to_rgb();
    const uik::Rect swatch{{x - 5.0f, geo.bottom + 5.0f}, {x + 5.0f, geo.bottom + 15.0f}};
    painter.rect_filled(swatch, uik::Rounding::same(1.0f),
                        uik::Color32::from_rgb(strip_byte(rgb[0]), strip_byte(rgb[1]),
                                               strip_byte(rgb[2])));
    painter.rect_stroke(swatch.expand(0.5f), uik::Rounding::same(1.0f), {1.0f, mark});
  }
  if (lists.colors.size() >= 2) {
    const float cy = geo.bottom + 6.0f;
    for (std::size_t i = 0; i < lists.midpoints.size(); ++i) {
      if (!lists.segment_shown(i)) continue;
      const float x = geo.x_of(lists.midpoint_at(i));
      painter.path({{x, cy - 3.0f}, {x + 3.0f, cy}, {x, cy + 3.0f}, {x - 3.0f, cy}}, true,
                   is_held(2, i) ? t.accent : t.text_muted, {1.0f, t.text_muted});
    }
  }
  for (std::size_t i = 0; i < lists.opacities.size(); ++i) {
    const float x = geo.x_of(lists.opacities[i].first);
    const uik::Color32 mark = is_held(1, i) ? t.accent : t.text;
    painter.path({{x, geo.top - 1.0f}, {x + 5.0f, geo.top - 5.0f}, {x - 5.0f, geo.top - 5.0f}}, true,
                 mark, {});
    const float o = lists.opacities[i].second;
    // Opacity is shown as grey: 1 is white, 0 is black and 0.5 gives 127, since the conversion
    // cuts off the fraction.
    const auto level = std::uint8_t(std::isfinite(o) ? std::clamp(o, 0.0f, 1.0f) * 255.0f : 0.0f);
    const uik::Rect swatch{{x - 5.0f, geo.top - 15.0f}, {x + 5.0f, geo.top - 5.0f}};
    painter.rect_filled(swatch, uik::Rounding::same(1.0f), uik::Color32::from_rgb(level, level, level));
    painter.rect_stroke(swatch.expand(0.5f), uik::Rounding::same(1.0f), {1.0f, mark});
  }
}

}  // namespace

// The interactive strip for one layer. A drag keeps its edit in the shared state, where
// display_doc picks it up for the canvas, and runs it as a single command when it stops. Clicks
// add stops or open the colour picker.
void stops_editor(const EditContext& c, uik::Ui& ui, const Layer& layer) {
  const Fill* own = fill_of(layer);
  const Fill::Gradient* stored = gradient_of(layer);
  if (own == nullptr || stored == nullptr) return;
  const auto [area, r] = ui.allocate_exact_size({std::max(ui.available_width(), 120.0f), 58.0f},
                                                uik::Sense::click_and_drag());
  LiveGradient& live = gradient_ui::live_gradient(c.ui);
  const bool pending_here = live.stops_edit && live.stops_edit->layer == layer.id;
  std::optional<Fill> edited;
  // The one-pixel canvas is just a filler: the strip stores "gradient.fill.stop" edits, and
  // edited_fill uses the canvas for "gradient.fill.set" alone.
  if (pending_here)
    edited = edited_fill(c, layer, Rect{0, 0, 1, 1}, live.stops_edit->id, live.stops_edit->params);
  const Fill& shown = edited ? *edited : *own;
  const StripLists lists(std::get<Fill::Gradient>(shown.kind));
  const StripGeometry geo(area);

  uik::Context ctx = ui.ctx();
  // The held marker has to last from call to call, so it is kept in the context's temporary data
  // under a key of its own for each layer.
  const uik::Id key = uik::Id::from("gradient-stops-drag").with(std::to_string(layer.id.value));
  if (r.drag_started()) {
    // The marker under the press, not under the point where the pointer left the click distance.
    const auto origin = ctx.input().pointer.press_origin;
    const auto at = origin ? origin : r.interact_pointer_pos();
    if (const auto m = at ? strip_hit(lists, geo, *at) : std::nullopt)
      ctx.data().insert_temp(key, *m);
  }
  std::optional<Marker> held = ctx.data().get_temp<Marker>(key);
  // A pause in the movement leaves the pending edit as it is. The index remains that of the press
  // and the edit is applied to the stored fill, so each new edit replaces the one before instead
  // of building on it.
  if (held)
    if (const auto p = r.interact_pointer_pos();
        p && r.dragged() && r.drag_delta() != uik::Vec2{}) {
      json::Object params = strip_drag_params(*held, lists, geo, stored->stops.size(), *p);
      params.insert_or_assign("layer", layer.id.value);
      live.stops_edit = StopsEdit{"gradient.fill.stop", layer.id, std::move(params)};
    }
  // The lists were made before the edit above was stored, so the strip shows that edit at the next
  // call.
  draw_strip(ui, shown, lists, geo, held);
  if (r.drag_stopped()) {
    ctx.data().remove<Marker>(key);
    if (live.stops_edit && live.stops_edit->layer == layer.id) {
      // The edit is moved out and the state cleared before the command runs, so the finished edit
      // isn't previewed on top of its own result.
      StopsEdit edit = std::move(*live.stops_edit);
      live.stops_edit.reset();
      run(c, {std::move(edit.id), std::move(edit.params)});
    }
    // Leaves here so that the end of a drag isn't also handled as a click below.
    return;
  }
  // The response may have no position of its own at this point, so the general pointer position
  // stands in.
  const auto p = r.interact_pointer_pos() ? r.interact_pointer_pos() : ctx.input().pointer.pos;
  if (!p) return;
  const auto hit = strip_hit(lists, geo, *p);
  if (r.double_clicked() && hit && hit->kind == 0) {
    edit_stop_color(c, layer.id, hit->index);
    return;
  }
  // A single click on a marker does nothing; a click anywhere else in the strip adds a stop at
  // that x.
  if (!r.clicked() || hit) return;
  json::Object add{{"layer", layer.id.value}, {"action", "add"}};
  // The middle of the ramp divides the strip: above it a click adds an opacity stop, below it a
  // colour stop.
  if (p->y < (geo.top + geo.bottom) / 2.0f) add.insert_or_assign("kind", "opacity");
  add.insert_or_assign("location", canvas::number(geo.t_of(p->x)));
  run(c, {"gradient.fill.stop", std::move(add)});
}

namespace {

// The value sent in the command, then its label. properties looks entries up by the numeric value
// of the gradient's style, so the order must match that enumeration.
constexpr std::pair<std::string_view, std::string_view> kStyles[] = {{"linear", "Linear"},
                                                                     {"radial", "Radial"},
                                                                     {"angle", "Angle"},
                                                                     {"reflected", "Reflected"},
                                                                     {"diamond", "Diamond"}};

// A label of fixed size, so that the controls after it line up from row to row.
void cell_label(uik::Ui& ui, std::string_view text) {
  const auto [rect, r] = ui.allocate_exact_size({38.0f, 22.0f}, uik::Sense::hover());
  (void)r;
  const Tokens t = paint_util::tokens_of(ui);
  ui.painter().text({rect.min.x, rect.center().y}, uik::Align2::left_center(),
                    std::string(i18n::t(text)), {12.0f, uik::FontFamily::proportional()}, t.text);
}

// A value field that commits once an edit ends: while it is dragged or focused the edited value
// is kept as a working value.
std::optional<float> field(uik::Ui& ui, const std::string& key, float value, float width,
                           widgets::ValueRange range, std::string_view suffix) {
  uik::Context ctx = ui.ctx();
  const uik::Id id = uik::Id::from("gradient-fill-field").with(key);
  // An edit in progress wins over the stored value; otherwise the field would jump back at each
  // redraw until the commit.
  float shown = ctx.data().get_temp<float>(id).value_or(value);
  const uik::Response r = widgets::value_field(ui, shown, range, suffix, width);
  if (r.dragged() || r.has_focus()) {
    ctx.data().insert_temp(id, shown);
    return std::nullopt;
  }
  // The working value is dropped as soon as the edit ends, so the next call starts from the stored
  // value again.
  ctx.data().remove<float>(id);
  // An edit that ends where it began returns nothing, which avoids a command without effect.
  if ((r.drag_stopped() || r.lost_focus() || r.changed()) && std::abs(shown - value) > 0.001f)
    return shown;
  return std::nullopt;
}

}  // namespace

void properties(const EditContext& c, uik::Ui& ui, const Layer& layer) {
  const Fill::Gradient* g = gradient_of(layer);
  if (g == nullptr) return;
  // The option controls put their edits here and the commands run after the section is laid out,
  // so all of them read the same stored gradient during one call.
  std::vector<json::Object> edits;
  if (props_layout::section(ui, "gradient-fill", i18n::t("Gradient"))) {
    stops_editor(c, ui, layer);
    ui.add_space(4.0f);
  }
  if (props_layout::section(ui, "gradient-fill-options", i18n::t("Gradient Options"))) {
    ui.horizontal([&](uik::Ui& row) {
      row.spacing_mut().item_spacing.x = 4.0f;
      cell_label(row, "Style");
      // The bound keeps an unexpected style value inside the table, where it shows as the last
      // entry.
      std::string_view style = kStyles[std::min<std::size_t>(std::size_t(g->style), 4)].first;
      const std::string_view was = style;
      if (widgets::dropdown(row, "gradient-fill-style", style, kStyles,
                            std::max(row.available_width(), 60.0f)) &&
          style != was)
        edits.push_back({{"style", std::string(style)}});
    });
    ui.add_space(4.0f);
    ui.horizontal([&](uik::Ui& row) {
      row.spacing_mut().item_spacing.x = 4.0f;
      // What the labels and gaps leave is split between the two fields: 260 pixels give (260 - 92)
      // / 2 = 84 each. They don't shrink below 36.
      const float w = std::max((row.available_width() - 84.0f - 8.0f) / 2.0f, 36.0f);
      const std::string id = std::to_string(layer.id.value);
      cell_label(row, "Angle");
      // The layer id is part of the key, so a half-finished value doesn't turn up on another
      // layer.
      if (const auto v = field(row, "angle" + id, g->angle, w, {-180.0f, 180.0f}, "\u00b0"))
        edits.push_back({{"angle", canvas::number(*v)}});
      row.add_space(4.0f);
      cell_label(row, "Scale");
      // Scale is stored as a factor but edited and sent in percent: a stored 1.0 shows as 100, and
      // entering 80 sends 80.
      if (const auto v = field(row, "scale" + id, g->scale * 100.0f, w, {10.0f, 150.0f}, "%"))
        edits.push_back({{"scale", canvas::number(*v)}});
    });
    ui.add_space(4.0f);
    ui.horizontal_wrapped([&](uik::Ui& row) {
      // The checkboxes change these local copies; the gradient itself changes through the command.
      bool reverse = g->reverse, dither = g->dither, align = g->align;
      if (widgets::checkbox(row, reverse, "Reverse").changed())
        edits.push_back({{"reverse", reverse}});
      if (widgets::checkbox(row, dither, "Dither").changed()) edits.push_back({{"dither", dither}});
      if (widgets::checkbox(row, align, "Align with layer").changed())
        edits.push_back({{"align", align}});
    });
    ui.add_space(4.0f);
    const auto reset =
        widgets::secondary_button(ui, i18n::t("Reset Alignment"), ui.available_width());
    (void)reset.on_hover_text(std::string(i18n::t("Centre the gradient (offset 0, 0)")));
    if (reset.clicked()) edits.push_back({{"offset", json::Array{0, 0}}});
    ui.add_space(4.0f);
  }
  for (json::Object& e : edits) {
    e.insert_or_assign("layer", layer.id.value);
    run(c, {"gradient.fill.set", std::move(e)});
  }
}

// Renders the gradient into a 64 by 64 image with frame and canvas both set to that square. Empty
// for other kinds of fill.
std::optional<uik::ColorImage> thumbnail_image(const Fill& fill) {
  if (!std::holds_alternative<Fill::Gradient>(fill.kind)) return std::nullopt;
  // Dithering is turned off on a copy, so the caller's fill keeps its setting.
  Fill plain = fill;
  std::get<Fill::Gradient>(plain.kind).dither = false;
  const Rect square{0, 0, 64, 64};
  const auto pixels = corvanthel_compose::gradient_fill::render(plain, square, square);
  uik::ColorImage image(64, 64);
  const auto byte = [](float v) {
    const float c = std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 0.0f;
    return std::uint8_t(std::lround(c * 255.0f));
  };
  for (std::size_t i = 0; i < image.pixels.size() && i < pixels.size(); ++i) {
    const auto& px = pixels[i];
    const float a = std::isfinite(px[3]) ? std::clamp(px[3], 0.0f, 1.0f) : 0.0f;
    // The image takes premultiplied colour, so each channel is scaled by alpha first: full red at
    // alpha 0.5 becomes red 128 with alpha 128.
    image.pixels[i] = uik::Color32::from_rgba_premultiplied(byte(px[0] * a), byte(px[1] * a),
                                                            byte(px[2] * a), byte(a));
  }
  return image;
}

// Paints a layer's gradient thumbnail and says whether it did so; false means the fill is no
// gradient and nothing was drawn.
bool paint_thumbnail(uik::Ui& ui, LayerId layer, const Fill& fill, uik::Rect rect) {
  if (!std::holds_alternative<Fill::Gradient>(fill.kind)) return false;
  uik::Context ctx = ui.ctx();
  const uik::Id key = uik::Id::from("gradient-thumb").with(std::to_string(layer.value));
  using Cached = std::pair<Fill, uik::TextureHandle>;
  auto cached = ctx.data().get_temp<Cached>(key);
  // The cache keeps the fill next to its texture and compares the two fills, so the gradient is
  // rendered again just when it differs from the cached one.
  if (!cached || !(cached->first == fill)) {
    auto image = thumbnail_image(fill);
    if (!image) return false;
    cached = Cached{
        fill, ctx.load_texture("gradient-thumb-" + std::to_string(layer.value), std::move(*image))};
    ctx.data().insert_temp(key, *cached);
  }
  // A thumbnail outside the visible area is skipped, but the texture is ready and the answer is
  // still true.
  if (ui.is_rect_visible(rect)) {
    widgets::checker(ui.painter(), rect, 5.0f);
    ui.painter().image(cached->second.id(), rect, uik::Rect{{0, 0}, {1, 1}}, uik::Color32::white());
  }
  return true;
}

namespace {

// The swatch's colour at `t`: the stops interpolated linearly, the ends held beyond them.
std::array<float, 4> swatch_color(const std::vector<presets::gradients::Resolved>& stops, float t) {
  // Expects the stops in ascending order. No stops at all give a transparent colour.
  if (stops.empty()) return {0.0f, 0.0f, 0.0f, 0.0f};
  if (stops.size() == 1 || t <= stops.front().position) return stops.front().rgba;
  for (std::size_t k = 0; k + 1 < stops.size(); ++k) {
    // Skips to the first segment that ends at or after t. With stops at 0, 0.5 and 1, t = 0.75
    // falls in the second segment and f is 0.5.
    if (t > stops[k + 1].position) continue;
    const float span = stops[k + 1].position - stops[k].position;
    const float f = span > 0.0f ? (t - stops[k].position) / span : 0.0f;
    std::array<float, 4> out{};
    for (std::size_t ch = 0; ch < 4; ++ch)
      out[ch] = stops[k].rgba[ch] + (stops[k + 1].rgba[ch] - stops[k].rgba[ch]) * f;
    return out;
  }
  return stops.back().rgba;
}

}  // namespace

// The gradient swatch in the tool options. A click on it opens or closes the preset browser
// beneath.
void picker(const ToolMenuContext& c, corvanthel_uikit::Ui& ui) {
  const presets::PresetState* state = c.docs.engine.preset_state.get();
  const Tokens t = paint_util::tokens_of(ui);
  const auto [rect, response] = ui.allocate_exact_size({110.0f, 20.0f}, uik::Sense::click_());
  // The last 14 pixels are kept free for the arrow.
  const uik::Rect area{rect.min, {rect.max.x - 14.0f, rect.max.y}};
  widgets::checker(ui.painter(), area, 5.0f);
  if (state != nullptr) {
    // The preset is resolved with the current foreground and background colours, so stops that
    // depend on them follow the tool colours.
    const auto stops =
        state->gradient.resolve(c.docs.engine.tool.foreground, c.docs.engine.tool.background);
    auto mesh = std::make_shared<uik::Mesh>();
    constexpr int kQuads = 64;
    for (int i = 0; i < kQuads; ++i) {
      const float t0 = float(i) / kQuads, t1 = float(i + 1) / kQuads;
      const float x0 = area.min.x + area.width() * t0, x1 = area.min.x + area.width() * t1;
      const uik::Color32 a = preset_panels::c32(swatch_color(stops, t0));
      const uik::Color32 b = preset_panels::c32(swatch_color(stops, t1));
      // Every quad brings four vertices of its own, so its triangles count from the number of
      // vertices already present.
      const auto base = std::uint32_t(mesh->vertices.size());
      mesh->vertices.push_back({{x0, area.min.y}, {}, a});
      mesh->vertices.push_back({{x1, area.min.y}, {}, b});
      mesh->vertices.push_back({{x1, area.max.y}, {}, b});
      mesh->vertices.push_back({{x0, area.max.y}, {}, a});
      mesh->add_triangle(base, base + 1, base + 2);
      mesh->add_triangle(base, base + 2, base + 3);
    }
    ui.painter().mesh(std::move(mesh));
  }
  ui.painter().rect_stroke(area.expand(1.0f), uik::Rounding{}, {1.0f, t.border});
  icons::image(ui, "chevron-down", t.text_muted,
               uik::Rect::from_center_size({rect.max.x - 6.0f, rect.center().y}, {9.0f, 9.0f}));
  const std::string tip(i18n::t("Gradient picker"));
  const uik::Response r = response.on_hover_text(tip);
  const uik::Id popup = ui.id().with("gradient-picker");
  if (r.clicked()) {
    uik::Context ctx = ui.ctx();
    ctx.memory().toggle_popup(popup);
  }
  (void)uik::popup_below_widget(ui, popup, r, [&](uik::Ui& menu) {
    menu.set_width(280.0f);
    preset_panels::gradients_browser(c, menu, 260.0f);
  });
}

// Carries a change of the tool options over to the active gradient. `before` holds the options as
// they were, and the options that differ are sent. The paint target isn't looked at, unlike in
// live_mode.
void options_changed(const ToolMenuContext& c, const ToolOptions& before) {
  const ToolOptions& o = c.ui.ui_state.tool_options;
  if (tools::spec(c.ui.ui_state.tool).finish != tools::Finish::Gradient || o.gradient_classic)
    return;
  const auto active = active_gradient(c);
  if (!active) return;
  const LayerId layer = active->layer.id;
  // The blend mode belongs to the layer rather than to the fill, so it needs a command of its own.
  if (o.gradient_blend_mode != before.gradient_blend_mode)
    run(c,
        {"layer.setProps", with_layer(layer, {{"blend", std::string(corvanthel_color::blend::label(
                                                            o.gradient_blend_mode))}})});
  // Style, reverse and dither are collected and go out as one command, or none if nothing differs.
  json::Object changed;
  if (o.gradient_style != before.gradient_style)
    changed.insert_or_assign("style", o.gradient_style);
  if (o.gradient_reverse != before.gradient_reverse)
    changed.insert_or_assign("reverse", o.gradient_reverse);
  if (o.gradient_dither != before.gradient_dither)
    changed.insert_or_assign("dither", o.gradient_dither);
  if (!changed.empty()) run(c, {"gradient.fill.set", with_layer(layer, std::move(changed))});
}

// The one place where drag, click record, strip edit and preview are kept between calls. Both
// overloads must use the same row name, or readers and writers would see different state.
LiveGradient& live_gradient(AppInterface& ui) { return ui.rows.row<LiveGradient>("live_gradient"); }
const LiveGradient& live_gradient(const AppInterface& ui) {
  return ui.rows.row<LiveGradient>("live_gradient");
}

}  // namespace corvanthel_ui::gradient_ui
