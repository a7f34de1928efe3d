// A region of the screen where widgets are placed one after another by a layout. Widgets and
// panels are functions that take a `Ui&` first.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include "corvanthel_uikit/context.hpp"
#include "corvanthel_uikit/fn_ref.hpp"
#include "corvanthel_uikit/layout.hpp"
#include "corvanthel_uikit/painter.hpp"
#include "corvanthel_uikit/response.hpp"

namespace corvanthel_uikit {

// The space a region has been given and what it has used.
struct Region {
  Rect min_rect;  // what the children used so far
  Rect max_rect;  // the space offered
  // The next item's frame starts at the cursor: for left-to-right its left and top edges are
  // used, for right-to-left its right and top edges, for top-down its left and top edges, for
  // bottom-up its left and bottom edges. Its other extent is the current row (for wrapping).
  Rect cursor;
};

template <class T>
struct InnerResponse {
  T inner;
  Response response;
};

class Ui {
 public:
  // A root region over `max_rect`; use it for panels and areas. A region lives within a frame
  // of its context: its handle to the context (and its painter's, and those copied from
  // `ctx()`) keeps no reference, so that the regions a frame makes and drops count none.
  Ui(Context ctx, LayerId layer, Id id, Rect max_rect, Rect clip_rect);

  [[nodiscard]] const Context& ctx() const { return ctx_; }
  [[nodiscard]] Id id() const { return id_; }
  [[nodiscard]] LayerId layer_id() const { return painter_.layer_id(); }
  [[nodiscard]] const Painter& painter() const { return painter_; }
  [[nodiscard]] Painter painter_at(Rect r) const {
    return painter_.with_clip_rect(r.intersect(clip_rect()));
  }
  [[nodiscard]] const InputState& input() const { return ctx_.input(); }
  [[nodiscard]] const Style& style() const { return *style_; }
  [[nodiscard]] Style& style_mut();
  [[nodiscard]] const Visuals& visuals() const { return style_->visuals; }
  [[nodiscard]] Spacing& spacing_mut() { return style_mut().spacing; }
  [[nodiscard]] const Spacing& spacing() const { return style_->spacing; }
  [[nodiscard]] const Layout& layout() const { return layout_; }
  [[nodiscard]] bool is_enabled() const { return enabled_; }
  void set_enabled(bool enabled) { enabled_ = enabled_ && enabled; }
  [[nodiscard]] Rect clip_rect() const { return painter_.clip_rect(); }
  void set_clip_rect(Rect r) { painter_.set_clip_rect(r); }
  [[nodiscard]] bool is_rect_visible(Rect r) const { return clip_rect().intersects(r); }

  // Geometry of the region.
  [[nodiscard]] Rect max_rect() const { return region_.max_rect; }
  [[nodiscard]] Rect min_rect() const { return region_.min_rect; }
  [[nodiscard]] Rect cursor() const { return region_.cursor; }
  // What is left for the next item, from the cursor to the far edges.
  [[nodiscard]] Rect available_rect_before_wrap() const;
  [[nodiscard]] Vec2 available_size() const { return available_rect_before_wrap().size(); }
  [[nodiscard]] float available_width() const { return available_size().x; }
  [[nodiscard]] float available_height() const { return available_size().y; }
  void set_min_width(float w);
  void set_min_height(float h);
  void set_max_width(float w);
  void set_width(float w) {
    set_min_width(w);
    set_max_width(w);
  }
  void set_min_size(Vec2 s) {
    set_min_width(s.x);
    set_min_height(s.y);
  }
  // Moves the cursor on by `amount` in the main direction.
  void add_space(float amount);
  // Ends the current row of a wrapping or horizontal layout.
  void end_row();

  // Ids.
  // The id of the next widget without an explicit id (counted in order of placement).
  [[nodiscard]] Id next_auto_id() const { return id_.with(auto_id_counter_); }
  Id make_auto_id() { return id_.with(auto_id_counter_++); }
  [[nodiscard]] Id make_persistent_id(std::string_view name) const { return id_.with(name); }
  [[nodiscard]] Id make_persistent_id(std::uint64_t n) const { return id_.with(n); }
  template <class F>
  auto push_id(std::string_view salt, F&& add_contents) {
    return scope_with(id_.with(salt), layout_, std::forward<F>(add_contents));
  }
  template <class F>
  auto push_id(std::uint64_t salt, F&& add_contents) {
    return scope_with(id_.with(salt), layout_, std::forward<F>(add_contents));
  }

  // Allocation: the layout places an item of `desired` size; the returned rect is the item.
  Rect allocate_space(Vec2 desired);
  Response allocate_response(Vec2 desired, Sense sense);
  std::pair<Rect, Response> allocate_exact_size(Vec2 size, Sense sense);
  Response allocate_rect(Rect rect, Sense sense);
  std::pair<Response, Painter> allocate_painter(Vec2 desired, Sense sense);
  // Marks `rect` as used by this region (grows min_rect) without moving the cursor.
  void expand_to_include_rect(Rect rect);
  void advance_cursor_after_rect(Rect rect);
  // The interaction of a rectangle with an explicit id.
  Response interact(Rect rect, Id id, Sense sense) const;

  // Child regions.
  // A child region over `max_rect` with `layout`; the parent does not allocate its space.
  [[nodiscard]] Ui child_ui(Rect max_rect, Layout layout);
  [[nodiscard]] Ui child_ui_with_id(Rect max_rect, Layout layout, Id id);
  template <class F>
  auto scope(F&& add_contents) {
    return scope_with(make_auto_id(), layout_, std::forward<F>(add_contents));
  }
  template <class F>
  auto with_layout(Layout layout, F&& add_contents) {
    return scope_with(make_auto_id(), layout, std::forward<F>(add_contents));
  }
  template <class F>
  auto horizontal(F&& add_contents) {
    return horizontal_with(Layout::left_to_right(Align::Center), std::forward<F>(add_contents));
  }
  template <class F>
  auto horizontal_wrapped(F&& add_contents) {
    return horizontal_with(Layout::left_to_right(Align::Center).with_main_wrap(true),
                           std::forward<F>(add_contents));
  }
  template <class F>
  auto vertical(F&& add_contents) {
    return scope_with(make_auto_id(), Layout::top_down(Align::Min), std::forward<F>(add_contents));
  }
  template <class F>
  auto indent(std::string_view salt, F&& add_contents) {
    Rect r = available_rect_before_wrap();
    r.min.x += spacing().indent;
    return child_scope(r, layout_, id_.with(salt), std::forward<F>(add_contents));
  }
  // Runs `add_contents` disabled when `enabled` is false.
  template <class F>
  auto add_enabled_ui(bool enabled, F&& add_contents) {
    return scope([&](Ui& ui) {
      ui.set_enabled(enabled);
      return add_contents(ui);
    });
  }

  // Stock widgets (see widgets.hpp for the configurable forms).
  template <class W>
  Response add(W&& widget) {
    return std::forward<W>(widget).ui(*this);
  }
  Response label(const std::string& text);
  Response heading(const std::string& text);
  Response monospace(const std::string& text);
  Response small(const std::string& text);
  Response button(const std::string& text);
  Response small_button(const std::string& text);
  Response checkbox(bool& checked, const std::string& text);
  Response radio_value(int& current, int value, const std::string& text);
  Response selectable_label(bool selected, const std::string& text);
  Response hyperlink(const std::string& url);
  Response separator();
  Response text_edit_singleline(std::string& text);
  Response text_edit_multiline(std::string& text);
  Response image(TextureId texture, Vec2 size);
  // Drag and drop: draws `add_contents` as a drag source carrying `payload`.
  template <class T, class F>
  Response dnd_drag_source(Id id, T payload, F&& add_contents) {
    Response r = dnd_source_impl(id, [&](Ui& ui) { add_contents(ui); });
    if (ctx_.is_being_dragged(id)) ctx_.set_dragged_payload(std::move(payload));
    return r;
  }
  // A drop zone framed around `add_contents`; the payload when one of type T was released
  // over it this frame.
  template <class T, class F>
  std::pair<Response, std::optional<T>> dnd_drop_zone(F&& add_contents) {
    bool can_accept = ctx_.dragged_payload<T>().has_value();
    Response r = dnd_zone_impl(can_accept, [&](Ui& ui) { add_contents(ui); });
    std::optional<T> dropped;
    if (can_accept && r.contains_pointer && ctx_.input().pointer.any_released()) {
      dropped = ctx_.dragged_payload<T>();
      ctx_.clear_dragged_payload();
    }
    return {r, dropped};
  }

  // Fonts and text.
  [[nodiscard]] const FontId& text_style_font(TextStyle style) const { return style_->font(style); }
  [[nodiscard]] float text_row_height(TextStyle style) const;

  // Closes the pop-up or menu that contains this region.
  void close_menu();
  // Asks the container this region is drawn in (a modal layer, `set_close_scope`) to close; it
  // learns of it after its contents ran in this frame. Outside such a container nothing happens.
  void request_close();
  [[nodiscard]] Id close_scope() const { return close_scope_; }
  void set_close_scope(Id id) { close_scope_ = id; }
  // The menu container (a menu's pop-up or a submenu) this region is drawn in; null outside
  // menus.
  [[nodiscard]] Id menu_container() const { return menu_container_; }
  void set_menu_container(Id id) { menu_container_ = id; }
  // Asks the scroll area around this region to scroll the least that shows `rect` (in the next
  // frame); outside a scroll area nothing happens.
  void scroll_to_rect(Rect rect) const;

  // Internals used by containers and widgets.
  [[nodiscard]] Region& region() { return region_; }
  [[nodiscard]] const std::shared_ptr<Style>& style_ptr() const { return style_; }
  void set_style_ptr(std::shared_ptr<Style> s) { style_ = std::move(s); }
  // Where an item of `size` goes (not yet allocated).
  [[nodiscard]] Rect next_frame(Vec2 size) const;
  [[nodiscard]] Rect cursor_for(Vec2 size) const;
  // Allocates the space a child used (its min_rect).
  Response allocate_child(const Ui& child, Sense sense = Sense::hover());
  Painter& painter_mut() { return painter_; }
  void set_layer(LayerId layer);

 private:
  template <class F>
  auto scope_with(Id id, Layout layout, F&& add_contents) {
    return child_scope(available_rect_before_wrap(), layout, id, std::forward<F>(add_contents));
  }
  template <class F>
  auto horizontal_with(Layout layout, F&& add_contents) {
    // A horizontal child starts one row high, so that its items centre on the row.
    float h = std::max(spacing().interact_size.y, 0.0f);
    return child_scope(available_rect_before_wrap(), layout, make_auto_id(),
                       std::forward<F>(add_contents), h);
  }
  template <class F>
  auto child_scope(Rect max_rect, Layout layout, Id id, F&& add_contents, float min_row = 0.0f) {
    Ui child = child_ui_with_id(max_rect, layout, id);
    if (min_row > 0.0f) child.set_row_height(min_row);
    using R = decltype(add_contents(child));
    if constexpr (std::is_void_v<R>) {
      add_contents(child);
      return InnerResponse<bool>{true, allocate_child(child)};
    } else {
      R inner = add_contents(child);
      return InnerResponse<R>{std::move(inner), allocate_child(child)};
    }
  }
  void set_row_height(float h);
  Response dnd_source_impl(Id id, FnRef<void(Ui&)> add_contents);
  Response dnd_zone_impl(bool can_accept, FnRef<void(Ui&)> add_contents);

  Context ctx_;
  Id id_;
  Painter painter_;
  std::shared_ptr<Style> style_;
  bool style_owned_ = false;
  Layout layout_;
  Region region_;
  std::uint64_t auto_id_counter_ = 0;
  bool enabled_ = true;
  Id menu_container_;
  Id close_scope_;
};

}  // namespace corvanthel_uikit
