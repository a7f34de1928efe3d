// Response queries that need the context: focus, pointer, tooltips, context menus.
#include "corvanthel_uikit/response.hpp"

#include "context_impl.hpp"
#include "corvanthel_uikit/containers.hpp"

namespace corvanthel_uikit {

// Answers questions about one widget by combining the flags kept in its response with the
// context's present state. The focus queries compare the widget's id with the focus held in memory
// and with `focus_prev`. Tooltips share a single hover id and start time in the context, so the
// wait is tracked for one widget at a time and advances through repeated calls. A context menu
// keeps its open state and its position under an id derived from the widget's.
Vec2 Response::drag_delta() const { return dragged_ ? ctx.input().pointer.delta : Vec2{}; }
bool Response::has_focus() const { return ctx.impl().memory.has_focus(id); }
bool Response::gained_focus() const { return has_focus() && ctx.impl().focus_prev != id; }
// The null test stops a null id from reporting a loss when `focus_prev` is null too.
bool Response::lost_focus() const {
  return !has_focus() && ctx.impl().focus_prev == id && !id.is_null();
}
void Response::request_focus() const { ctx.impl().memory.request_focus(id); }
void Response::surrender_focus() const { ctx.impl().memory.surrender_focus(id); }

std::optional<Vec2> Response::hover_pos() const {
  return hovered_ ? ctx.input().pointer.pos : std::nullopt;
}

bool Response::clicked_elsewhere() const {
  // The press position decides: a drag from inside that is released outside does not count.
  const PointerState& p = ctx.input().pointer;
  return p.any_released() && p.press_origin && !interact_rect.contains(*p.press_origin);
}

Response Response::on_hover_text(const std::string& text) const {
  return on_hover_ui([&text](Ui& ui) { ui.label(text); });
}

Response Response::on_hover_ui(FnRef<void(Ui&)> add_contents) const {
  Context::Impl& s = ctx.impl();
  // The tooltip waits for the pointer to rest on this widget; leaving or pressing restarts it.
  if (!hovered_ || ctx.input().pointer.any_down()) {
    // Clears the shared timer for its owner alone; otherwise every unhovered widget would restart
    // another's wait.
    if (s.hover_id == id) s.hover_id = Id::null();
    return *this;
  }
  if (s.hover_id != id) {
    s.hover_id = id;
    s.hover_since = ctx.input().time;
  }
  double waited = ctx.input().time - s.hover_since;
  double delay = ctx.style().interaction.tooltip_delay;
  if (waited >= delay) {
    show_tooltip(ctx, id, add_contents);
  } else {
    Context c = ctx;
    // With a delay of 0.5 and 0.2 waited, this asks for a frame 0.3 later, since a resting pointer
    // may cause none.
    c.request_repaint_after(delay - waited);
  }
  return *this;
}

void Response::context_menu(FnRef<void(Ui&)> add_contents) const {
  Context c = ctx;
  // Most widgets of a frame have no menu open and none asked for: they pay no id.
  if (!secondary_clicked() && !c.memory().any_popup_open()) return;
  Id popup_id = id.with("context_menu");
  if (secondary_clicked()) {
    c.memory().open_popup(popup_id);
    // Stored once on opening, so the menu stays put while the pointer moves.
    c.data().insert_temp(popup_id, ctx.input().pointer.pos.value_or(rect.center()));
  }
  if (!c.memory().is_popup_open(popup_id)) return;
  Vec2 at = c.data().get_temp<Vec2>(popup_id).value_or(rect.center());
  show_popup_at(c, popup_id, at, add_contents);
}

Response Response::union_(const Response& o) const {
  // The copy keeps this response's id, so focus queries on the union ignore `o`.
  Response r = *this;
  r.rect = rect.union_with(o.rect);
  r.interact_rect = interact_rect.union_with(o.interact_rect);
  r.contains_pointer |= o.contains_pointer;
  r.hovered_ |= o.hovered_;
  for (int b = 0; b < kPointerButtons; ++b) {
    r.clicked_[b] |= o.clicked_[b];
    r.double_clicked_[b] |= o.double_clicked_[b];
  }
  r.pointer_down_on |= o.pointer_down_on;
  r.dragged_ |= o.dragged_;
  r.drag_started_ |= o.drag_started_;
  r.drag_stopped_ |= o.drag_stopped_;
  r.changed_ |= o.changed_;
  if (!r.interact_pointer_pos_) r.interact_pointer_pos_ = o.interact_pointer_pos_;
  return r;
}

}  // namespace corvanthel_uikit
