/*
 * Moves layers by arrow key and steers a layer-moving drag, with a copy made first when asked.
 * arrow_keys turns a key press into a nudge, which shifts either a running transform or the
 * layers. Both nudge and drag_to copy through duplicate, which gives the history length from
 * before the copy; fold_history needs that number to turn the copy and the moves after it into one
 * step. Between calls of drag_to the state of the drag is kept in gestures.move.
 */
#include "corvanthel_ui/move_mods.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "corvanthel_engine/session.hpp"
#include "corvanthel_ui/contexts.hpp"
#include "corvanthel_ui/tool_events.hpp"
#include "corvanthel_uikit/context.hpp"
#include "tools/tool_row.hpp"

namespace corvanthel_ui::move_mods {

namespace json = corvanthel_base::json;
namespace uik = corvanthel_uikit;

namespace {

// Takes this frame's presses of `key` held with at least Alt (`alt`) and Shift (`shift`) and
// neither Command nor Control out of the input; gives how many there were.
std::size_t take_presses(uik::Context& ctx, uik::Key key, bool alt, bool shift) {
  // Matching presses are erased, not just counted, so code that reads the input later does not act
  // on them again. alt and shift are least demands: with both false, a press with Alt held still
  // matches.
  auto& events = ctx.input_mut().events;
  const auto before = events.size();
  std::erase_if(events, [&](const uik::Event& e) {
    const auto* k = std::get_if<uik::event::KeyEvent>(&e);
    if (k == nullptr || !k->pressed || k->key != key) return false;
    const uik::Modifiers& m = k->modifiers;
    return (!alt || m.alt) && (!shift || m.shift) && !m.command && !m.ctrl;
  });
  return before - events.size();
}

void status(const EditContext& c, const std::string& text) {
  c.ui.ui_state.status = text;
  c.ui.ui_state.status_error = false;
}

}  // namespace

// Works while a layer-moving tool is chosen or a transform is running, and gives true when a press
// was used.
bool arrow_keys(const EditContext& c, uik::Context& ctx) {
  if (!tools::spec(c.ui.ui_state.tool).has(tools::kMovesLayers) && !c.ui.ui_state.transform)
    return false;
  struct Arrow {
    uik::Key key;
    double dx, dy;
  };
  static constexpr Arrow kArrows[] = {{uik::Key::ArrowLeft, -1, 0},
                                      {uik::Key::ArrowRight, 1, 0},
                                      {uik::Key::ArrowUp, 0, -1},
                                      {uik::Key::ArrowDown, 0, 1}};
  struct Pattern {
    bool alt, shift;
    double step;
  };
  // The order goes from most to least demanding because take_presses treats alt and shift as least
  // demands. Alt+Shift+Left meets the first row and copies with a step of 10; were the last row
  // first, it would be a plain step of 1.
  static constexpr Pattern kPatterns[] = {
      {true, true, 10.0}, {true, false, 1.0}, {false, true, 10.0}, {false, false, 1.0}};
  for (const Arrow& arrow : kArrows) {
    for (const Pattern& p : kPatterns) {
      if (take_presses(ctx, arrow.key, p.alt, p.shift) == 0) continue;
      nudge(c, p.alt, arrow.dx * p.step, arrow.dy * p.step);
      return true;
    }
  }
  return false;
}

void nudge(const EditContext& c, bool copy, double dx, double dy) {
  // A running transform takes the nudge itself: corners and pivot shift by the same amount, so the
  // pivot keeps its place in the box. No command runs, copy is ignored, and a warp stays as it is.
  if (auto& t = c.ui.ui_state.transform) {
    if (t->warp) return;
    for (auto& q : t->quad) q = {q[0] + dx, q[1] + dy};
    t->pivot = {t->pivot[0] + dx, t->pivot[1] + dy};
    return;
  }
  // Arrow keys do nothing to the layers while a pointer drag is under way.
  if (c.ui.gestures.drag) return;
  std::optional<std::pair<bool, std::size_t>> made;
  if (copy) made = duplicate(c);
  auto moved = c.door.run("layer.translate",
                          json::Object{{"dx", canvas::number(dx)}, {"dy", canvas::number(dy)}});
  if (!moved) status(c, moved.error().message);
  // With 5 steps before, the copy makes 6 and the move 7, and folding brings that back to 6 under
  // one label. If the copy failed, the move stays a step of its own.
  if (made && made->first) fold_history(c, made->second);
}

// The length is read before the command runs, since a copy that succeeds adds to the history. The
// flag tells whether the copy was made.
std::pair<bool, std::size_t> duplicate(const EditContext& c) {
  const auto* state = c.docs.engine.active_doc();
  if (state == nullptr) return {false, 0};
  const std::size_t n = state->history.past().size();
  auto copied = c.door.run("layer.duplicate", json::Object{});
  if (!copied) {
    status(c, copied.error().message);
    return {false, n};
  }
  return {true, n};
}

void fold_history(const EditContext& c, std::size_t n) {
  auto* state = c.docs.engine.active_doc();
  if (state == nullptr) return;
  auto& history = state->history;
  while (history.past().size() > n + 1) {
    if (!history.purge_last()) break;
  }
  // Only an exact n + 1 is relabelled, so with nothing added since n no older step gets the folded
  // label.
  if (history.past().size() == n + 1) history.set_current_label(kFoldedLabel);
}

std::array<double, 2> drag_to(const EditContext& c, std::array<double, 2> target, bool shift) {
  MoveState& m = c.ui.gestures.move;
  const auto& drag = c.ui.gestures.drag;
  if (!m.active || !drag || !tools::spec(drag->tool).has(tools::kMovesLayers)) return target;
  double dx = target[0] - m.origin[0], dy = target[1] - m.origin[1];
  const double length = std::hypot(dx, dy);
  // A zero or non-finite length has no usable direction, so such a drag is not locked to an axis.
  if (shift && std::isfinite(length) && length > 0.0) {
    constexpr double kQuarter = std::numbers::pi / 2.0;
    const double a = std::atan2(dy, dx);
    // t counts quarter turns. A drag of (10, 3) has an angle of about 0.29, which is 0.19 quarters
    // and rounds to 0, so the result is (10, 0).
    double t = std::round(a / kQuarter);
    // The axis of the last call is kept while the angle is still within kAxisHysteresis of it, so
    // a pointer near a diagonal does not make the layer jump between axes.
    if (m.previous && std::hypot((*m.previous)[0], (*m.previous)[1]) > 0.0) {
      const double v = std::round(std::atan2((*m.previous)[1], (*m.previous)[0]) / kQuarter);
      double w = std::fmod(a - v * kQuarter, 2.0 * std::numbers::pi);
      // fmod keeps the sign, so a full turn is added to get a range from 0 up. For an angle of
      // -3.0 against axis 2, w goes from -6.14 to 0.14, the true gap across the half-turn seam.
      if (w < 0.0) w += 2.0 * std::numbers::pi;
      if (std::min(w, 2.0 * std::numbers::pi - w) < kAxisHysteresis) t = v;
    }
    const double cx = std::cos(t * kQuarter), cy = std::sin(t * kQuarter);
    // A pointer that falls behind the kept axis gives a negative length; it is held at 0, so the
    // layer waits at its origin.
    const double along = std::max(dx * cx + dy * cy, 0.0);
    dx = cx * along;
    dy = cy * along;
    // The cosine of a quarter turn comes out as a tiny number, not 0; without this the locked axis
    // would drift by it.
    if (std::abs(dx) < 1e-9) dx = 0.0;
    if (std::abs(dy) < 1e-9) dy = 0.0;
  }
  m.previous = std::array<double, 2>{dx, dy};
  double zoom = 1.0;
  if (c.docs.engine.active && *c.docs.engine.active < c.ui.ui_state.views.size())
    zoom = std::max(double(c.ui.ui_state.views[*c.docs.engine.active].zoom), 0.01);
  // The copy waits until the drag covers 2 screen pixels, which is 4 document pixels at zoom 0.5,
  // so a mere click makes none. It is tried once: copy_pending is cleared even if duplicate fails.
  if (m.copy_pending && !m.copy_made && std::hypot(dx, dy) * zoom >= 2.0) {
    m.copy_made = duplicate(c);
    m.copy_pending = false;
  }
  return {m.origin[0] + dx, m.origin[1] + dy};
}

}  // namespace corvanthel_ui::move_mods
