/*
 * Decides each frame what the pointer looks like over a canvas and draws the parts the system
 * cursor cannot show. The pointer, modifiers, gesture state and cursor preferences are gathered
 * into Inputs, which choose turns into a Choice without touching the context or the painter. An
 * open transform or crop can claim the pointer before that and ends the frame's work early. The
 * Choice is then applied in order, first the system icon, then the drawn shape, the crosshair and
 * the badge, so later parts cover earlier ones.
 */
#include "canvas_window/canvas_cursor.hpp"

#include <algorithm>
#include <cmath>

#include "canvas/tool_feedback.hpp"
#include "canvas_window/paint_mouse.hpp"
#include "canvas_window/stroke_constraint.hpp"
#include "canvas_window/tool_dispatch.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_ui/canvas.hpp"
#include "corvanthel_ui/contexts.hpp"
#include "corvanthel_ui/crop_ui.hpp"
#include "corvanthel_ui/icons.hpp"
#include "corvanthel_ui/transform_tool.hpp"
#include "corvanthel_uikit/context.hpp"
#include "corvanthel_uikit/painter.hpp"
#include "tools/tool_row.hpp"

namespace corvanthel_ui::canvas_cursor {

namespace uik = corvanthel_uikit;
using uik::CursorIcon;

namespace {

using tools::drawn_cursor;
using tools::system_cursor;

// Cursor for painting tools, reached from choose once guides, selection moves, the resize disc and
// Alt sampling are ruled out. Without a brush there is no size to outline, so the precise
// crosshair is used whatever the preference.
Choice painting_cursor(const Inputs& in) {
  if (in.painting == "standard") return system_cursor(CursorIcon::Default);
  if (in.painting == "precise" || !in.brush) {
    Choice c = drawn_cursor(Drawn::Crosshair);
    c.crosshair = 6.0f;
    return c;
  }
  const auto [size, hardness] = *in.brush;
  // Brush size is a diameter in document pixels and r a radius on screen: size 40 at zoom 0.5
  // gives 10. The floor of 1 keeps a tiny or zoomed-out brush visible.
  float r = std::max(size * 0.5f * in.zoom, 1.0f);
  // Softer brushes get a smaller outline, from half the radius at hardness 0 to all of it at 1.
  // With r = 10 and hardness 0.5 the factor is 0.75, so r becomes 7.5.
  if (in.painting == "normalTip")
    r = std::max(r * (std::clamp(hardness, 0.0f, 1.0f) * 0.5f + 0.5f), 1.0f);
  if (in.drag_kind && in.only_crosshair_while_painting) {
    Choice c = drawn_cursor(Drawn::Crosshair);
    c.crosshair = 5.0f;
    return c;
  }
  Choice c = drawn_cursor(Drawn::BrushTip);
  c.radius = r;
  bool cross = false;
  // The tool's row decides whether the outline gets a centre mark. BySize tests the radius after
  // the hardness scaling, so a soft brush of r = 10 reduced to 5 has no mark unless the preference
  // asks for one.
  switch (tools::spec(in.tool).tip) {
    case tools::TipCrosshair::WithAlt: cross = in.crosshair_in_tip || in.alt; break;
    case tools::TipCrosshair::Never: break;
    case tools::TipCrosshair::Always: cross = true; break;
    case tools::TipCrosshair::BySize: cross = r > 6.0f || in.crosshair_in_tip; break;
  }
  // Zero means no crosshair; show draws one only for a positive length.
  c.crosshair = cross ? 3.0f : 0.0f;
  return c;
}

}  // namespace

// The first matching test wins, so the order of the tests is the priority of the cursors.
Choice choose(const Inputs& in) {
  if (in.over_canvas && in.guide) return system_cursor(*in.guide, false);
  // Tested before the over_canvas exit, so a drag of this sort keeps the move cursor after the
  // pointer leaves the canvas.
  if (in.drag_kind && *in.drag_kind != 2) return system_cursor(CursorIcon::Move, false);
  if (!in.drag_kind && in.over_canvas && in.hover_kind != 2)
    return system_cursor(CursorIcon::Move, false);
  if (!in.over_canvas) return {};
  const tools::ToolSpec& row = tools::spec(in.tool);
  const bool painting = row.has(tools::kPainting);
  if (in.resize_drawn && painting) return system_cursor(CursorIcon::None);
  if (in.alt_eyedropper) return system_cursor(CursorIcon::Crosshair);
  // Sampling is offered only between drags, so pressing Alt in the middle of a stroke does not
  // switch to the sampling crosshair.
  const bool alt_sample = !in.drag_kind && in.alt && !in.ctrl;
  if (alt_sample && row.has(tools::kAltSampleCursor)) return system_cursor(CursorIcon::Crosshair);
  if (painting) return painting_cursor(in);
  // A row without a cursor function falls back to the system crosshair.
  return row.cursor ? row.cursor(in) : system_cursor(CursorIcon::Crosshair);
}

// Vertical guides are searched first, so where two guides cross the horizontal resize cursor wins.
std::optional<CursorIcon> guide_cursor(const DocumentsView& view, Tool tool,
                                       std::array<double, 2> at) {
  const auto* state = view.docs.engine.active_doc();
  if (!tools::spec(tool).has(tools::kMovesLayers) || !view.ui.ui_state.guides ||
      view.ui.ui_state.lock_guides || state == nullptr)
    return std::nullopt;
  // Stays 1 when there is no active document index or no view stored for it.
  double zoom = 1.0;
  if (view.docs.engine.active && *view.docs.engine.active < view.ui.ui_state.views.size())
    zoom = view.ui.ui_state.views[*view.docs.engine.active].zoom;
  // Dividing by the zoom keeps the reach at 4 points on screen: 2 document pixels at zoom 2, 8 at
  // zoom 0.5. The floor of 0.01 avoids a division by zero and caps the reach at 400.
  const double t = 4.0 / std::max(zoom, 0.01);
  const auto& guides = state->doc->guides;
  for (const float x : guides.vertical)
    if (std::abs(double(x) - at[0]) <= t) return CursorIcon::ResizeHorizontal;
  for (const float y : guides.horizontal)
    if (std::abs(double(y) - at[1]) <= t) return CursorIcon::ResizeVertical;
  return std::nullopt;
}

void crosshair(const uik::Painter& painter, uik::Vec2 p, float e) {
  const uik::Stroke dark{2.5f, uik::Color32::from_rgba_premultiplied(0, 0, 0, 140)};
  const uik::Stroke light{1.0f, uik::Color32::from_rgba_premultiplied(220, 220, 220, 220)};
  // Dark goes first: the narrower light stroke then leaves a dark rim of 0.75 on each side, which
  // keeps the cross visible on light and dark images.
  for (const uik::Stroke& s : {dark, light}) {
    painter.line_segment({p.x - e, p.y}, {p.x + e, p.y}, s);
    painter.line_segment({p.x, p.y - e}, {p.x, p.y + e}, s);
  }
}

void show(const DocumentsView& view, uik::Context& ctx, const uik::Painter& painter,
          const canvas::ViewXform& xform, Tool tool, std::optional<hold_keys::Temporary> held,
          bool over_canvas, bool hand_dragging) {
  const std::optional<uik::Vec2> pointer = ctx.input().pointer.pos;
  const uik::Modifiers live = ctx.input().modifiers;
  const UiState& s = view.ui.ui_state;
  const auto& prefs = view.docs.engine.prefs.cursors;
  Inputs in;
  in.tool = tool;
  in.held = held;
  // Without a pointer position the canvas counts as not hovered. The uses of `at` below depend on
  // this, since it then holds only the placeholder origin.
  in.over_canvas = over_canvas && pointer.has_value();
  std::array<double, 2> at{0.0, 0.0};
  if (pointer) at = xform.to_doc(*pointer);
  // An open transform chooses the pointer over the canvas before any tool.
  if (in.over_canvas) {
    // Either early return also skips the tool's drawn cursor, the badge and the line preview.
    if (const auto shape = transform_tool::cursor(view, at, live.alt || s.held_alt)) {
      ctx.set_cursor_icon(*shape);
      return;
    }
    if (const auto shape = crop_ui::cursor(view, at)) {
      ctx.set_cursor_icon(*shape);
      return;
    }
  }
  if (in.over_canvas) in.guide = guide_cursor(view, tool, at);
  const auto& drag = view.ui.gestures.drag;
  if (drag) in.drag_kind = drag->kind;
  canvas::Mods mods = canvas::tool_mods(view.ui, tool, canvas::Mods::from(live));
  // Looked up only between drags; during one, choose goes by drag_kind instead.
  if (in.over_canvas && !drag)
    in.hover_kind = canvas::selection_drag_kind(view, tool, at[0], at[1], mods);
  in.alt_eyedropper = view.ui.gestures.alt_eyedropper;
  // The brush resize drag's disc stands in for the cursor (drawn whenever a resize runs).
  in.resize_drawn = view.ui.gestures.resize.state != 2;
  // Joins the live key with the held Alt state, while live_alt below carries the key alone.
  in.alt = live.alt || s.held_alt;
  in.live_alt = live.alt;
  in.ctrl = live.ctrl;
  in.hand_dragging = hand_dragging;
  in.painting =
      std::string(corvanthel_engine::prefs::names_of(prefs.painting).name(prefs.painting));
  in.crosshair_in_tip = prefs.show_crosshair_in_brush_tip;
  in.only_crosshair_while_painting = prefs.show_only_crosshair_while_painting;
  in.other_precise = prefs.other == corvanthel_engine::prefs::OtherCursor::Precise;
  in.zoom = xform.zoom;
  const Choice c = choose(in);
  if (c.icon) ctx.set_cursor_icon(*c.icon);
  // The system icon is already set here, so a selection drag outside the canvas still shows its
  // move cursor, but nothing is painted there.
  if (!pointer || !in.over_canvas) return;
  const uik::Vec2 p = *pointer;
  const std::string icon(icons::tool_icon(std::size_t(tool)));
  switch (c.drawn) {
    case Drawn::Icon: icons::cursor(ctx, icon, p, c.hot, c.size); break;
    case Drawn::MarkedIcon: icons::cursor_marked(ctx, icon, p, c.size); break;
    case Drawn::Arrow: icons::arrow_cursor(ctx, p); break;
    case Drawn::BrushTip:
      // The dark ring lies half a point outside the light one, which is drawn second and covers
      // its inner half.
      painter.circle_stroke(p, c.radius + 0.5f,
                            uik::Stroke{1.0f, uik::Color32::from_rgba_premultiplied(0, 0, 0, 140)});
      painter.circle_stroke(
          p, c.radius,
          uik::Stroke{1.0f, uik::Color32::from_rgba_premultiplied(220, 220, 220, 220)});
      break;
    default: break;
  }
  if (c.crosshair > 0.0f) crosshair(painter, p, c.crosshair);
  // A Choice without a badge ends here, so it gets no line preview either.
  if (!c.badge) return;
  // During a drag the badge follows the modifiers the drag itself holds, otherwise those worked
  // out for hovering.
  canvas::Mods badge_mods = drag ? drag->current : mods;
  uik::Modifiers m{badge_mods.alt, badge_mods.ctrl, badge_mods.shift, badge_mods.command};
  const tools::Badge badge = tools::spec(tool).badge;
  const std::uint8_t kind = tool_feedback::badge(badge, m, s.selection_mode);
  if (kind != tool_feedback::kNoBadge)
    tool_feedback::draw_badge(painter, kind, badge == tools::Badge::QuickSelection, p.x, p.y);
  (void)stroke_constraint::draw_line_preview(view, painter, xform, tool, live.shift || s.held_shift,
                                             p);
}

}  // namespace corvanthel_ui::canvas_cursor
