// Frames, areas, windows, panels, pop-ups, menus, combo boxes, scroll areas, collapsing headers,
// tooltips and the drag-and-drop regions.
#include "corvanthel_uikit/containers.hpp"

#include <algorithm>
#include <cmath>

#include "context_impl.hpp"
#include "corvanthel_uikit/widgets.hpp"
#include "widget_visuals.hpp"

namespace corvanthel_uikit {

// ---- Frame ------------------------------------------------------------------------------------

Frame Frame::window(const Style& s) {
  Frame f;
  f.inner_margin = s.spacing.window_margin;
  f.rounding = s.visuals.window_rounding;
  f.shadow = s.visuals.window_shadow;
  f.fill = s.visuals.window_fill;
  f.stroke = s.visuals.window_stroke;
  return f;
}

// A window's fill and outline with the menu's margin, rounding and shadow.
Frame Frame::popup(const Style& s) {
  Frame f = window(s);
  f.inner_margin = s.spacing.menu_margin;
  f.rounding = s.visuals.menu_rounding;
  f.shadow = s.visuals.popup_shadow;
  return f;
}

Frame Frame::group(const Style& s) {
  Frame f;
  f.inner_margin = Margin::same(6.0f);
  f.rounding = s.visuals.widgets.noninteractive.rounding;
  f.stroke = s.visuals.widgets.noninteractive.bg_stroke;
  return f;
}

InnerResponse<bool> Frame::show(Ui& ui, FnRef<void(Ui&)> add_contents) const {
  Rect avail = ui.available_rect_before_wrap();
  Rect content_max = inner_margin.shrink_rect(outer_margin.shrink_rect(avail));
  content_max.max = content_max.max.max(content_max.min);
  const Painter& p = ui.painter();
  std::size_t shadow_at = p.add_placeholder();
  std::size_t bg_at = p.add_placeholder();
  Ui child = ui.child_ui(content_max, ui.layout());
  add_contents(child);
  Rect frame_rect = inner_margin.expand_rect(child.min_rect());
  p.set_shape(shadow_at, Painter::shadow_shape(frame_rect, rounding, shadow));
  p.set_shape(bg_at, Shape{shape::RectShape{frame_rect, rounding, fill, stroke, 0.0f}});
  Rect outer = outer_margin.expand_rect(frame_rect);
  return {true, ui.allocate_rect(outer, Sense::hover())};
}

// ---- Area -------------------------------------------------------------------------------------

InnerResponse<bool> Area::show(const Context& ctx_in, FnRef<void(Ui&)> add_contents) const {
  Context ctx = ctx_in;
  LayerId layer{order, id};
  Id state_id = id.with("area");
  const std::optional<AreaState> kept = ctx.data().get_persisted<AreaState>(state_id);
  AreaState st = kept.value_or(AreaState{default_pos, {}});
  if (fixed_pos) st.pos = *fixed_pos;
  Rect screen = ctx.screen_rect();
  // Keep the area on the screen: moved back over the right and bottom edges, then, larger than
  // the screen, with its top-left corner on the screen's. The whole move is the shift given,
  // which the place after a drag is moved by again.
  const auto on_screen = [&](Rect r, Vec2& shift) {
    shift = {};
    if (!constrain) return r;
    if (r.max.x > screen.max.x) shift.x = screen.max.x - r.max.x;
    if (r.max.y > screen.max.y) shift.y = screen.max.y - r.max.y;
    if (r.min.x + shift.x < screen.min.x) shift.x = screen.min.x - r.min.x;
    if (r.min.y + shift.y < screen.min.y) shift.y = screen.min.y - r.min.y;
    return r.translate(shift);
  };
  Vec2 shift;
  Rect last = on_screen(pivot.anchor_size(st.pos, st.size), shift);
  // An area that is not placed by its top-left corner cannot be placed before its size is known.
  // The first time it shows, its contents are laid out at the screen's top-left corner (with the
  // whole screen's room, as later frames will have about theirs) and then moved, painting and
  // widgets alike, to where the size puts them: the area is drawn in its place from its first
  // frame on and does not move under the pointer in the next. (The responses its widgets gave
  // in that frame still hold the rectangles they were laid out at; no pointer reaches an area
  // in the frame it first shows, as its layer was not there to be hit.)
  const bool place_after = !kept && pivot != Align2::left_top();
  if (place_after) last = Rect::from_min_size(screen.min, {});

  // The move interaction comes first so that widgets inside win the pointer.
  Response move{};
  if (interactable) {
    move = ctx.impl().interact(ctx, layer, screen, last, id.with("move"),
                               movable ? Sense::drag_() : Sense::click_(), true);
    if (movable && move.dragged()) st.pos += move.drag_delta();
    last = pivot.anchor_size(st.pos, st.size).translate(shift);
  }
  Rect max_rect = Rect::from_min_max(last.min, screen.max.max(last.min + Vec2{1, 1}));
  // Laid out before it is moved, its contents (a shadow reaching past their corner included) are
  // clipped by a screen's size around the room they are given, not by the screen, which a large
  // window laid out from the centre runs past.
  Rect clip = screen;
  if (place_after) {
    max_rect = Rect::from_min_size(last.min, screen.size());
    clip = max_rect.expand2(screen.size());
  }
  Ui ui(ctx, layer, id, max_rect, clip);
  const Context::Impl::LayerMark mark = ctx.impl().mark_layer(layer);
  add_contents(ui);
  Rect used = ui.min_rect();
  st.size = used.size();
  if (place_after) {
    Vec2 unused;
    const Rect placed = on_screen(pivot.anchor_size(st.pos, st.size), unused);
    const Vec2 by = placed.min - used.min;
    ctx.impl().move_layer_since(mark, by);
    used = used.translate(by);
    move.rect = move.rect.translate(by);
    move.interact_rect = move.interact_rect.translate(by);
  }
  if (interactable) ctx.register_layer_rect(layer, used);
  ctx.data().insert_persisted(state_id, st);
  move.rect = used;
  return {true, move};
}

// ---- Window -----------------------------------------------------------------------------------

namespace {
struct WindowState {
  Vec2 size;
  bool collapsed = false;
};

// A small triangle pointing right (closed) or down (open).
void paint_toggle(const Painter& p, Rect r, bool open, Color32 color) {
  Vec2 c = r.center();
  float s = std::min(r.width(), r.height()) * 0.3f;
  std::vector<Vec2> pts =
      open ? std::vector<Vec2>{{c.x - s, c.y - s * 0.6f},
                               {c.x + s, c.y - s * 0.6f},
                               {c.x, c.y + s * 0.8f}}
           : std::vector<Vec2>{
                 {c.x - s * 0.6f, c.y - s}, {c.x + s * 0.8f, c.y}, {c.x - s * 0.6f, c.y + s}};
  p.path(std::move(pts), true, color, {});
}
}  // namespace

std::optional<InnerResponse<bool>> Window::show(const Context& ctx_in,
                                                FnRef<void(Ui&)> add_contents) const {
  if (open && !*open) return std::nullopt;
  Context ctx = ctx_in;
  Id state_id = id.with("window");
  WindowState ws =
      ctx.data().get_persisted<WindowState>(state_id).value_or(WindowState{default_size, false});
  bool body_shown = !ws.collapsed;
  Frame f = frame.value_or(Frame::window(ctx.style()));
  InnerResponse<bool> area = Area(id).with_default_pos(default_pos).show(ctx, [&](Ui& ui) {
    f.show(ui, [&](Ui& ui) {
      ui.set_width(ws.size.x);
      if (title_bar) {
        ui.horizontal([&](Ui& ui) {
          if (collapsible) {
            auto [r, resp] =
                ui.allocate_exact_size(Vec2::splat(ui.spacing().icon_width), Sense::click_());
            paint_toggle(ui.painter(), r, !ws.collapsed, widget_visuals(ui, resp).fg_stroke.color);
            if (resp.clicked()) ws.collapsed = !ws.collapsed;
          }
          ui.add(Label(title).text_style(TextStyle::Heading).wrap_mode(false));
          if (open) {
            Ui right =
                ui.child_ui(ui.available_rect_before_wrap(), Layout::right_to_left(Align::Center));
            if (right.add(Button("\xC3\x97").with_frame(false).with_small()).clicked())
              *open = false;
            ui.expand_to_include_rect(right.min_rect());
          }
        });
        ui.separator();
      }
      if (!ws.collapsed) {
        ui.set_min_height(ws.size.y);
        add_contents(ui);
      }
    });
  });
  // A grip at the bottom-right corner resizes the window.
  if (resizable && body_shown) {
    Rect outer = area.response.rect;
    float g = ctx.style().interaction.resize_grab_radius_corner;
    Rect grip = Rect::from_min_max(outer.max - Vec2::splat(g), outer.max);
    Response rr = ctx.impl().interact(ctx, LayerId{Order::Middle, id}, ctx.screen_rect(), grip,
                                      id.with("resize"), Sense::drag_(), true);
    if (rr.hovered() || rr.dragged()) ctx.set_cursor_icon(CursorIcon::ResizeNwSe);
    if (rr.dragged()) ws.size = (ws.size + rr.drag_delta()).max({48.0f, 24.0f});
  }
  ctx.data().insert_persisted(state_id, ws);
  return InnerResponse<bool>{!ws.collapsed, area.response};
}

// ---- Pop-ups, menus, tooltips -----------------------------------------------------------------

namespace {
struct PopupState {
  std::uint64_t opened_frame = 0;
  std::uint64_t shown_frame = 0;
};
// The rectangles of the submenus shown in one frame: a press there is not outside the menu.
struct SubmenuRects {
  std::uint64_t frame = 0;
  std::vector<Rect> rects;
};
}  // namespace

void show_popup_at(const Context& ctx_in, Id popup_id, Vec2 pos, FnRef<void(Ui&)> add_contents) {
  Context ctx = ctx_in;
  if (!ctx.memory().is_popup_open(popup_id)) return;
  Id sid = popup_id.with("popup_state");
  const std::uint64_t now = ctx.frame_nr();
  PopupState ps = ctx.data().get_temp<PopupState>(sid).value_or(PopupState{now, now});
  // A pop-up not shown in the previous frame opens now.
  if (ps.shown_frame + 1 < now) ps.opened_frame = now;
  ps.shown_frame = now;
  ctx.data().insert_temp(sid, ps);
  // Measured afresh each time the pop-up opens, so it can be narrower than last time.
  const Id width_id = popup_id.with("popup_width");
  const float width =
      ps.opened_frame == now ? 0.0f : ctx.data().get_temp<float>(width_id).value_or(0.0f);
  Context::Impl& impl = ctx.impl();
  const std::size_t rects_before = impl.layer_rects_this.size();
  InnerResponse<bool> area =
      Area(popup_id)
          .with_order(Order::Foreground)
          .with_fixed_pos(pos)
          .with_movable(false)
          .show(ctx, [&](Ui& ui) {
            ui.set_menu_container(popup_id);
            Frame::popup(ui.style()).show(ui, [&](Ui& ui) {
              // Items fill the pop-up's width, which is the menu width or the width its
              // contents took in the previous frame: without that limit they would stretch
              // to the window's edge. Contents wider than that widen it.
              const float menu_width = ui.spacing().menu_width;
              ui.set_max_width(std::max(width, menu_width));
              ui.set_min_width(menu_width);
              ui.with_layout(Layout::top_down(Align::Min).with_cross_justify(true), add_contents);
              const float used = ui.min_rect().width();
              if (used > width + 0.5f) ctx.request_repaint();
              ctx.data().insert_temp(width_id, used);
            });
          });
  const InputState& in = ctx.input();
  bool escape = in.key_pressed(Key::Escape);
  // The submenus open in it are part of the pop-up.
  const auto inside = [&](Vec2 p) {
    if (area.response.rect.contains(p)) return true;
    const auto subs = ctx.data().get_temp<SubmenuRects>(Id::from("submenu_rects"));
    return subs && subs->frame == now &&
           std::ranges::any_of(subs->rects, [&](const Rect& r) { return r.contains(p); });
  };
  bool outside_click = now > ps.opened_frame && in.pointer.any_released() &&
                       in.pointer.press_origin && !inside(*in.pointer.press_origin);
  if (escape || outside_click) ctx.memory().close_popup();
  // Its layer and those of the submenus drawn inside it, which go with it when it closes.
  Context::Impl::PopupDrawn drawn{popup_id, {}};
  for (std::size_t i = rects_before; i < impl.layer_rects_this.size(); ++i)
    drawn.layers.push_back(impl.layer_rects_this[i].first);
  impl.popups_drawn.push_back(std::move(drawn));
}

// ---- Submenus ---------------------------------------------------------------------------------

namespace {
// The submenu open in one menu container, and the frame it was last shown in.
struct SubmenuRecord {
  Id open;
  std::uint64_t shown_frame = 0;
};
Id record_id(Id container) { return container.with("submenu_record"); }
}  // namespace

Id submenu_id(Id button) { return button.with("submenu"); }
Id submenu_height_id(Id sub) { return sub.with("submenu_height"); }

Id open_submenu(const Context& ctx_in, Id container) {
  Context ctx = ctx_in;
  const auto rec = ctx.data().get_temp<SubmenuRecord>(record_id(container));
  // A submenu not shown in the previous frame is stale: its menu closed in between.
  if (!rec || rec->shown_frame + 1 < ctx.frame_nr()) return Id::null();
  return rec->open;
}

void set_open_submenu(Context& ctx, Id container, Id sub) {
  ctx.data().insert_temp(record_id(container), SubmenuRecord{sub, ctx.frame_nr()});
}

void mark_submenu_shown(Context& ctx, Id container, Id sub) {
  auto& rec = ctx.data().get_temp_mut_or_default<SubmenuRecord>(record_id(container));
  if (rec.open == sub) rec.shown_frame = ctx.frame_nr();
}

std::string submenu_text(std::string_view title) {
  // Room at the right end for the arrow that says the row opens a submenu.
  std::string text(title);
  text += "    ";
  return text;
}

namespace {
// `button` is the row's button, its text the title and the arrow's room.
Response opener_with(Ui& ui, Button button) {
  Context ctx = ui.ctx();
  const Id container = ui.menu_container();
  const Id button_id = ui.next_auto_id();
  const Id sub = submenu_id(button_id);
  const bool open = !container.is_null() && open_submenu(ctx, container) == sub;
  Response r =
      ui.add(button.with_selected(open).with_left_aligned().with_sense(Sense::click_unfocused()));
  {
    const Vec2 c{r.rect.max.x - ui.spacing().button_padding.x - 3.0f, r.rect.center().y};
    const Color32 color = widget_visuals(ui, r).fg_stroke.color;
    ui.painter().path({{c.x - 3.0f, c.y - 4.0f}, {c.x + 2.0f, c.y}, {c.x - 3.0f, c.y + 4.0f}}, true,
                      color, Stroke{});
  }
  const bool moved = ctx.input().pointer.delta != Vec2{};
  if (!container.is_null() && (r.clicked() || (r.hovered() && moved && !open))) {
    set_open_submenu(ctx, container, sub);
  }
  return r;
}

InnerResponse<std::optional<Rect>> submenu_button_with(Ui& ui, Button button,
                                                       FnRef<void(Ui&)> add_contents) {
  const Response r = opener_with(ui, std::move(button));
  return {show_submenu(ui, r.id, r.rect, add_contents), r};
}
}  // namespace

std::optional<Rect> show_submenu(Ui& ui, Id opener, Rect at, FnRef<void(Ui&)> add_contents) {
  Context ctx = ui.ctx();
  const Id container = ui.menu_container();
  const Id sub = submenu_id(opener);
  if (container.is_null() || open_submenu(ctx, container) != sub) return std::nullopt;
  mark_submenu_shown(ctx, container, sub);
  const Id width_id = sub.with("submenu_width");
  const float width = ctx.data().get_temp<float>(width_id).value_or(0.0f);
  // Beside the row, moved up as far as the height its contents ask for needs to stay on the
  // screen (the area itself ends at the screen's edge, so its own height cannot tell).
  const float height = ctx.data().get_temp<float>(submenu_height_id(sub)).value_or(0.0f);
  const Rect screen = ctx.screen_rect();
  const float top = at.min.y - ui.spacing().menu_margin.top;
  // Beside the row's right end, or its left end when the screen ends before the submenu does
  // (a menu opened near the right edge, as the docked panels' menus are).
  float x = at.max.x + ui.spacing().menu_margin.left;
  const float wide = std::max(width, ui.spacing().menu_width);
  if (x + wide > screen.max.x)
    x = std::max(screen.min.x, at.min.x - wide - ui.spacing().menu_margin.left);
  const Vec2 pos{x, std::max(screen.min.y, std::min(top, screen.max.y - height))};
  InnerResponse<bool> area =
      Area(sub)
          .with_order(Order::Foreground)
          .with_fixed_pos(pos)
          .with_movable(false)
          .show(ctx, [&](Ui& ui) {
            ui.set_menu_container(sub);
            Frame::popup(ui.style()).show(ui, [&](Ui& ui) {
              // As wide as its contents were last frame, as a pop-up is.
              const float menu_width = ui.spacing().menu_width;
              ui.set_max_width(std::max(width, menu_width));
              ui.set_min_width(menu_width);
              ui.with_layout(Layout::top_down(Align::Min).with_cross_justify(true), add_contents);
              const float used = ui.min_rect().width();
              if (used > width + 0.5f) ctx.request_repaint();
              ctx.data().insert_temp(width_id, used);
            });
          });
  ctx.move_to_top(area.response.layer);
  auto& rects = ctx.data().get_temp_mut_or_default<SubmenuRects>(Id::from("submenu_rects"));
  if (rects.frame != ctx.frame_nr()) rects = {ctx.frame_nr(), {}};
  rects.rects.push_back(area.response.rect);
  return area.response.rect;
}

InnerResponse<std::optional<Rect>> submenu_button(Ui& ui, const std::string& title,
                                                  FnRef<void(Ui&)> add_contents) {
  return submenu_button_with(ui, Button(submenu_text(title)), add_contents);
}

InnerResponse<std::optional<Rect>> submenu_button(Ui& ui, std::shared_ptr<const Galley> text,
                                                  FnRef<void(Ui&)> add_contents) {
  Button button(std::string{});
  button.with_galleys(std::move(text), nullptr);
  return submenu_button_with(ui, std::move(button), add_contents);
}

Response submenu_opener(Ui& ui, std::shared_ptr<const Galley> text) {
  Button button(std::string{});
  button.with_galleys(std::move(text), nullptr);
  return opener_with(ui, std::move(button));
}

std::optional<InnerResponse<bool>> popup_below_widget(Ui& ui, Id popup_id, const Response& widget,
                                                      FnRef<void(Ui&)> add_contents) {
  Context ctx = ui.ctx();
  if (!ctx.memory().is_popup_open(popup_id)) return std::nullopt;
  // A click on the opening widget is that widget's to handle (it toggles the pop-up).
  const PointerState& p = ctx.input().pointer;
  bool on_widget = p.press_origin && widget.interact_rect.contains(*p.press_origin);
  bool was_open = true;
  show_popup_at(ctx, popup_id, widget.rect.left_bottom(), [&](Ui& ui) {
    ui.set_min_width(widget.rect.width() - ui.spacing().menu_margin.sum().x);
    add_contents(ui);
  });
  if (!ctx.memory().is_popup_open(popup_id) && on_widget && !ctx.input().key_pressed(Key::Escape)) {
    ctx.memory().open_popup(popup_id);
    was_open = true;
  }
  return InnerResponse<bool>{was_open, widget};
}

void show_tooltip(const Context& ctx, Id id, FnRef<void(Ui&)> add_contents) {
  Vec2 pos = ctx.input().pointer.pos.value_or(Vec2{}) + Vec2{16.0f, 16.0f};
  Area(id.with("tooltip"))
      .with_order(Order::Tooltip)
      .with_fixed_pos(pos)
      .with_interactable(false)
      .show(ctx, [&](Ui& ui) {
        Frame::popup(ui.style()).show(ui, [&](Ui& ui) {
          ui.set_max_width(ui.spacing().tooltip_width);
          add_contents(ui);
        });
      });
}

InnerResponse<bool> menu_bar(Ui& ui, FnRef<void(Ui&)> add_contents) {
  return ui.horizontal([&](Ui& ui) {
    ui.spacing_mut().button_padding = {6.0f, 2.0f};
    add_contents(ui);
  });
}

Id menu_popup_id(const Ui& ui, std::string_view title) {
  return ui.make_persistent_id(title).with("menu");
}

namespace {
Response title_with(Ui& ui, const std::string& title, Id popup_id) {
  Context ctx = ui.ctx();
  bool open = ctx.memory().is_popup_open(popup_id);
  Response r = ui.add(
      Button(title).with_selected(open).with_frame(true).with_sense(Sense::click_unfocused()));
  if (r.clicked()) {
    ctx.memory().toggle_popup(popup_id);
  } else if (!open && r.hovered() && ctx.input().pointer.delta != Vec2{} &&
             ctx.memory().any_popup_open() &&
             ctx.data().get_temp<bool>(ctx.memory().popup().with("is_menu")).value_or(false)) {
    // Moving along a menu bar with a menu open opens the menu under the pointer; resting on a
    // title does not.
    ctx.memory().open_popup(popup_id);
  }
  ctx.data().insert_temp(popup_id.with("is_menu"), true);
  return r;
}
}  // namespace

Response menu_title(Ui& ui, const std::string& title) {
  return title_with(ui, title, menu_popup_id(ui, title));
}

InnerResponse<bool> menu_button(Ui& ui, const std::string& title, FnRef<void(Ui&)> add_contents) {
  Context ctx = ui.ctx();
  const Id popup_id = menu_popup_id(ui, title);
  const Response r = title_with(ui, title, popup_id);
  if (!ctx.memory().is_popup_open(popup_id)) return {false, r};
  popup_below_widget(ui, popup_id, r, add_contents);
  return {true, r};
}

// ---- Combo box --------------------------------------------------------------------------------

InnerResponse<bool> ComboBox::show_ui(Ui& ui, FnRef<void(Ui&)> menu_contents) const {
  Context ctx = ui.ctx();
  Id popup_id = id.with("popup");
  bool open = ctx.memory().is_popup_open(popup_id);
  const Spacing& sp = ui.spacing();
  float w = width.value_or(sp.combo_width);
  auto row = ui.horizontal([&](Ui& ui) {
    auto [rect, r] = ui.allocate_exact_size({w, sp.interact_size.y}, Sense::click_());
    const WidgetVisuals& v = open ? ui.visuals().widgets.open : widget_visuals(ui, r);
    ui.painter().rect(rect.expand(v.expansion), v.rounding, v.weak_bg_fill, v.bg_stroke);
    Rect icon = Rect::from_min_size(
        {rect.max.x - sp.icon_width - sp.button_padding.x, rect.center().y - sp.icon_width / 2},
        Vec2::splat(sp.icon_width));
    Painter clipped = ui.painter_at(Rect::from_min_max(rect.min, {icon.min.x - 2.0f, rect.max.y}));
    clipped.text({rect.min.x + sp.button_padding.x, rect.center().y}, Align2::left_center(),
                 selected_text, ui.text_style_font(TextStyle::Button), v.fg_stroke.color);
    paint_toggle(ui.painter(), icon, true, v.fg_stroke.color);
    if (r.clicked()) ctx.memory().toggle_popup(popup_id);
    if (!label.empty()) ui.label(label);
    popup_below_widget(ui, popup_id, r, [&](Ui& ui) {
      // The list is as wide as its widest choice was in the previous frame, with room for
      // the scroll bar when it had one.
      if (auto prev = ctx.data().get_persisted<ScrollState>(popup_id.with("scroll"))) {
        const bool bar = prev->content_size.y > prev->viewport_size.y + 0.5f;
        ui.set_min_width(prev->content_size.x +
                         (bar ? sp.scroll.bar_width + sp.scroll.bar_inner_margin : 0.0f));
      }
      ScrollArea(popup_id.with("scroll"))
          .with_max_height(height.value_or(sp.combo_height))
          .show(ui, menu_contents);
    });
    return r;
  });
  return {ctx.memory().is_popup_open(popup_id), row.inner};
}

bool ComboBox::show_index(Ui& ui, std::size_t& selected, std::size_t count,
                          const std::function<std::string(std::size_t)>& text_of) const {
  bool changed = false;
  ComboBox c = *this;
  if (selected < count) c.selected_text = text_of(selected);
  c.show_ui(ui, [&](Ui& ui) {
    for (std::size_t i = 0; i < count; ++i) {
      if (ui.selectable_label(i == selected, text_of(i)).clicked()) {
        changed = changed || i != selected;
        selected = i;
        ui.close_menu();
      }
    }
  });
  return changed;
}

// ---- Scroll areas -----------------------------------------------------------------------------

namespace {
// Scroll bar and wheel handling shared by both forms; returns the content's clip rectangle.
struct ScrollFrame {
  Rect viewport;  // what shows the content
  Rect inner;     // viewport without the bar
  ScrollState st;
};

ScrollFrame begin_scroll(Ui& ui, const ScrollArea& sa, Vec2 content_size) {
  Context ctx = ui.ctx();
  ScrollState st = ctx.data().get_persisted<ScrollState>(sa.id).value_or(ScrollState{});
  const ScrollStyle& ss = ui.spacing().scroll;
  Rect avail = ui.available_rect_before_wrap();
  float bar = ss.bar_width + ss.bar_inner_margin;
  float h = std::min({sa.max_height, std::max(avail.height(), 0.0f)});
  if (sa.auto_shrink) h = std::min(h, content_size.y);
  if (h <= 0.0f || !std::isfinite(h)) h = std::min(content_size.y, 1e6f);
  float w = std::min(sa.max_width, avail.width());
  if (sa.horizontal && sa.auto_shrink) w = std::min(w, content_size.x + bar);
  Rect viewport = ui.allocate_space({w, h});
  bool needs_bar = content_size.y > h + 0.5f;
  Rect inner = viewport;
  if (needs_bar) inner.max.x -= bar;
  // Wheel over the viewport.
  Response vr = ui.interact(viewport, sa.id.with("viewport"), Sense::hover());
  if (vr.contains_pointer) {
    st.offset.y -= ctx.input().scroll_delta.y;
    if (sa.horizontal) st.offset.x -= ctx.input().scroll_delta.x;
  }
  // Bar.
  float max_off = std::max(0.0f, content_size.y - h);
  if (needs_bar) {
    Rect track = Rect::from_min_max({viewport.max.x - ss.bar_width, viewport.min.y}, viewport.max);
    float handle_h = std::max(ss.handle_min_length, h * h / std::max(content_size.y, 1.0f));
    Response br = ui.interact(track, sa.id.with("bar"), Sense::click_and_drag());
    if (br.is_pointer_button_down_on() && br.interact_pointer_pos() &&
        ui.input().pointer.primary_pressed()) {
      // A press on the track jumps the handle's centre to the pointer.
      float t = (br.interact_pointer_pos()->y - track.min.y - handle_h / 2) /
                std::max(track.height() - handle_h, 1.0f);
      st.offset.y = std::clamp(t, 0.0f, 1.0f) * max_off;
    } else if (br.dragged()) {
      st.offset.y += br.drag_delta().y * max_off / std::max(track.height() - handle_h, 1.0f);
    }
    st.offset.y = std::clamp(st.offset.y, 0.0f, max_off);
    float hy =
        track.min.y + (track.height() - handle_h) * (max_off > 0 ? st.offset.y / max_off : 0.0f);
    const WidgetVisuals& v = widget_visuals(ui, br);
    ui.painter().rect_filled(track, Rounding::same(ss.bar_width / 2),
                             ui.visuals().extreme_bg_color);
    ui.painter().rect_filled(Rect::from_min_size({track.min.x, hy}, {ss.bar_width, handle_h}),
                             Rounding::same(ss.bar_width / 2), v.bg_fill);
  }
  st.offset.y = std::clamp(st.offset.y, 0.0f, max_off);
  st.offset.x = std::clamp(st.offset.x, 0.0f, std::max(0.0f, content_size.x - inner.width()));
  if (sa.stick_to_bottom && st.content_size.y > 0 &&
      st.offset.y >= st.content_size.y - st.viewport_size.y - 1.0f) {
    st.offset.y = max_off;
  }
  st.viewport_size = viewport.size();
  st.bar = needs_bar
               ? Rect::from_min_max({viewport.max.x - ss.bar_width, viewport.min.y}, viewport.max)
               : Rect::nothing();
  return {viewport, inner, st};
}
}  // namespace

InnerResponse<bool> ScrollArea::show(Ui& ui, FnRef<void(Ui&)> add_contents) const {
  Context ctx = ui.ctx();
  ScrollState prev = ctx.data().get_persisted<ScrollState>(id).value_or(ScrollState{});
  Vec2 content = prev.content_size;
  if (content.y <= 0.0f) content.y = max_height < 1e29f ? max_height : 100.0f;
  ScrollFrame f = begin_scroll(ui, *this, content);
  Rect max_rect = Rect::from_min_size(f.inner.min - f.st.offset, {f.inner.width(), 1e30f});
  if (horizontal) max_rect.max.x = max_rect.min.x + std::max(f.inner.width(), prev.content_size.x);
  Ui child = ui.child_ui_with_id(max_rect, Layout::top_down(Align::Min), id.with("content"));
  child.set_clip_rect(f.inner.intersect(ui.clip_rect()));
  // A request to show a rectangle made by the contents is this area's, not an outer one's.
  const Id request_id = Id::from("scroll_to_rect");
  const std::optional<Rect> outer_request = ctx.data().get_temp<Rect>(request_id);
  ctx.data().remove<Rect>(request_id);
  add_contents(child);
  if (const auto want = ctx.data().get_temp<Rect>(request_id)) {
    if (want->min.y < f.inner.min.y) {
      f.st.offset.y -= f.inner.min.y - want->min.y;
    } else if (want->max.y > f.inner.max.y) {
      f.st.offset.y += std::min(want->max.y - f.inner.max.y, want->min.y - f.inner.min.y);
    }
    f.st.offset.y = std::max(0.0f, f.st.offset.y);
    ctx.request_repaint();
  }
  ctx.data().remove<Rect>(request_id);
  if (outer_request) ctx.data().insert_temp(request_id, *outer_request);
  f.st.content_size = child.min_rect().size();
  if (f.st.content_size.y != prev.content_size.y) ctx.request_repaint();
  ctx.data().insert_persisted(id, f.st);
  return {true, ui.interact(f.viewport, id, Sense::hover())};
}

InnerResponse<bool> ScrollArea::show_rows(
    Ui& ui, float row_height, std::size_t total_rows,
    FnRef<void(Ui&, std::size_t, std::size_t)> add_rows) const {
  Context ctx = ui.ctx();
  float pitch = row_height + ui.spacing().item_spacing.y;
  float content_h =
      total_rows == 0 ? 0.0f : float(total_rows) * pitch - ui.spacing().item_spacing.y;
  ScrollFrame f = begin_scroll(ui, *this, {ui.available_width(), content_h});
  std::size_t first =
      std::min(total_rows, std::size_t(std::max(0.0f, std::floor(f.st.offset.y / pitch))));
  std::size_t last =
      std::min(total_rows, std::size_t(std::ceil((f.st.offset.y + f.viewport.height()) / pitch)));
  Rect max_rect =
      Rect::from_min_size({f.inner.min.x, f.inner.min.y - f.st.offset.y + float(first) * pitch},
                          {f.inner.width(), 1e30f});
  Ui child = ui.child_ui_with_id(max_rect, Layout::top_down(Align::Min), id.with("rows"));
  child.set_clip_rect(f.inner.intersect(ui.clip_rect()));
  add_rows(child, first, last);
  f.st.content_size = {f.inner.width(), content_h};
  ctx.data().insert_persisted(id, f.st);
  return {true, ui.interact(f.viewport, id, Sense::hover())};
}

// ---- Collapsing header ------------------------------------------------------------------------

InnerResponse<bool> collapsing_header(Ui& ui, const std::string& title, bool default_open,
                                      FnRef<void(Ui&)> add_body) {
  Context ctx = ui.ctx();
  Id id = ui.make_persistent_id(title).with("collapsing");
  bool open = ctx.data().get_persisted<bool>(id).value_or(default_open);
  const Spacing& sp = ui.spacing();
  auto g = ctx.layout(title, ui.text_style_font(TextStyle::Button), ui.visuals().text_color());
  Vec2 size{std::max(ui.available_width(), g->size().x + sp.icon_width + sp.icon_spacing),
            std::max(g->size().y, sp.interact_size.y)};
  Response r = ui.interact(ui.allocate_space(size), id, Sense::click_());
  if (r.clicked()) {
    open = !open;
    ctx.data().insert_persisted(id, open);
  }
  const WidgetVisuals& v = widget_visuals(ui, r);
  if (r.hovered()) ui.painter().rect_filled(r.rect, v.rounding, v.weak_bg_fill);
  paint_toggle(ui.painter(),
               Rect::from_min_size({r.rect.min.x, r.rect.center().y - sp.icon_width / 2},
                                   Vec2::splat(sp.icon_width)),
               open, v.fg_stroke.color);
  ui.painter().galley(
      {r.rect.min.x + sp.icon_width + sp.icon_spacing, r.rect.center().y - g->size().y / 2}, g,
      v.fg_stroke.color);
  if (open) ui.indent(title, add_body);
  return {open, r};
}

// ---- Drag and drop ----------------------------------------------------------------------------

namespace {
struct DndSourceState {
  Vec2 size;
  Vec2 grab_offset;
};
}  // namespace

Response Ui::dnd_source_impl(Id id, FnRef<void(Ui&)> add_contents) {
  if (ctx_.is_being_dragged(id)) {
    DndSourceState st = ctx_.data().get_temp<DndSourceState>(id).value_or(DndSourceState{});
    // Keep the place in the layout; the contents follow the pointer above everything.
    Response r = interact(allocate_space(st.size), id, Sense::drag_());
    Vec2 pos = ctx_.input().pointer.pos.value_or(r.rect.min) - st.grab_offset;
    Area(id.with("dnd"))
        .with_order(Order::Tooltip)
        .with_fixed_pos(pos)
        .with_interactable(false)
        .show(ctx_, add_contents);
    ctx_.set_cursor_icon(CursorIcon::Grabbing);
    return r;
  }
  InnerResponse<bool> inner = scope(add_contents);
  Response r = interact(inner.response.rect, id, Sense::drag_());
  if (r.hovered()) ctx_.set_cursor_icon(CursorIcon::Grab);
  if (r.drag_started()) {
    ctx_.set_dragged_id(id);
    Vec2 origin = ctx_.input().pointer.press_origin.value_or(r.rect.min);
    ctx_.data().insert_temp(id, DndSourceState{r.rect.size(), origin - r.rect.min});
  }
  return r;
}

Response Ui::dnd_zone_impl(bool can_accept, FnRef<void(Ui&)> add_contents) {
  Id zone_id = make_auto_id();
  Frame f = Frame::group(style());
  // Highlight while a payload of the right type hovers the zone (known from last frame's rect).
  Rect last = ctx_.data().get_temp<Rect>(zone_id).value_or(Rect::nothing());
  bool over = can_accept && ctx_.input().pointer.pos && last.contains(*ctx_.input().pointer.pos);
  if (over) f.stroke = visuals().widgets.active.bg_stroke;
  InnerResponse<bool> inner = f.show(*this, add_contents);
  ctx_.data().insert_temp(zone_id, inner.response.rect);
  return interact(inner.response.rect, zone_id, Sense::hover());
}

}  // namespace corvanthel_uikit
