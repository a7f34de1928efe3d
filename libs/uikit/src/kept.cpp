// Kept regions: the output of a region recorded as it is built, and drawn again from the record.
#include "corvanthel_uikit/kept.hpp"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include "context_impl.hpp"
#include "corvanthel_uikit/ui.hpp"

namespace corvanthel_uikit {
namespace {

// What one build of a region gave, and what it was built under.
struct KeptRegion {
  std::any key;
  std::uint64_t frame = 0;  // the frame it was last drawn in
  LayerId layer;
  Rect max_rect, clip;
  Layout layout;
  Style style;
  bool enabled = true;
  const Fonts* fonts = nullptr;
  float pixels_per_point = 0.0f;
  Rect sensitive;  // where the pointer could reach it
  Rect min_rect;   // the space its contents used
  // The shapes it painted, which its layer's list holds as one shape standing for them all
  // (none when it painted nothing).
  std::shared_ptr<const std::vector<ClippedShape>> shapes;
  std::vector<WidgetRect> widgets;
  // Its first and last widgets that take the keyboard focus, the tab stops placing it made.
  bool focusable = false;
  Id focus_first, focus_last;
  std::vector<std::pair<LayerId, Rect>> layer_rects;
  std::vector<AccessNode> access;
  bool beyond_ascii = false;
  // Whether its build asked about the open pop-up, and what it was then: such a region is drawn
  // again only under the same pop-up.
  bool reads_popup = false;
  Id popup;
  bool popup_at_start = false;
  // Built with the pointer resting over it: where it rested, the layer and the widget under it
  // and the modifiers held then, which a replay must meet again.
  bool resting = false;
  Vec2 rest_pos;
  std::optional<LayerId> rest_layer;
  Id rest_hit;
  Modifiers rest_modifiers;
  // The pointer's look its build set last (a hovered button's under a resting pointer), set
  // again when it is replayed.
  std::optional<CursorIcon> cursor;
};

// Stands in the output for the pointer's look while a region is built, so that the region's
// own setting of it, even to the look it had, can be told.
constexpr auto kCursorUnset = static_cast<CursorIcon>(0xff);

// Appends `from` to `to` with one block copy: a region's widgets and layer rectangles are plain
// records, which the vector's own range insert would copy one by one.
template <class T>
void append_records(std::vector<T>& to, const std::vector<T>& from) {
  static_assert(std::is_trivially_copyable_v<T>);
  if (from.empty()) return;
  const std::size_t n = to.size();
  to.resize(n + from.size());
  std::memcpy(static_cast<void*>(to.data() + n), from.data(), from.size() * sizeof(T));
}

// Whether `a` and `b` are alike: the same bytes first, which build the same output, then the
// same values. A region's style is compared at every replay, and its plain parts are most of it.
template <class T>
bool same_plain(const T& a, const T& b) {
  static_assert(std::is_trivially_copyable_v<T>);
  return std::memcmp(static_cast<const void*>(&a), static_cast<const void*>(&b), sizeof(T)) == 0 ||
         a == b;
}
bool same_style(const Style& a, const Style& b) {
  // Bound member by member, so that a member added to the style must be compared here too.
  const auto& [fonts_a, override_a, spacing_a, interaction_a, visuals_a] = a;
  const auto& [fonts_b, override_b, spacing_b, interaction_b, visuals_b] = b;
  return same_plain(visuals_a, visuals_b) && same_plain(spacing_a, spacing_b) &&
         same_plain(interaction_a, interaction_b) && override_a == override_b && fonts_a == fonts_b;
}

// Whether the pointer can reach a region on `layer` that covers `sensitive` with `widgets`: it is
// over the region, and the layer under it is the region's or one of its widgets'. Widgets answer
// the pointer only on the layer it is over (worked out once, at the frame's start), so a region
// under a pop-up or a window that covers the pointer shows no hover and takes no click.
bool pointer_reaches(const Context::Impl& s, LayerId layer, Rect sensitive,
                     std::span<const WidgetRect> widgets) {
  const std::optional<Vec2>& pos = s.input.pointer.pos;
  if (!pos || !sensitive.contains(*pos)) return false;
  if (!s.top_layer || *s.top_layer == layer) return true;
  return std::ranges::any_of(widgets, [&](const WidgetRect& w) { return w.layer == *s.top_layer; });
}

// No input of this frame but the pointer's can reach a region of `widgets`.
bool quiet(const Context::Impl& s, std::span<const WidgetRect> widgets) {
  const InputState& in = s.input;
  if (!s.active_id.is_null() || s.payload) return false;
  if (s.focus_move != Context::Impl::FocusMove::None) return false;
  for (const Event& e : in.events)
    if (!std::holds_alternative<event::PointerMoved>(e) &&
        !std::holds_alternative<event::PointerButtonEvent>(e) &&
        !std::holds_alternative<event::PointerGone>(e) &&
        !std::holds_alternative<event::Scroll>(e) && !std::holds_alternative<event::Zoom>(e))
      return false;
  if (const auto focus = s.memory.focused())
    for (const WidgetRect& w : widgets)
      if (w.id == *focus) return false;
  return true;
}

// No input of this frame can reach a region on `layer` that covers `sensitive` with `widgets`.
bool unreachable(const Context::Impl& s, LayerId layer, Rect sensitive,
                 std::span<const WidgetRect> widgets) {
  return !pointer_reaches(s, layer, sensitive, widgets) && quiet(s, widgets);
}

// The pointer rests in this frame: it is in the window, did not move, and no button is held,
// pressed or released and no wheel turned or pinch made.
bool pointer_resting(const Context::Impl& s) {
  const InputState& in = s.input;
  const PointerState& p = in.pointer;
  if (!p.pos || p.delta != Vec2{} || p.any_down() || p.any_pressed() || p.any_released())
    return false;
  if (in.scroll_delta != Vec2{} || in.zoom_delta != 1.0f) return false;
  return std::ranges::none_of(in.events, [](const Event& e) {
    return std::holds_alternative<event::PointerButtonEvent>(e) ||
           std::holds_alternative<event::Scroll>(e) || std::holds_alternative<event::Zoom>(e);
  });
}

// The pointer rests where it rested when `k` was built, over the same layer and widget, with the
// same modifiers, and no other input reaches it. (A region built under the resting pointer shows
// its hover: it is not drawn again once the pointer left it.)
bool rests_as_built(const Context::Impl& s, const KeptRegion& k) {
  return k.resting && pointer_resting(s) && *s.input.pointer.pos == k.rest_pos &&
         s.top_layer == k.rest_layer && s.hit_id == k.rest_hit &&
         s.input.modifiers == k.rest_modifiers && quiet(s, k.widgets);
}

// The context's state that a kept region must leave as it found it, besides its own layer's
// shapes, its widgets, its layer rectangles and its descriptions.
struct Outside {
  std::vector<std::pair<LayerId, std::size_t>> lists;
  std::size_t area_order = 0, modals = 0, close_requests = 0, viewport_cmds = 0;
  CursorIcon cursor = CursorIcon::Default;
  bool copied = false, url = false, ime = false;
  std::optional<double> repaint_after;
  Rect available;
  Id focus, popup, active, text_edit;
  bool focus_requested = false;
  std::optional<Rect> scroll_request;
  const void* payload = nullptr;

  static Outside of(Context::Impl& s, LayerId own) {
    Outside o;
    for (const auto& [layer, list] : s.graphics)
      if (layer != own) o.lists.emplace_back(layer, list.size());
    o.area_order = s.area_order.size();
    o.modals = s.modals_this.size();
    o.close_requests = s.close_requests.size();
    o.viewport_cmds = s.viewport_cmds.size();
    o.cursor = s.platform_output.cursor_icon;
    o.copied = s.platform_output.copied_text.has_value();
    o.url = s.platform_output.open_url.has_value();
    o.ime = s.platform_output.ime.has_value();
    {
      std::lock_guard lock(s.repaint_mutex);
      o.repaint_after = s.repaint_after;
    }
    o.available = s.available;
    o.focus = s.memory.focus_id;
    o.focus_requested = s.memory.focus_requested;
    o.popup = s.memory.popup();
    o.text_edit = s.memory.text_edit;
    o.active = s.active_id;
    o.scroll_request = s.memory.data.get_temp<Rect>(Id::from("scroll_to_rect"));
    o.payload = s.payload.get();
    return o;
  }
  bool operator==(const Outside&) const = default;
};

}  // namespace

namespace kept_detail {

bool scope(Ui& ui, Id id, FnRef<bool(const std::any&)> same_key, FnRef<void(std::any&)> store_key,
           FnRef<void(Ui&)> add_contents, KeptPointer pointer) {
  Context ctx = ui.ctx();
  Context::Impl& s = ctx.impl();
  Ui child = ui.child_ui_with_id(ui.available_rect_before_wrap(), ui.layout(), id);
  auto& slot = s.memory.data.get_temp_mut_or_default<std::shared_ptr<KeptRegion>>(id);
  const LayerId layer = child.layer_id();
  const Rect clip = child.clip_rect();
  const float ppp = s.input.pixels_per_point;
  if (const KeptRegion* k = slot.get();
      k != nullptr && k->frame + 1 == s.frame_nr && k->layer == layer &&
      k->max_rect == child.max_rect() && k->clip == clip && k->layout == child.layout() &&
      k->enabled == child.is_enabled() && k->fonts == s.fonts.get() && k->pixels_per_point == ppp &&
      same_style(k->style, child.style()) && same_key(k->key) &&
      (k->resting ? rests_as_built(s, *k) : unreachable(s, layer, k->sensitive, k->widgets)) &&
      (!k->reads_popup ||
       (k->popup == s.memory.popup() && k->popup_at_start == s.popup_at_start))) {
    // Its shapes by reference: one shape for them all, whatever they are, without a copy.
    if (k->shapes) s.graphics[layer].emplace_back(clip, Shape{shape::KeptShapes{k->shapes}});
    append_records(s.widgets_this, k->widgets);
    // Tab stops as placing the widgets made them (no Tab move is pending).
    if (k->focusable) {
      if (s.focus_first.is_null()) s.focus_first = k->focus_first;
      s.focus_last = k->focus_last;
    }
    for (const auto& [l, r] : k->layer_rects) ctx.register_layer_rect(l, r);
    auto& nodes = s.platform_output.access_nodes;
    nodes.insert(nodes.end(), k->access.begin(), k->access.end());
    if (k->beyond_ascii) s.texts_beyond_ascii = true;
    if (k->cursor) s.platform_output.cursor_icon = *k->cursor;
    child.region().min_rect = k->min_rect;
    slot->frame = s.frame_nr;
    (void)ui.allocate_child(child);
    return true;
  }

  // Built, and kept when nothing but what a region may do happened.
  const Outside before = Outside::of(s, layer);
  const bool quiet_before = unreachable(s, layer, Rect::nothing(), {});
  const std::size_t shapes0 = s.graphics[layer].size();
  const std::size_t widgets0 = s.widgets_this.size();
  const std::size_t layer_rects0 = s.layer_rects_this.size();
  const std::size_t access0 = s.platform_output.access_nodes.size();
  const std::uint64_t epoch = s.graphics_epoch;
  const bool ascii_before = !s.texts_beyond_ascii;
  auto record = std::make_shared<KeptRegion>();
  record->max_rect = child.max_rect();
  record->layout = child.layout();
  record->enabled = child.is_enabled();
  record->style = child.style();
  record->popup = s.memory.popup();
  record->popup_at_start = s.popup_at_start;
  const std::uint64_t popup_reads = s.memory.popup_reads();
  // A region that may be kept under a resting pointer shows its hover, and the pointer's look
  // its hovered widgets set is kept with it.
  const bool resting = pointer == KeptPointer::Resting;
  if (resting) s.platform_output.cursor_icon = kCursorUnset;
  add_contents(child);
  record->reads_popup = s.memory.popup_reads() != popup_reads;
  if (resting) {
    if (s.platform_output.cursor_icon == kCursorUnset) {
      s.platform_output.cursor_icon = before.cursor;
    } else {
      record->cursor = s.platform_output.cursor_icon;
    }
  }
  Outside after = Outside::of(s, layer);
  if (resting) after.cursor = before.cursor;
  slot.reset();
  if (!quiet_before || s.graphics_epoch != epoch || !(after == before)) {
    (void)ui.allocate_child(child);
    return false;
  }
  KeptRegion& k = *record;
  k.frame = s.frame_nr;
  k.layer = layer;
  k.clip = clip;
  k.fonts = s.fonts.get();
  k.pixels_per_point = ppp;
  k.min_rect = child.min_rect();
  k.widgets.assign(s.widgets_this.begin() + std::ptrdiff_t(widgets0), s.widgets_this.end());
  for (const WidgetRect& w : k.widgets)
    if (w.sense.focusable) {
      if (k.focus_first.is_null()) k.focus_first = w.id;
      k.focus_last = w.id;
      k.focusable = true;
    }
  k.layer_rects.assign(s.layer_rects_this.begin() + std::ptrdiff_t(layer_rects0),
                       s.layer_rects_this.end());
  const auto& nodes = s.platform_output.access_nodes;
  k.access.assign(nodes.begin() + std::ptrdiff_t(access0), nodes.end());
  k.beyond_ascii = !ascii_before || s.texts_beyond_ascii;
  k.sensitive = record->max_rect.intersect(clip);
  for (const WidgetRect& w : k.widgets) k.sensitive = k.sensitive.union_with(w.rect);
  // Built with the pointer reaching it, it may show the pointer's hover: not kept, unless it may
  // be kept under a resting pointer and the pointer rested.
  const bool away = unreachable(s, layer, k.sensitive, k.widgets);
  if (!away && pointer == KeptPointer::Resting && pointer_resting(s) && quiet(s, k.widgets)) {
    k.resting = true;
    k.rest_pos = *s.input.pointer.pos;
    k.rest_layer = s.top_layer;
    k.rest_hit = s.hit_id;
    k.rest_modifiers = s.input.modifiers;
  }
  if (away || k.resting) {
    // The shapes move into the record, and the layer's list holds the one shape standing for
    // them, as it will when the region is drawn again from the record.
    std::vector<ClippedShape>& list = s.graphics[layer];
    const auto first = list.begin() + std::ptrdiff_t(shapes0);
    if (first != list.end()) {
      k.shapes = std::make_shared<const std::vector<ClippedShape>>(
          std::make_move_iterator(first), std::make_move_iterator(list.end()));
      list.erase(first, list.end());
      list.emplace_back(clip, Shape{shape::KeptShapes{k.shapes}});
    }
    store_key(k.key);
    slot = std::move(record);
  }
  (void)ui.allocate_child(child);
  return false;
}

}  // namespace kept_detail
}  // namespace corvanthel_uikit
