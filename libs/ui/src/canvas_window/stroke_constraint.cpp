/*
 * Holds strokes and angle-snapping drags to multiples of 45° while Shift is down, and previews the
 * line a Shift-click would add. For strokes the direction is chosen once and kept in the caller's
 * lock, whose state runs from 0 (anchored) through 1 (direction fixed) to 2 (Shift let go).
 * Angle-snapping tools keep no lock and choose the direction anew for each point.
 */
#include "canvas_window/stroke_constraint.hpp"

#include <cmath>
#include <numbers>

#include "canvas_window/tool_dispatch.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_ui/canvas.hpp"
#include "corvanthel_ui/contexts.hpp"
#include "corvanthel_ui/tool_events.hpp"
#include "corvanthel_uikit/painter.hpp"
#include "tools/tool_row.hpp"

namespace corvanthel_ui::stroke_constraint {

namespace {

constexpr double kEighth = std::numbers::pi / 4.0;

// The direction of `d` snapped to the nearest multiple of 45°.
std::array<double, 2> snapped_dir(double dx, double dy) {
  // A drag of (2, 1) lies at 26.6° and rounds to 45°; (3, 1) at 18.4° rounds to 0°.
  const double a = std::round(std::atan2(dy, dx) / kEighth) * kEighth;
  return {std::cos(a), std::sin(a)};
}

Point project(Point anchor, std::array<double, 2> dir, Point p) {
  // Needs a unit direction; w is signed, so the point may pass behind the anchor.
  const double w = (p[0] - anchor[0]) * dir[0] + (p[1] - anchor[1]) * dir[1];
  return {anchor[0] + dir[0] * w, anchor[1] + dir[1] * w};
}

}  // namespace

Point constrain(Tool tool, std::optional<canvas::LineLock>& lock, Point start, Point last, Point p,
                bool shift, double zoom) {
  if (shift && canvas::is_stroke_tool(tool)) {
    // After a release of Shift the next hold anchors at the last recorded point.
    if (!lock || lock->state == 2) lock = canvas::LineLock{0, {1.0, 0.0}, last};
    if (lock->state == 1) return project(lock->anchor, lock->dir, p);
    const double dx = p[0] - lock->anchor[0], dy = p[1] - lock->anchor[1];
    const double len = std::hypot(dx, dy);
    // Too short to show a direction: at zoom 2 the limit is 1.5 document pixels.
    if (!std::isfinite(len) || len < 1e-9 || len < 3.0 / std::max(zoom, 0.001)) return lock->anchor;
    lock->dir = snapped_dir(dx, dy);
    lock->state = 1;
    return project(lock->anchor, lock->dir, p);
  }
  if (shift && tools::spec(tool).has(tools::kSnapsAngle)) {
    const double dx = p[0] - start[0], dy = p[1] - start[1];
    const double len = std::hypot(dx, dy);
    if (!std::isfinite(len) || len < 1e-9) return p;
    return project(start, snapped_dir(dx, dy), p);
  }
  if (lock) lock->state = 2;
  return p;
}

std::optional<std::pair<corvanthel_uikit::Vec2, corvanthel_uikit::Vec2>> draw_line_preview(
    const DocumentsView& view, const corvanthel_uikit::Painter& painter,
    const canvas::ViewXform& xform, Tool tool, bool shift, corvanthel_uikit::Vec2 pointer) {
  namespace uik = corvanthel_uikit;
  const auto& last = view.ui.gestures.last_stroke;
  const auto* state = view.docs.engine.active_doc();
  if (!shift || !canvas::is_stroke_tool(tool) || view.ui.gestures.drag || state == nullptr ||
      !last || last->doc != state->doc->id.value)
    return std::nullopt;
  const uik::Vec2 from = xform.to_screen({float(last->at[0]), float(last->at[1])});
  if (!std::isfinite(from.x) || !std::isfinite(from.y)) return std::nullopt;
  // The dark line underneath keeps the light one visible on bright images.
  painter.line_segment(from, pointer,
                       uik::Stroke{2.5f, uik::Color32::from_rgba_premultiplied(0, 0, 0, 120)});
  painter.line_segment(
      from, pointer, uik::Stroke{1.0f, uik::Color32::from_rgba_premultiplied(230, 230, 230, 230)});
  return std::pair{from, pointer};
}

}  // namespace corvanthel_ui::stroke_constraint
