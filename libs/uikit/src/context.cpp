// The frame cycle, interaction state, layers and plug-ins of the context.
#include "corvanthel_uikit/context.hpp"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <tuple>
#include <utility>

#include "context_impl.hpp"
#include "corvanthel_base/overloaded.hpp"
#include "corvanthel_base/panic.hpp"
#include "corvanthel_uikit/painter.hpp"
#include "corvanthel_uikit/tessellator.hpp"

namespace corvanthel_uikit {

namespace {
// Movement (points) after which a press counts as a drag instead of a click.
constexpr float kMaxClickDistance = 6.0f;
// Seconds between two clicks that make a double click.
constexpr double kMaxDoubleClickDelay = 0.3;
}  // namespace

IdTypeMap::IdTypeMap(const IdTypeMap& other) { *this = other; }

IdTypeMap& IdTypeMap::operator=(const IdTypeMap& other) {
  if (this == &other) return *this;
  slots_.clear();
  size_ = 0;
  rehash(other.slots_.size());
  for (const auto& n : other.slots_)
    if (n) place(std::make_unique<Node>(*n));
  return *this;
}

void IdTypeMap::place(std::unique_ptr<Node> node) {
  const std::size_t mask = slots_.size() - 1;
  std::size_t i = hash(node->key) & mask;
  while (slots_[i]) i = (i + 1) & mask;
  slots_[i] = std::move(node);
  ++size_;
}

void IdTypeMap::rehash(std::size_t slots) {
  std::vector<std::unique_ptr<Node>> old(slots);
  old.swap(slots_);
  size_ = 0;
  for (auto& n : old)
    if (n) place(std::move(n));
}

IdTypeMap::Entry& IdTypeMap::entry(const Key& k) {
  if (Node* n = lookup(k)) return n->entry;
  // At most three quarters full, so that probes stay short.
  if ((size_ + 1) * 4 > slots_.size() * 3) rehash(std::max<std::size_t>(16, slots_.size() * 2));
  auto node = std::make_unique<Node>(Node{k, {}});
  Node& added = *node;
  place(std::move(node));
  return added.entry;
}

void IdTypeMap::erase(const Key& k) {
  if (slots_.empty()) return;
  const std::size_t mask = slots_.size() - 1;
  std::size_t i = hash(k) & mask;
  while (slots_[i] && !(slots_[i]->key == k)) i = (i + 1) & mask;
  if (!slots_[i]) return;
  slots_[i].reset();
  --size_;
  // Later nodes of the probe run move back into the hole unless their home lies after it, so
  // that every node stays reachable from its home without passing a free slot.
  for (std::size_t j = (i + 1) & mask; slots_[j]; j = (j + 1) & mask) {
    const std::size_t home = hash(slots_[j]->key) & mask;
    const bool stays = i <= j ? (i < home && home <= j) : (i < home || home <= j);
    if (stays) continue;
    slots_[i] = std::move(slots_[j]);
    i = j;
  }
}

void IdTypeMap::clear_temp() {
  for (auto& n : slots_)
    if (n && !n->entry.persisted) n.reset();
  rehash(slots_.size());
}

bool InputState::key_pressed(Key key) const {
  for (const Event& e : events) {
    if (auto* k = std::get_if<event::KeyEvent>(&e); k && k->key == key && k->pressed) return true;
  }
  return false;
}

bool InputState::consume_key(Modifiers mods, Key key) {
  for (auto it = events.begin(); it != events.end(); ++it) {
    auto* k = std::get_if<event::KeyEvent>(&*it);
    if (k && k->key == key && k->pressed && k->modifiers == mods) {
      events.erase(it);
      return true;
    }
  }
  return false;
}

bool Modifiers::matches_pattern(const Modifiers& pattern) const {
  if (pattern.alt && !alt) return false;
  if (pattern.shift && !shift) return false;
  return ctrl == pattern.ctrl && command == pattern.command;
}

bool InputState::consume_key_pattern(Modifiers pattern, Key key) {
  for (auto it = events.begin(); it != events.end(); ++it) {
    auto* k = std::get_if<event::KeyEvent>(&*it);
    if (k && k->key == key && k->pressed && k->modifiers.matches_pattern(pattern)) {
      events.erase(it);
      return true;
    }
  }
  return false;
}

Context::Context() : impl_(std::make_shared<Impl>()) {
  impl_->font_defs = FontDefinitions::default_();
}

void Context::Impl::make_fonts() {
  fonts = std::make_shared<Fonts>(font_defs, input.pixels_per_point);
  fonts_ppp = input.pixels_per_point;
  fonts_dirty = false;
}

FullOutput Context::run(RawInput input, const std::function<void(Context&)>& ui) {
  begin_frame(std::move(input));
  ui(*this);
  return end_frame();
}

void digest_input(InputState& in, RawInput raw) {
  if (raw.screen_rect) in.screen_rect = *raw.screen_rect;
  if (raw.pixels_per_point && *raw.pixels_per_point > 0.0f)
    in.pixels_per_point = *raw.pixels_per_point;
  double t = raw.time ? *raw.time : in.time + in.stable_dt;
  if (raw.time && t > in.time) in.stable_dt = std::min(float(t - in.time), 0.1f);
  in.previous_time = in.time;
  in.time = t;
  in.modifiers = raw.modifiers;
  PointerState& p = in.pointer;
  p.delta = {};
  p.pressed = {};
  p.released = {};
  in.scroll_delta = {};
  in.zoom_delta = 1.0f;
  for (const Event& e : raw.events) {
    std::visit(corvanthel_base::overloaded{[&](const event::PointerMoved& m) {
                                             if (p.pos) p.delta += m.pos - *p.pos;
                                             p.pos = m.pos;
                                           },
                                           [&](const event::PointerButtonEvent& b) {
                                             int i = int(b.button);
                                             p.pos = b.pos;
                                             if (b.pressed) {
                                               p.down[i] = true;
                                               p.pressed[i] = true;
                                               p.press_origin = b.pos;
                                               p.press_time = t;
                                               p.moved_since_press = false;
                                             } else {
                                               p.down[i] = false;
                                               p.released[i] = true;
                                             }
                                           },
                                           [&](const event::PointerGone&) { p.pos.reset(); },
                                           [&](const event::Scroll& s) {
                                             in.scroll_delta += s.unit == ScrollUnit::Line
                                                                    ? s.delta * kPointsPerScrollLine
                                                                    : s.delta;
                                           },
                                           [&](const event::Zoom& z) { in.zoom_delta *= z.factor; },
                                           [&](const event::KeyEvent& k) {
                                             if (k.pressed)
                                               in.keys_down.insert(k.key);
                                             else
                                               in.keys_down.erase(k.key);
                                           },
                                           [&](const auto&) {}},
               e);
    if (p.press_origin && p.pos && (*p.pos - *p.press_origin).length() > kMaxClickDistance) {
      p.moved_since_press = true;
    }
  }
  if (!raw.focused) in.keys_down.clear();
  in.events = raw.events;
  in.raw = std::move(raw);
}

namespace {

// The frame's events follow those held from the frame before, in the order they came. A frame
// reads one click: a press behind a release is cut off with what follows it, into `held` (the
// pointer's state of a frame is its last press's, so the click before would be lost). So is a
// Tab press behind a primary press or release: a frame moves the focus along its Tab from the
// focus it began with, so a Tab typed after a click that focuses a field would move from the old
// focus and leave the field keeping it.
void hold_after_click(std::vector<Event>& held, std::vector<Event>& events) {
  if (!held.empty()) {
    held.insert(held.end(), std::make_move_iterator(events.begin()),
                std::make_move_iterator(events.end()));
    events = std::exchange(held, {});
  }
  bool clicked = false, released = false;
  // The first move after the latest release: the second click's frame starts there, so that the
  // first click is read where it was made.
  constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::size_t moved = kNone;
  for (std::size_t i = 0; i < events.size(); ++i) {
    const auto* b = std::get_if<event::PointerButtonEvent>(&events[i]);
    const auto* k = std::get_if<event::KeyEvent>(&events[i]);
    std::size_t cut = kNone;
    if (b != nullptr && b->pressed && released) cut = moved != kNone ? moved : i;
    if (k != nullptr && k->pressed && k->key == Key::Tab && clicked) cut = i;
    if (cut != kNone) {
      const auto from = events.begin() + static_cast<std::ptrdiff_t>(cut);
      held.assign(std::make_move_iterator(from), std::make_move_iterator(events.end()));
      events.erase(from, events.end());
      return;
    }
    if (b != nullptr) {
      clicked = clicked || b->button == PointerButton::Primary;
      released = released || !b->pressed;
      if (!b->pressed) moved = kNone;
    } else if (released && moved == kNone &&
               (std::holds_alternative<event::PointerMoved>(events[i]) ||
                std::holds_alternative<event::PointerGone>(events[i]))) {
      moved = i;
    }
  }
}

}  // namespace

void Context::begin_frame(RawInput raw) {
  Impl& s = *impl_;
  if (s.in_frame) corvanthel_base::panic("begin_frame called twice without end_frame");
  for (PluginSlot& slot : s.plugins) {
    std::lock_guard lock(*slot.mutex);
    slot.plugin->input_hook(*this, raw);
  }
  hold_after_click(s.held_events, raw.events);
  s.native_viewports = raw.native_viewports;
  s.viewport_inputs = std::move(raw.viewports);
  s.viewport_outputs.clear();
  s.viewport_stack.clear();
  s.viewport_close = false;
  digest_input(s.input, std::move(raw));
  s.in_frame = true;
  s.ensure_fonts();
  {
    std::lock_guard lock(s.repaint_mutex);
    s.repaint_after.reset();
    if (!s.held_events.empty()) s.repaint_after = 0.0;
  }
  s.platform_output = {};
  // A frame describes about as many widgets as the one before: its list grows once, if at all.
  s.platform_output.access_nodes.swap(s.spare_access_nodes);
  s.platform_output.access_nodes.reserve(s.last_access_nodes);
  s.viewport_cmds.clear();
  s.memory.focus_requested = false;
  s.focus_clear_pending = s.input.pointer.any_pressed();
  s.focus_move = Impl::FocusMove::None;
  s.focus_to_next = false;
  s.focus_first = s.focus_last = Id::null();
  for (const Event& e : s.input.events) {
    if (auto* k = std::get_if<event::KeyEvent>(&e); k && k->pressed && k->key == Key::Tab) {
      s.focus_move = k->modifiers.shift ? Impl::FocusMove::Previous : Impl::FocusMove::Next;
    }
  }

  s.recycle_image_meshes();
  s.popup_at_start = s.memory.any_popup_open();
  s.modal_top = Id::null();
  s.close_requests.clear();
  s.begin_window_pass(*this);
  for (PluginSlot& slot : s.plugins) {
    std::lock_guard lock(*slot.mutex);
    slot.plugin->on_begin_frame(*this);
  }
}

FullOutput Context::end_frame() {
  Impl& s = *impl_;
  if (!s.in_frame) corvanthel_base::panic("end_frame called without begin_frame");
  for (PluginSlot& slot : s.plugins) {
    std::lock_guard lock(*slot.mutex);
    slot.plugin->on_end_frame(*this);
  }
  const PointerState& p = s.input.pointer;
  if (p.any_released() && !p.any_down()) {
    s.dragged_id = Id::null();
    s.payload.reset();
  }
  s.end_window_pass();
  s.finish_tab_move();
  if (s.focus_clear_pending && !s.memory.focus_requested) s.memory.focus_id = Id::null();
  // The widgets placed before the focus moved showed it where it was (a number's editor that
  // lost it ends in the frame after): that frame comes at once.
  if (s.memory.focus_id != s.focus_prev) request_repaint();
  s.focus_prev = s.memory.focus_id;
  // Extra windows not shown this frame are closed: their state goes.
  std::erase_if(s.viewport_states, [&](const auto& kv) {
    return std::none_of(s.viewport_outputs.begin(), s.viewport_outputs.end(),
                        [&](const ViewportOutput& v) { return v.id == kv.first; });
  });

  FullOutput out;
  s.last_access_nodes = s.platform_output.access_nodes.size();
  out.platform_output = std::move(s.platform_output);
  out.viewport_commands = std::move(s.viewport_cmds);
  out.pixels_per_point = s.input.pixels_per_point;
  s.take_shapes(out.shapes);
  out.ascii_text_only = !s.texts_beyond_ascii;
  out.viewports = std::move(s.viewport_outputs);
  s.viewport_outputs.clear();
  if (s.fonts) {
    s.fonts->end_frame();
    if (auto delta = s.fonts->take_atlas_delta()) s.tex.set_raw(kFontTexture, std::move(*delta));
  }
  out.textures_delta = s.tex.take_delta();
  s.in_frame = false;
  ++s.frame_nr;
  for (PluginSlot& slot : s.plugins) {
    std::lock_guard lock(*slot.mutex);
    slot.plugin->output_hook(*this, out);
  }
  // Read after the output hooks, which may ask for another frame.
  std::lock_guard lock(s.repaint_mutex);
  out.repaint_after = s.repaint_after;
  return out;
}

std::vector<ClippedPrimitive> Context::tessellate(const std::vector<ClippedShape>& shapes,
                                                  float pixels_per_point) const {
  std::vector<ClippedPrimitive> out;
  tessellate_into(shapes, pixels_per_point, out);
  return out;
}

void Context::tessellate_into(const std::vector<ClippedShape>& shapes, float pixels_per_point,
                              std::vector<ClippedPrimitive>& out) const {
  TessellationOptions opt;
  opt.pixels_per_point = pixels_per_point;
  if (impl_->fonts) opt.atlas_size = impl_->fonts->atlas_size();
  corvanthel_uikit::tessellate_into(shapes, opt, out);
}

void Context::give_back(FullOutput&& output) { impl_->give_back(std::move(output)); }

const InputState& Context::input() const { return impl_->input; }
InputState& Context::input_mut() { return impl_->input; }
Memory& Context::memory() { return impl_->memory; }
const Style& Context::style() const { return *impl_->style; }
void Context::set_style(Style style) { impl_->style = std::make_shared<Style>(std::move(style)); }
Style& Context::style_mut() {
  if (impl_->style.use_count() != 1) impl_->style = std::make_shared<Style>(*impl_->style);
  return *impl_->style;
}
Rect Context::screen_rect() const { return impl_->input.screen_rect; }
Rect Context::available_rect() const { return impl_->available; }
float Context::pixels_per_point() const { return impl_->input.pixels_per_point; }
std::uint64_t Context::frame_nr() const { return impl_->frame_nr; }

void Context::set_fonts(FontDefinitions definitions) {
  impl_->font_defs = std::move(definitions);
  // Between frames the fonts are rebuilt at the next frame's start, so that the output of the
  // frame just ended still meets the atlas its galleys were laid out in.
  impl_->fonts_dirty = true;
  if (!impl_->fonts) impl_->ensure_fonts();
}
FontDefinitions Context::font_definitions() const { return impl_->font_defs; }
std::shared_ptr<Fonts> Context::fonts() const {
  if (!impl_->fonts || impl_->in_frame) impl_->ensure_fonts();
  return impl_->fonts;
}
std::shared_ptr<const Galley> Context::layout(std::string_view text, const FontId& font,
                                              Color32 color, float wrap_width) const {
  // As fonts() does, without copying the shared pointer for every text.
  if (!impl_->fonts || impl_->in_frame) impl_->ensure_fonts();
  return impl_->fonts->layout_text(text, font, color, wrap_width);
}

void Context::request_repaint() { request_repaint_after(0.0); }
void Context::request_repaint_after(double seconds) {
  std::lock_guard lock(impl_->repaint_mutex);
  seconds = std::max(seconds, 0.0);
  impl_->repaint_after = std::min(impl_->repaint_after.value_or(seconds), seconds);
}

bool Context::add_plugin(std::shared_ptr<Plugin> plugin) {
  const Plugin& added = *plugin;
  std::type_index type(typeid(added));
  if (has_plugin_type(type)) return false;
  impl_->plugins.push_back({std::move(plugin), std::make_unique<std::mutex>(), type});
  return true;
}
bool Context::has_plugin_type(std::type_index type) const {
  return std::any_of(impl_->plugins.begin(), impl_->plugins.end(),
                     [&](const PluginSlot& s) { return s.type == type; });
}
bool Context::with_plugin_type(std::type_index type, const std::function<void(Plugin&)>& fn) {
  for (PluginSlot& s : impl_->plugins) {
    if (s.type == type) {
      std::lock_guard lock(*s.mutex);
      fn(*s.plugin);
      return true;
    }
  }
  return false;
}

TextureManager& Context::tex_manager() const { return impl_->tex; }
TextureHandle Context::load_texture(std::string name, ColorImage image, TextureOptions options) {
  return impl_->tex.alloc(std::move(name), std::move(image), options);
}

TextureHandle Context::load_texture(std::string name, std::shared_ptr<const ColorImage> image,
                                    TextureOptions options) {
  return impl_->tex.alloc(std::move(name), std::move(image), options);
}

Painter Context::layer_painter(LayerId layer) { return Painter(*this, layer, screen_rect()); }

namespace {
// `shape` painted `by` further.
void move_shape(Shape& shape, Vec2 by);

void move_shapes(std::vector<ClippedShape>& list, Vec2 by) {
  for (ClippedShape& c : list) {
    c.clip_rect = c.clip_rect.translate(by);
    move_shape(c.shape, by);
  }
}

void move_shape(Shape& shape, Vec2 by) {
  std::visit(corvanthel_base::overloaded{
                 [](std::monostate&) {},
                 [&](shape::RectShape& r) { r.rect = r.rect.translate(by); },
                 [&](shape::CircleShape& c) { c.center += by; },
                 [&](shape::LineSegment& l) {
                   l.a += by;
                   l.b += by;
                 },
                 [&](shape::PathShape& p) {
                   for (Vec2& v : p.points) v += by;
                 },
                 [&](shape::TextShape& t) { t.pos += by; },
                 [&](shape::MeshShape& m) {
                   if (!m.mesh) return;
                   auto moved = std::make_shared<Mesh>(*m.mesh);
                   for (Vertex& v : moved->vertices) v.pos += by;
                   m.mesh = std::move(moved);
                 },
                 [&](shape::CallbackShape& c) { c.rect = c.rect.translate(by); },
                 [&](std::vector<Shape>& list) {
                   for (Shape& s : list) move_shape(s, by);
                 },
                 [&](shape::CheckerShape& c) { c.rect = c.rect.translate(by); },
                 [&](shape::KeptShapes& k) {
                   if (!k.list) return;
                   auto moved = std::make_shared<std::vector<ClippedShape>>(*k.list);
                   move_shapes(*moved, by);
                   k.list = std::move(moved);
                 },
             },
             shape.v);
}
}  // namespace

Context::Impl::LayerMark Context::Impl::mark_layer(LayerId layer) {
  const auto it = graphics.find(layer);
  return {layer, it == graphics.end() ? 0 : it->second.size(), widgets_this.size()};
}

void Context::Impl::move_layer_since(const LayerMark& mark, Vec2 by) {
  if (by == Vec2{}) return;
  if (const auto it = graphics.find(mark.layer); it != graphics.end()) {
    std::vector<ClippedShape>& list = it->second;
    for (std::size_t i = mark.shapes; i < list.size(); ++i) {
      list[i].clip_rect = list[i].clip_rect.translate(by);
      move_shape(list[i].shape, by);
    }
  }
  for (std::size_t i = mark.widgets; i < widgets_this.size(); ++i)
    if (widgets_this[i].layer == mark.layer)
      widgets_this[i].rect = widgets_this[i].rect.translate(by);
  for (auto& [layer, rect] : layer_rects_this)
    if (layer == mark.layer) rect = rect.translate(by);
}

LayerId Context::Impl::layer_at(Vec2 pos) const {
  // By order, then within one order by when the layer was last brought to the top (one not in
  // the list above those that are); background layers tie, the one registered last winning.
  auto rank = [this](const LayerId& l) -> std::size_t {
    const std::size_t base = std::size_t(l.order) * 1000000;
    if (l.order == Order::Background) return base;
    auto it = std::find(area_order.begin(), area_order.end(), l);
    return base + std::size_t(it - area_order.begin());
  };
  const std::pair<LayerId, Rect>* best = nullptr;
  for (const auto& lr : layer_rects_prev) {
    if (!lr.second.contains(pos) || lr.first.order == Order::Tooltip ||
        lr.first.order == Order::Debug) {
      continue;
    }
    if (!best || rank(lr.first) >= rank(best->first)) best = &lr;
  }
  return best ? best->first : LayerId::background();
}

std::optional<LayerId> Context::layer_id_at(Vec2 pos) const { return impl_->layer_at(pos); }

void Context::move_to_top(LayerId layer) {
  if (layer.order == Order::Background) return;
  std::erase(impl_->area_order, layer);
  impl_->area_order.push_back(layer);
}

void Context::register_layer_rect(LayerId layer, Rect rect) {
  impl_->layer_rects_this.emplace_back(layer, rect);
  // A layer seen for the first time (or again after a frame without it) comes on top of its
  // order: a pop-up opened later is above one opened earlier.
  if (layer.order != Order::Background &&
      std::find(impl_->area_order.begin(), impl_->area_order.end(), layer) ==
          impl_->area_order.end()) {
    impl_->area_order.push_back(layer);
  }
}

bool Context::is_pointer_over_area() const {
  auto pos = impl_->input.pointer.pos;
  return pos && impl_->layer_at(*pos) != LayerId::background();
}
bool Context::any_modal_shown() const { return !impl_->modals_this.empty(); }

bool Context::any_popup_open() const {
  const bool open = impl_->memory.any_popup_open();  // counted even when open at the start
  return impl_->popup_at_start || open;
}
bool Context::wants_keyboard_input() const { return !impl_->memory.focus_id.is_null(); }
bool Context::wants_pointer_input() const {
  return is_pointer_over_area() || !impl_->active_id.is_null();
}

PlatformOutput& Context::output_mut() { return impl_->platform_output; }
void Context::set_cursor_icon(CursorIcon icon) { impl_->platform_output.cursor_icon = icon; }
void Context::send_viewport_cmd(ViewportCommand command) {
  impl_->viewport_cmds.push_back(std::move(command));
}
void Context::copy_text(std::string text) { impl_->platform_output.copied_text = std::move(text); }
void Context::describe(AccessNode node) {
  impl_->platform_output.access_nodes.push_back(std::move(node));
}

void Context::set_payload_any(std::shared_ptr<std::any> payload) {
  impl_->payload = std::move(payload);
}
std::shared_ptr<std::any> Context::payload_any() const { return impl_->payload; }
void Context::clear_dragged_payload() { impl_->payload.reset(); }
bool Context::is_being_dragged(Id id) const { return impl_->dragged_id == id && !id.is_null(); }
std::optional<Id> Context::dragged_id() const {
  return impl_->dragged_id.is_null() ? std::nullopt : std::optional<Id>(impl_->dragged_id);
}
void Context::set_dragged_id(Id id) { impl_->dragged_id = id; }
void Context::stop_dragging() {
  impl_->dragged_id = Id::null();
  impl_->payload.reset();
}

Response Context::Impl::interact(const Context& ctx, LayerId layer, Rect clip, Rect rect, Id id,
                                 Sense sense, bool enabled) {
  Response r;
  r.ctx = ctx.borrowed();
  r.layer = layer;
  r.id = id;
  r.rect = rect;
  r.interact_rect = rect.intersect(clip);
  r.sense = sense;
  r.enabled = enabled;
  const PointerState& p = input.pointer;
  bool on_top = top_layer && *top_layer == layer;
  r.contains_pointer = p.pos && r.interact_rect.contains(*p.pos) && on_top;
  if (enabled && (sense.interactive() || sense.focusable))
    widgets_this.push_back({id, layer, r.interact_rect, sense});
  if (enabled && sense.focusable) tab_stop(id);
  if (!enabled) return r;

  bool other_active = !active_id.is_null() && active_id != id;
  r.hovered_ = r.contains_pointer && !other_active &&
               (!sense.interactive() || hit_id.is_null() || hit_id == id);
  if (!sense.interactive()) return r;
  for (int b = 0; b < kPointerButtons; ++b) {
    if (p.pressed[b] && r.hovered_ && active_id.is_null()) {
      active_id = id;
      active_button = b;
      drag_reported = false;
      if (sense.focusable && b == 0) {
        memory.request_focus(id);
      }
    }
  }
  if (active_id != id) return r;
  active_seen = true;
  r.pointer_down_on = true;
  r.interact_pointer_pos_ = p.pos;
  int b = active_button;
  if (p.down[b]) {
    r.press_started_ = p.press_time;
    // Crossed in this frame: held at least the delay now, and less than it in the frame
    // before (or pressed in this frame).
    const double held = input.time - p.press_time;
    const double held_before = input.previous_time - p.press_time;
    r.long_touched_ = !p.moved_since_press && held >= kLongTouchSeconds &&
                      (held_before < kLongTouchSeconds || p.pressed[b]);
  }
  if (sense.drag && p.moved_since_press && (p.down[b] || p.released[b])) {
    r.dragged_ = p.down[b];
    if (!drag_reported) {
      r.drag_started_ = true;
      drag_reported = true;
    }
    if (p.released[b]) r.drag_stopped_ = true;
  }
  if (p.released[b]) {
    bool is_click = sense.click && r.contains_pointer && (!p.moved_since_press || !sense.drag);
    if (is_click && !(drag_reported && sense.drag)) {
      r.clicked_[b] = true;
      if (b == 0) {
        r.double_clicked_[0] =
            last_click_id == id && input.time - last_click_time < kMaxDoubleClickDelay;
        last_click_id = id;
        last_click_time = r.double_clicked_[0] ? -1e9 : input.time;
      }
    }
    if (drag_reported && sense.drag) r.drag_stopped_ = true;
  }
  return r;
}

void Context::Impl::tab_stop(Id id) {
  if (focus_first.is_null()) focus_first = id;
  if (focus_move == FocusMove::Next) {
    if (focus_to_next) {
      memory.request_focus(id);
      focus_move = FocusMove::None;
    } else if (memory.focus_id == id) {
      focus_to_next = true;
    }
  } else if (focus_move == FocusMove::Previous && memory.focus_id == id && !focus_last.is_null()) {
    memory.request_focus(focus_last);
    focus_move = FocusMove::None;
  }
  focus_last = id;
}

void Context::Impl::finish_tab_move() {
  // Still pending: the focus was on the last (Tab) or first (shift+Tab) widget, or on none.
  if (focus_move == FocusMove::Next && !focus_first.is_null()) memory.request_focus(focus_first);
  if (focus_move == FocusMove::Previous && !focus_last.is_null()) memory.request_focus(focus_last);
  focus_move = FocusMove::None;
}

void Context::Impl::begin_window_pass(Context& ctx) {
  ++graphics_epoch;
  for (auto& kv : graphics) kv.second.clear();
  texts_beyond_ascii = false;
  layer_rects_this.clear();
  widgets_this.clear();
  available = input.screen_rect;
  active_seen = false;
  // The layer under the pointer and the sensing widget there (the last one placed last frame)
  // hold for the whole frame.
  hit_id = Id::null();
  top_layer.reset();
  if (auto pos = input.pointer.pos) {
    LayerId top = layer_at(*pos);
    top_layer = top;
    for (const WidgetRect& w : widgets_prev) {
      if (w.layer == top && w.sense.interactive() && w.rect.contains(*pos)) hit_id = w.id;
    }
    // A press on a window brings it to the front.
    if (input.pointer.any_pressed() && top.order == Order::Middle) ctx.move_to_top(top);
  }
}

void Context::Impl::withdraw_closed_popups() {
  std::vector<LayerId> gone;
  for (const PopupDrawn& d : popups_drawn)
    if (!memory.is_popup_open(d.popup)) gone.insert(gone.end(), d.layers.begin(), d.layers.end());
  popups_drawn.clear();
  if (gone.empty()) return;
  const auto is_gone = [&](const LayerId& l) { return std::ranges::find(gone, l) != gone.end(); };
  std::erase_if(layer_rects_this, [&](const auto& lr) { return is_gone(lr.first); });
  std::erase_if(widgets_this, [&](const WidgetRect& w) { return is_gone(w.layer); });
  for (const LayerId& l : gone)
    if (const auto it = graphics.find(l); it != graphics.end()) it->second.clear();
}

void Context::Impl::end_window_pass() {
  withdraw_closed_popups();
  const PointerState& p = input.pointer;
  if (!active_seen || (p.any_released() && !p.any_down())) {
    active_id = Id::null();
    drag_reported = false;
  }
  std::swap(widgets_prev, widgets_this);
  std::swap(layer_rects_prev, layer_rects_this);
  // Modal layers end above every other window, in the order they were shown.
  if (!modal_layers_this.empty()) {
    std::erase_if(area_order, [&](const LayerId& l) {
      return std::ranges::find(modal_layers_this, l) != modal_layers_this.end();
    });
    area_order.insert(area_order.end(), modal_layers_this.begin(), modal_layers_this.end());
  }
  modal_layers_this.clear();
  std::swap(modals_prev, modals_this);
  modals_this.clear();
  // Layers that were not shown this frame leave the order.
  std::erase_if(area_order, [&](const LayerId& l) {
    return std::none_of(layer_rects_prev.begin(), layer_rects_prev.end(),
                        [&](const auto& lr) { return lr.first == l; });
  });
}

void Context::Impl::take_shapes(std::vector<ClippedShape>& out) {
  ++graphics_epoch;
  // Each layer's list keeps its capacity for the next frame; layers unused this frame go.
  std::erase_if(graphics, [](const auto& kv) { return kv.second.empty(); });
  // A frame of one layer hands its list over whole, and the layer gets room for as many shapes
  // next frame: one block instead of moving every shape.
  if (out.empty() && graphics.size() == 1) {
    std::vector<ClippedShape>& only = graphics.begin()->second;
    std::size_t room = only.capacity();
    out.swap(only);
    renew(only, room);
    return;
  }
  std::size_t total = 0;
  for (const auto& kv : graphics) total += kv.second.size();
  const std::size_t room = out.size() + total;
  // The first background layer (layers sort by order first), which holds most of a frame's
  // shapes, hands its list over whole too, and gets room for the whole frame next time: then
  // only the other layers' shapes move, into room that is there already.
  if (out.empty() && !graphics.empty() && graphics.begin()->first.order == Order::Background) {
    std::vector<ClippedShape>& first = graphics.begin()->second;
    out.swap(first);
    renew(first, room);
  }
  out.reserve(room);
  auto take = [&](std::vector<ClippedShape>& v) {
    std::move(v.begin(), v.end(), std::back_inserter(out));
    v.clear();
  };
  for (auto& [l, v] : graphics) {
    if (l.order == Order::Background) take(v);
  }
  // Each order's layers in the order they were brought to the top, then those that never
  // registered a rectangle.
  for (Order o : {Order::Middle, Order::Foreground, Order::Tooltip, Order::Debug}) {
    for (const LayerId& l : area_order) {
      if (l.order != o) continue;
      if (auto it = graphics.find(l); it != graphics.end()) take(it->second);
    }
    for (auto& [l, v] : graphics) {
      if (l.order == o) take(v);
    }
  }
}

void Context::Impl::give_back(FullOutput&& output) {
  // Emptied here, so that the shapes let go of their galleys and meshes now. The larger list is
  // kept.
  output.shapes.clear();
  if (output.shapes.capacity() > spare_shapes.capacity()) spare_shapes.swap(output.shapes);
  std::vector<AccessNode>& nodes = output.platform_output.access_nodes;
  nodes.clear();
  if (nodes.capacity() > spare_access_nodes.capacity()) spare_access_nodes.swap(nodes);
}

void Context::Impl::renew(std::vector<ClippedShape>& list, std::size_t room) {
  if (list.capacity() < room && spare_shapes.capacity() > list.capacity()) list.swap(spare_shapes);
  list.reserve(room);
}

std::shared_ptr<const Mesh> Context::Impl::image_mesh(const ImageKey& key) {
  // The last frame's image at this place, or a few places on (images it painted that this frame
  // does not): an image painted again as it was is that mesh again. One painted in this frame
  // only leaves the place as it is for the images after it.
  constexpr std::size_t kLookAhead = 3;
  const std::size_t end = std::min(image_meshes_last.size(), image_meshes_next + kLookAhead);
  for (std::size_t i = image_meshes_next; i < end; ++i) {
    ImageMesh& last = image_meshes_last[i];
    if (!last.key.same(key)) continue;
    image_meshes_next = i + 1;
    std::shared_ptr<const Mesh> out = last.mesh;
    image_meshes_used.push_back(std::move(last));
    return out;
  }
  std::shared_ptr<Mesh> m;
  if (image_meshes_spare.empty()) {
    m = std::make_shared<Mesh>();
    m->vertices.reserve(4);
    m->indices.reserve(6);
  } else {
    m = std::move(image_meshes_spare.back());
    image_meshes_spare.pop_back();
    m->vertices.clear();
    m->indices.clear();
  }
  m->texture_id = key.texture;
  m->add_rect_with_uv(key.rect, key.uv, key.tint);
  image_meshes_used.push_back({m, key});
  return m;
}

void Context::Impl::recycle_image_meshes() {
  // The last frame's meshes that the frame just ended did not take again may still be held by
  // its output or an earlier one.
  for (ImageMesh& m : image_meshes_last)
    if (m.mesh) image_meshes_held.push_back(std::move(m.mesh));
  // Only this list holds a mesh whose count is one: no output can see it written again.
  std::erase_if(image_meshes_held, [this](std::shared_ptr<Mesh>& m) {
    if (m.use_count() != 1) return false;
    image_meshes_spare.push_back(std::move(m));
    return true;
  });
  // Spare meshes beyond what the last frame used are let go, so that one frame of many images
  // does not keep its meshes for good.
  if (image_meshes_spare.size() > image_meshes_used.size())
    image_meshes_spare.resize(image_meshes_used.size());
  image_meshes_last.swap(image_meshes_used);
  image_meshes_used.clear();
  image_meshes_next = 0;
}

std::shared_ptr<Style> Context::Impl::style_copy(const Style& from) {
  // Few regions with changed styles live at once (nested ones): the list stays short. Past its
  // bound (copies someone keeps) a copy is made the plain way.
  constexpr std::size_t kMostCopies = 64;
  for (std::shared_ptr<Style>& s : style_copies) {
    if (s.use_count() == 1) {
      *s = from;
      return s;
    }
  }
  if (style_copies.size() >= kMostCopies) return std::make_shared<Style>(from);
  return style_copies.emplace_back(std::make_shared<Style>(from));
}

void Context::Impl::swap_window(WindowState& w) {
  ++graphics_epoch;
  auto fields = [](auto& x) {
    return std::tie(x.input, x.active_id, x.active_button, x.active_seen, x.drag_reported, x.hit_id,
                    x.top_layer, x.available, x.widgets_prev, x.widgets_this, x.area_order,
                    x.layer_rects_prev, x.layer_rects_this, x.graphics, x.texts_beyond_ascii);
  };
  auto mine = fields(*this), theirs = fields(w);
  mine.swap(theirs);  // swaps the fields the references name
}

}  // namespace corvanthel_uikit
