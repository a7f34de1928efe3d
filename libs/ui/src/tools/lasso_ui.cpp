// The Lasso's straight-segment mode on top of the canvas drag.
#include "corvanthel_ui/lasso_ui.hpp"

#include <algorithm>
#include <cmath>

#include "corvanthel_ui/contexts.hpp"
#include "tools/endings.hpp"
#include "tools/tool_row.hpp"

namespace corvanthel_ui::lasso_ui {

namespace {

// Lets one Lasso outline mix freehand stretches and straight segments while it stays stored in the
// canvas drag. During an open drag, presses and moves first update the mode through modifiers;
// pointer then returns true if it used the event, or false to let the canvas go on. Closing near
// the start goes through commit, which empties the shared state before finishing.
canvas::Drag* lasso_drag(const EditContext& c) {
  auto& drag = c.ui.gestures.drag;
  if (!drag || !tools::spec(drag->tool).has(tools::kFreehandLasso) ||
      drag->kind != canvas::kToolGesture)
    return nullptr;
  return &*drag;
}

// Skips a point equal to the last one, so a corner set twice in the same place adds no zero-length
// segment.
void append(canvas::Drag& drag, std::array<double, 2> p) {
  if (!drag.points.empty() && drag.points.back()[0] == p[0] && drag.points.back()[1] == p[1])
    return;
  drag.points.push_back({p[0], p[1], 1.0});
}

// The floor of 0.01 keeps divisions by the zoom finite; a missing view counts as zoom 1.
double zoom_of(const DocumentsView& view) {
  const auto& active = view.docs.engine.active;
  const auto& views = view.ui.ui_state.views;
  if (!active || *active >= views.size()) return 1.0;
  return std::max(double(views[*active].zoom), 0.01);
}

}  // namespace

void modifiers(const EditContext& c, canvas::Mods mods) {
  canvas::Drag* drag = lasso_drag(c);
  if (drag == nullptr) return;
  Lasso& l = lasso_ui::lasso(c.ui);
  drag->current = mods;
  if (!mods.shift) drag->shift_released = true;
  if (!mods.alt) {
    drag->alt_released = true;
    l.alt_released = true;
  }
  if (mods.alt) {
    // If Alt was already down at the press, it must be released once before it can start straight
    // segments.
    l.polygon = drag->press.alt ? l.alt_released : true;
  } else if (l.polygon) {
    // Leaving straight mode with the button down fixes the last position as a corner, so the
    // freehand stretch continues from there.
    if (l.pressed) append(*drag, l.last);
    l.polygon = false;
  }
}

bool pointer(const EditContext& c, const canvas::ToolEvent& e, canvas::Mods mods) {
  if (!tools::spec(c.ui.ui_state.tool).has(tools::kFreehandLasso)) return false;
  Lasso& l = lasso_ui::lasso(c.ui);
  canvas::Drag* drag = lasso_drag(c);
  if (!std::isfinite(e.x) || !std::isfinite(e.y)) return true;
  const std::array<double, 2> p{e.x, e.y};
  switch (e.phase) {
    case canvas::Phase::Pressed:
      if (drag == nullptr) {
        // The canvas starts the gesture (or moves the selection it was pressed in).
        l = Lasso{false, true, false, p};
        return false;
      }
      modifiers(c, mods);
      // Closing needs three points and a press within 8 screen pixels of the start: at zoom 2 that
      // is 4 document units.
      if (drag->points.size() >= 3 &&
          std::hypot(p[0] - drag->start[0], p[1] - drag->start[1]) < 8.0 / zoom_of(c)) {
        commit(c);
        return true;
      }
      append(*drag, p);
      l.last = p;
      l.pressed = true;
      return true;
    case canvas::Phase::Dragged:
      if (drag == nullptr) return false;
      modifiers(c, mods);
      if (drag->reposition || !l.polygon) {
        l.last = p;
        return false;
      }
      l.last = p;
      return true;
    case canvas::Phase::Released: {
      if (drag == nullptr) return false;
      const bool freehand = l.pressed && !l.polygon;
      l.pressed = false;
      l.last = p;
      // A freehand release commits through the canvas; in straight-segment mode the outline
      // stays open for the next corner.
      return !freehand;
    }
  }
  return false;
}

void commit(const EditContext& c) {
  canvas::Drag* drag = lasso_drag(c);
  if (drag == nullptr) return;
  // Moved out and reset first, so finish_lasso runs with no open drag left in the gestures.
  canvas::Drag taken = std::move(*drag);
  c.ui.gestures.drag.reset();
  lasso_ui::lasso(c.ui) = {};
  tools::finish_lasso(c, taken);
}

Lasso& lasso(AppInterface& ui) { return ui.rows.row<Lasso>("lasso"); }
const Lasso& lasso(const AppInterface& ui) { return ui.rows.row<Lasso>("lasso"); }

}  // namespace corvanthel_ui::lasso_ui
