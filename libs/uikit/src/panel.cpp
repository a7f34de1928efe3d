// Edge panels and the central panel: each cuts its band from the space the earlier panels of
// the frame left free.
#include "corvanthel_uikit/panel.hpp"

#include <algorithm>

#include "context_impl.hpp"

namespace corvanthel_uikit {

namespace {

Id panel_state_id(Id id) { return id.with("panel"); }

// The band of `size` along `side` of `free`, and what is left of `free` beside it.
std::pair<Rect, Rect> cut_band(Rect free, PanelSide side, float size) {
  Rect band = free, rest = free;
  switch (side) {
    case PanelSide::Left: band.max.x = rest.min.x = free.min.x + size; break;
    case PanelSide::Right: band.min.x = rest.max.x = free.max.x - size; break;
    case PanelSide::Top: band.max.y = rest.min.y = free.min.y + size; break;
    case PanelSide::Bottom: band.min.y = rest.max.y = free.max.y - size; break;
  }
  return {band, rest};
}

// The strip along the band's inner edge that resizes it, `radius` either side of the edge.
Rect grip_rect(Rect band, PanelSide side, float radius) {
  switch (side) {
    case PanelSide::Left:
      return Rect::from_min_max({band.max.x - radius, band.min.y},
                                {band.max.x + radius, band.max.y});
    case PanelSide::Right:
      return Rect::from_min_max({band.min.x - radius, band.min.y},
                                {band.min.x + radius, band.max.y});
    case PanelSide::Top:
      return Rect::from_min_max({band.min.x, band.max.y - radius},
                                {band.max.x, band.max.y + radius});
    case PanelSide::Bottom:
      return Rect::from_min_max({band.min.x, band.min.y - radius},
                                {band.max.x, band.min.y + radius});
  }
  return band;
}

// The fill and margin of a frameless call: the style's panel colour, contents 8 points in.
Frame default_panel_frame(const Style& style) {
  Frame f;
  f.inner_margin = Margin::same(8.0f);
  f.fill = style.visuals.panel_fill;
  return f;
}

void show_in(Ui& ui, Rect rect, const std::optional<Frame>& frame, FnRef<void(Ui&)> add_contents) {
  if (!frame) {
    add_contents(ui);
    return;
  }
  // The fill covers the whole band, not only the contents the frame wraps.
  ui.painter().rect_filled(rect, {}, frame->fill);
  Frame inner = *frame;
  inner.fill = Color32::transparent();
  inner.show(ui, add_contents);
}

}  // namespace

std::optional<PanelState> Panel::state(const Context& ctx_in, Id id) {
  Context ctx = ctx_in;
  return ctx.data().get_persisted<PanelState>(panel_state_id(id));
}

void Panel::set_collapsed(const Context& ctx_in, Id id, bool collapsed) {
  Context ctx = ctx_in;
  PanelState st = state(ctx, id).value_or(PanelState{-1.0f, false});
  st.collapsed = collapsed;
  ctx.data().insert_persisted(panel_state_id(id), st);
}

void Panel::set_size(const Context& ctx_in, Id id, float size) {
  Context ctx = ctx_in;
  PanelState st = state(ctx, id).value_or(PanelState{});
  st.size = size;
  ctx.data().insert_persisted(panel_state_id(id), st);
}

InnerResponse<bool> Panel::show(const Context& ctx_in, FnRef<void(Ui&)> add_contents) const {
  Context ctx = ctx_in;
  Context::Impl& s = ctx.impl();
  const Id sid = panel_state_id(id);
  PanelState st = ctx.data().get_persisted<PanelState>(sid).value_or(PanelState{-1.0f, false});
  // A size below zero stands for "not set yet" (a panel collapsed before it was first shown).
  if (st.size < 0.0f) st.size = default_size;
  st.size = std::clamp(st.size, min_size, std::max(min_size, max_size));

  const Rect free = s.available;
  const float room = std::max(is_horizontal_band() ? free.height() : free.width(), 0.0f);
  const float band_size = std::min(st.collapsed ? collapsed_size : st.size, room);
  auto [band, rest] = cut_band(free, side, band_size);
  s.available = rest;
  ctx.data().insert_persisted(sid, st);
  if (band_size <= 0.0f) {
    Response none = s.interact(ctx, LayerId::background(), band, band, id, Sense::hover(), false);
    return {false, none};
  }

  Ui ui(ctx, LayerId::background(), id, band, band);
  const std::optional<Frame> f = frame ? frame : std::optional(default_panel_frame(ctx.style()));
  show_in(ui, band, f, add_contents);
  Response r = s.interact(ctx, LayerId::background(), band, band, id, Sense::hover(), true);

  // The grip comes after the contents so that it wins the pointer on the edge.
  if (resizable && !st.collapsed) {
    const float radius = ctx.style().interaction.resize_grab_radius_side;
    Response grip =
        s.interact(ctx, LayerId::background(), ctx.screen_rect(), grip_rect(band, side, radius),
                   id.with("resize"), Sense{false, true, false}, true);
    if (grip.hovered() || grip.dragged())
      ctx.set_cursor_icon(is_horizontal_band() ? CursorIcon::ResizeVertical
                                               : CursorIcon::ResizeHorizontal);
    if (grip.dragged()) {
      const Vec2 d = grip.drag_delta();
      float delta = 0.0f;
      switch (side) {
        case PanelSide::Left: delta = d.x; break;
        case PanelSide::Right: delta = -d.x; break;
        case PanelSide::Top: delta = d.y; break;
        case PanelSide::Bottom: delta = -d.y; break;
      }
      // The new size shows next frame; this frame's contents were laid out at the old one.
      st.size = std::clamp(st.size + delta, min_size, std::max(min_size, max_size));
      ctx.data().insert_persisted(sid, st);
      ctx.request_repaint();
    }
  }
  return {!st.collapsed, r};
}

InnerResponse<bool> CentralPanel::show(const Context& ctx_in, FnRef<void(Ui&)> add_contents) const {
  Context ctx = ctx_in;
  const Rect rect = ctx.available_rect();
  Ui ui(ctx, LayerId::background(), id, rect, rect);
  std::optional<Frame> f;
  if (framed) f = frame ? frame : std::optional(default_panel_frame(ctx.style()));
  show_in(ui, rect, f, add_contents);
  return {true, ui.interact(rect, id, Sense::hover())};
}

}  // namespace corvanthel_uikit
