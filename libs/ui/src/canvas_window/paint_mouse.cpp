/*
 * Sorts out secondary-button and modifier presses on the canvas before the ordinary tools see
 * them. `pointer_secondary` and `canvas_buttons` leave waiting flags in the shared gesture state,
 * and a waiting secondary press can then start `brush_resize`. A resize stores its start values at
 * the press, and each later event computes the brush afresh from them. Its state is 2 when idle, 1
 * when the secondary button started it and 0 when the modifiers did; `draw_brush_resize` reads
 * that state to show the feedback.
 */
#include "canvas_window/paint_mouse.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <numbers>

#include <fmt/format.h>

#include "corvanthel_engine/session.hpp"
#include "corvanthel_paint/brush.hpp"
#include "corvanthel_ui/canvas.hpp"
#include "corvanthel_ui/contexts.hpp"
#include "corvanthel_ui/i18n.hpp"
#include "corvanthel_ui/tool_events.hpp"
#include "corvanthel_uikit/context.hpp"
#include "corvanthel_uikit/painter.hpp"
#include "corvanthel_uikit/response.hpp"
#include "tools/tool_row.hpp"
#include "widgets/readout.hpp"

namespace corvanthel_ui::paint_mouse {

namespace json = corvanthel_base::json;
namespace uik = corvanthel_uikit;
using canvas::Phase;

bool is_painting_tool(Tool tool) { return tools::spec(tool).has(tools::kPainting); }

bool pointer_secondary(const EditContext& c, bool pressed, bool modified,
                       std::array<float, 2> position) {
  canvas::Gestures& g = c.ui.gestures;
  const Tool tool = c.ui.ui_state.tool;
  // Tested before the erase preference, so a modified press resizes even where a plain one would
  // erase. State 1 also catches the release when the modifier was let go first, and the release
  // clears the waiting flag. During another drag the press is taken but starts nothing.
  if (is_painting_tool(tool) && (modified || g.resize.state == 1)) {
    g.pending_secondary = pressed && !g.drag;
    return true;
  }
  if (tools::spec(tool).has(tools::kRightClickErases) &&
      c.docs.engine.prefs.tools.right_click_with_painting_tools ==
          corvanthel_engine::prefs::RightClickPaint::Erase) {
    g.pending_erase = pressed;
    return true;
  }
  if (pressed && is_painting_tool(tool)) c.ui.ui_state.brush_popup_at = position;
  return false;
}

CanvasButtons canvas_buttons(const EditContext& c, const uik::InputState& in,
                             const uik::Response& response, Tool tool) {
  canvas::Gestures& g = c.ui.gestures;
  const uik::PointerState& p = in.pointer;
  const bool stopped_here = response.drag_stopped() && p.released[1];
  // Ends a secondary-button resize whose release does not arrive as the end of a drag on this
  // widget. When it does, the state must stay 1, because `brush_resize` needs it to recognise the
  // release as its own and apply the last position.
  if (!p.down[1] && g.resize.state == 1 && !stopped_here) g.resize.state = 2;
  const bool painting = is_painting_tool(tool);
  // The role of the secondary button is decided once, at a press on the canvas, and
  // `secondary_paints` holds it until the release. Later changes of the modifiers do not alter it.
  if (p.pressed[1] && response.is_pointer_button_down_on()) {
    g.secondary_paints = false;
    if (painting && !g.drag && (in.modifiers.alt || c.ui.ui_state.held_alt)) {
      g.pending_secondary = true;
      g.secondary_paints = true;
    } else if (tools::spec(tool).has(tools::kRightClickErases) &&
               c.docs.engine.prefs.tools.right_click_with_painting_tools ==
                   corvanthel_engine::prefs::RightClickPaint::Erase &&
               g.resize.state == 2 && !g.pending_secondary) {
      g.pending_erase = true;
      g.secondary_paints = true;
    }
  }
  // The picker opens only for a click that was not given to an erase or a resize, and only while
  // the pointer position is known.
  if (response.secondary_clicked() && !g.secondary_paints && painting && p.pos)
    c.ui.ui_state.brush_popup_at = std::array<float, 2>{p.pos->x, p.pos->y};
  // The canvas widget follows one button at a time: its drag and click are the primary button's
  // unless the secondary one is held or was let go.
  const bool secondary = g.secondary_paints && (p.down[1] || p.released[1]);
  CanvasButtons out;
  // A button released in this frame is accepted too, because a fast drag can start and end within
  // one frame; press and release are then both reported.
  out.press = response.drag_started() && (p.down[0] || p.released[0] || secondary);
  out.dragging = response.dragged() && (p.down[0] || (secondary && p.down[1]));
  out.release = response.drag_stopped() && (p.released[0] || (secondary && p.released[1]));
  out.click = response.clicked() || (secondary && response.secondary_clicked());
  if (p.released[1] && g.secondary_paints) {
    // A press that ends off the canvas, with neither drag nor click, leaves no erase or resize
    // waiting for the next press.
    if (!out.release && !out.click) g.pending_erase = g.pending_secondary = false;
    // Cleared only after the result is built, since the release frame still relies on it to report
    // the secondary button.
    g.secondary_paints = false;
  }
  return out;
}

bool quick_pick(const EditContext& c, const canvas::ToolEvent& event, const canvas::Mods& mods) {
  canvas::Gestures& g = c.ui.gestures;
  switch (event.phase) {
    case Phase::Pressed: {
      // All three modifiers are required, an active document must exist and no drag may be
      // running; otherwise the press is left to the other handlers.
      if (g.drag || c.docs.engine.active_doc() == nullptr ||
          !(mods.alt && mods.ctrl && mods.mac_cmd))
        return false;
      auto picked = c.door.run("layer.pickAt", json::Object{{"x", canvas::number(event.x)},
                                                            {"y", canvas::number(event.y)},
                                                            {"target", "layer"},
                                                            {"mode", "replace"}});
      if (!picked) {
        c.ui.ui_state.status = picked.error().message;
        c.ui.ui_state.status_error = true;
      }
      // Set even when the pick failed, so that the drag and release of this press do not reach the
      // tool as a stroke.
      g.quick_pick = true;
      return true;
    }
    case Phase::Dragged: return g.quick_pick;
    // Reads and clears the flag in one step, so just the one matching release is taken.
    case Phase::Released: return std::exchange(g.quick_pick, false);
  }
  return false;
}

namespace {

// Gives every resize drag of the process its own "coalesce" key, so that one drag is one step and
// two drags are two.
std::atomic<std::uint64_t> resize_keys{0};

const corvanthel_paint::brush::BrushSettings& current_brush(const EditContext& c) {
  // Static, because the function returns a reference that must outlive the call.
  static const corvanthel_paint::brush::BrushSettings fallback{};
  return c.docs.engine.brush ? *c.docs.engine.brush : fallback;
}

// Sets the brush to the size and hardness the drag to (x, y) gives, when they differ from the
// brush's; the whole drag merges into one "tools.setBrush" under the drag's key.
void resize_to(const EditContext& c, const canvas::BrushResize& r, double x, double y) {
  // The offsets run from the press and not from the previous event, so rounding errors do not add
  // up during a long drag.
  const auto [size, hardness] =
      resized(r.size, r.hardness, x - r.start[0], y - r.start[1],
              c.ui.ui_state.view_options.flip_horizontal, tools::active_zoom(c));
  const auto& brush = current_brush(c);
  // Both results are rounded, so small pointer movements often give the same values and run no
  // command: from size 20, a move of 0.2 to the right adds 0.4 and rounds back to 20.
  if (size == brush.size && hardness == brush.hardness) return;
  // The hardness is rounded again as a double, since a float such as 0.35 widens to 0.34999999 and
  // would be passed on like that.
  auto set = c.door.run(
      "tools.setBrush",
      json::Object{
          {"brush", json::Object{{"size", double(size)},
                                 {"hardness", std::round(double(hardness) * 100.0) / 100.0}}},
          {"coalesce", fmt::format("brush-resize:{}", r.key)}});
  if (!set) {
    c.ui.ui_state.status = set.error().message;
    c.ui.ui_state.status_error = true;
  }
}

}  // namespace

bool brush_resize(const EditContext& c, const canvas::ToolEvent& event, const canvas::Mods& mods,
                  bool pending_secondary) {
  canvas::BrushResize& r = c.ui.gestures.resize;
  switch (event.phase) {
    case Phase::Pressed: {
      // Reset first, so a resize that never got its release cannot carry on into this press.
      r.state = 2;
      if (c.ui.gestures.drag || !is_painting_tool(c.ui.ui_state.tool)) return false;
      if (!(mods.alt && mods.ctrl) && !pending_secondary) return false;
      const auto& brush = current_brush(c);
      // Only state 1 is tied to the secondary button; `canvas_buttons` leaves a resize started by
      // the modifiers alone when that button is up.
      r.state = pending_secondary ? 1 : 0;
      r.start = {event.x, event.y};
      r.size = brush.size;
      r.hardness = brush.hardness;
      // Relaxed order is enough, as the keys only have to differ. The first one is 1.
      r.key = resize_keys.fetch_add(1, std::memory_order_relaxed) + 1;
      return true;
    }
    case Phase::Dragged:
      if (r.state == 2) return false;
      resize_to(c, r, event.x, event.y);
      return true;
    case Phase::Released: {
      // The state becomes idle while its old value decides whether this release belongs to a
      // resize; if so, the final position is still applied.
      const bool active = std::exchange(r.state, std::uint8_t{2}) != 2;
      if (active) resize_to(c, r, event.x, event.y);
      return active;
    }
  }
  return false;
}

bool draw_brush_resize(const DocumentsView& view, uik::Context& ctx, const uik::Painter& painter,
                       const canvas::ViewXform& xf) {
  const canvas::BrushResize& r = view.ui.gestures.resize;
  if (r.state == 2) return false;
  const auto& brush =
      view.docs.engine.brush ? *view.docs.engine.brush : corvanthel_paint::brush::BrushSettings{};
  // The disc stays at the point of the press while the pointer moves away, so the brush can be
  // judged against the same spot of the image.
  const uik::Vec2 centre = xf.to_screen({float(r.start[0]), float(r.start[1])});
  // Half the brush size in screen points: size 40 at zoom 0.5 gives 10. The minimum of 1 keeps a
  // tiny brush visible.
  const float radius = std::max(xf.zoom * brush.size * 0.5f, 1.0f);
  const uik::Rect bounds{{centre.x - radius, centre.y - radius},
                         {centre.x + radius, centre.y + radius}};
  const uik::Rect clip = painter.clip_rect();
  // The filled disc is drawn only when it fits entirely in the clip; a larger one shows just its
  // outline and readout.
  if (bounds.min.x >= clip.min.x && bounds.min.y >= clip.min.y && bounds.max.x <= clip.max.x &&
      bounds.max.y <= clip.max.y) {
    // The hard core is solid and the soft rim fades out to the brush's edge: a fan inside the
    // core and one band of quads across the rim.
    const auto n = static_cast<std::uint32_t>(std::clamp(std::floor(radius * 0.5f), 24.0f, 160.0f));
    const float core = radius * std::clamp(brush.hardness, 0.0f, 1.0f);
    const uik::Color32 solid = uik::Color32::from_rgba_premultiplied(110, 0, 0, 110);
    auto mesh = std::make_shared<uik::Mesh>();
    // uv (0, 0) samples the font atlas's opaque white texel: the vertex colours show.
    mesh->vertices.push_back({centre, {}, solid});
    // Vertex 0 is the centre, and step i adds its core vertex at 1 + 2i and its rim vertex right
    // after. The index arithmetic below depends on this order.
    for (std::uint32_t i = 0; i < n; ++i) {
      const float a = 2.0f * std::numbers::pi_v<float> * float(i) / float(n);
      const uik::Vec2 dir{std::cos(a), std::sin(a)};
      mesh->vertices.push_back({{centre.x + dir.x * core, centre.y + dir.y * core}, {}, solid});
      mesh->vertices.push_back({{centre.x + dir.x * radius, centre.y + dir.y * radius},
                                {},
                                uik::Color32::transparent()});
    }
    for (std::uint32_t i = 0; i < n; ++i) {
      const std::uint32_t inner = 1 + 2 * i, outer = inner + 1;
      // The modulo joins the last segment to the first: with 24 segments, i = 23 connects vertices
      // 47 and 48 to 1 and 2.
      const std::uint32_t next_inner = 1 + 2 * ((i + 1) % n), next_outer = next_inner + 1;
      mesh->add_triangle(0, inner, next_inner);
      mesh->add_triangle(inner, outer, next_outer);
      mesh->add_triangle(inner, next_outer, next_inner);
    }
    painter.mesh(std::move(mesh));
  }
  painter.circle_stroke(centre, radius + 0.5f,
                        uik::Stroke{1.0f, uik::Color32::from_rgba_premultiplied(0, 0, 0, 140)});
  painter.circle_stroke(
      centre, radius, uik::Stroke{1.0f, uik::Color32::from_rgba_premultiplied(220, 220, 220, 220)});
  const std::optional<uik::Vec2> pointer = ctx.input().pointer.pos;
  (void)canvas::draw_readout(ctx, "brush-resize-readout",
                             {i18n::t("Diameter:"), i18n::t("Hardness:")},
                             {fmt::format("{} px", std::lround(brush.size)),
                              fmt::format("{}%", std::lround(brush.hardness * 100.0f))},
                             pointer.value_or(centre));
  return true;
}

// Starting from size 50 and hardness 0.5, a move of 10 right and 20 down at zoom 2 gives size 70
// and hardness 0.5 + 40 / 200 = 0.7; mirrored, the size is 30. Multiplying by the zoom turns the
// document distance into screen points, so the same hand movement changes the hardness equally at
// any zoom.
std::array<float, 2> resized(float start_size, float start_hardness, double dx, double dy,
                             bool mirrored, double zoom) {
  // Not-a-number would pass through `std::clamp` unchanged and reach the brush, so it is replaced
  // here; the negated zoom test below catches it as well.
  if (!std::isfinite(dx)) dx = 0.0;
  if (!std::isfinite(dy)) dy = 0.0;
  if (mirrored) dx = -dx;
  if (!(zoom > 0.0) || !std::isfinite(zoom)) zoom = 1.0;
  const double size = std::clamp(std::round(double(start_size) + 2.0 * dx), 1.0, 5000.0);
  const double hardness =
      std::round(std::clamp(double(start_hardness) + dy * zoom / 200.0, 0.0, 1.0) * 100.0) / 100.0;
  return {float(size), float(hardness)};
}

}  // namespace corvanthel_ui::paint_mouse
