// The toolkit context: takes one frame's input, runs the program's interface code, and gives the
// frame's shapes, texture changes and requests. It owns the per-id memory, the interaction
// state, the fonts, the textures, the plug-ins and the image loaders.
//
// A Context is a cheap handle (copies share the same state). It is used from the interface
// thread; request_repaint, request_repaint_after and the texture manager are safe from any.
#pragma once

#include <any>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <vector>
#include "corvanthel_base/expected.hpp"

#include "corvanthel_uikit/error.hpp"
#include "corvanthel_uikit/fonts.hpp"
#include "corvanthel_uikit/id.hpp"
#include "corvanthel_uikit/input.hpp"
#include "corvanthel_uikit/output.hpp"
#include "corvanthel_uikit/style.hpp"
#include "corvanthel_uikit/texture.hpp"

namespace corvanthel_uikit {

class Context;
class Painter;

// Paint layers, back to front. Within each order above the background (windows, pop-ups) the
// layer shown or brought to the top last is above the others.
enum class Order : std::uint8_t { Background, Middle, Foreground, Tooltip, Debug };

struct LayerId {
  Order order = Order::Background;
  Id id;
  static LayerId background() { return {Order::Background, Id::from("background")}; }
  static LayerId debug() { return {Order::Debug, Id::from("debug")}; }
  friend bool operator==(const LayerId&, const LayerId&) = default;
  friend auto operator<=>(const LayerId&, const LayerId&) = default;
};

// Values of any type stored per id. Temporary values are dropped by clear_temp (a backend may
// call it when memory is short); persisted ones also survive that and are what a program saves.
// A value stays where it is while others come and go: a reference from get_mut or
// get_temp_mut_or_default holds until its own entry is removed.
class IdTypeMap {
 public:
  IdTypeMap() = default;
  IdTypeMap(const IdTypeMap& other);
  IdTypeMap& operator=(const IdTypeMap& other);
  // A map moved from is empty.
  IdTypeMap(IdTypeMap&& other) noexcept
      : slots_(std::move(other.slots_)), size_(std::exchange(other.size_, 0)) {
    other.slots_.clear();
  }
  IdTypeMap& operator=(IdTypeMap&& other) noexcept {
    slots_ = std::move(other.slots_);
    size_ = std::exchange(other.size_, 0);
    other.slots_.clear();
    return *this;
  }
  ~IdTypeMap() = default;

  template <class T>
  [[nodiscard]] std::optional<T> get_temp(Id id) const {
    const T* p = find<T>(id);
    return p ? std::optional<T>(*p) : std::nullopt;
  }
  template <class T>
  [[nodiscard]] std::optional<T> get_persisted(Id id) const {
    return get_temp<T>(id);
  }
  template <class T>
  void insert_temp(Id id, T value) {
    put(id, std::move(value), false);
  }
  template <class T>
  void insert_persisted(Id id, T value) {
    put(id, std::move(value), true);
  }
  // The stored value, inserting a default-constructed temporary one when absent.
  template <class T>
  T& get_temp_mut_or_default(Id id) {
    Entry& e = entry(key<T>(id));
    if (!e.value.has_value()) e.value = T{};
    return *std::any_cast<T>(&e.value);
  }
  template <class T>
  [[nodiscard]] T* get_mut(Id id) {
    Node* n = lookup(key<T>(id));
    return n ? std::any_cast<T>(&n->entry.value) : nullptr;
  }
  template <class T>
  void remove(Id id) {
    erase(key<T>(id));
  }
  void clear_temp();
  [[nodiscard]] std::size_t len() const { return size_; }

 private:
  struct Key {
    Id id;
    std::type_index type;
    std::size_t type_hash;  // the type's hash code, worked out once per type
    bool operator==(const Key& o) const { return id == o.id && type == o.type; }
  };
  template <class T>
  static Key key(Id id) {
    // A type's hash code hashes its name: once per type, not at every lookup.
    static const std::size_t hash = typeid(T).hash_code();
    return Key{id, typeid(T), hash};
  }
  struct Entry {
    std::any value;
    bool persisted = false;
  };
  struct Node {
    Key key;
    Entry entry;
  };
  // Ids are well mixed already: the low bits pick the slot.
  static std::size_t hash(const Key& k) { return std::size_t(k.id.value()) ^ k.type_hash; }
  template <class T>
  const T* find(Id id) const {
    const Node* n = lookup(key<T>(id));
    return n ? std::any_cast<T>(&n->entry.value) : nullptr;
  }
  template <class T>
  void put(Id id, T value, bool persisted) {
    entry(key<T>(id)) = Entry{std::any(std::move(value)), persisted};
  }
  // Open addressing with linear probing over nodes of their own: a lookup is a masked index and
  // a probe or two, and the nodes (the values) never move.
  [[nodiscard]] Node* lookup(const Key& k) const {
    if (slots_.empty()) return nullptr;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash(k) & mask;; i = (i + 1) & mask) {
      Node* n = slots_[i].get();
      if (!n || n->key == k) return n;
    }
  }
  // The entry of `k`, an empty one inserted when absent.
  Entry& entry(const Key& k);
  void erase(const Key& k);
  // Puts `node` in the first free slot from its home (room known to be there).
  void place(std::unique_ptr<Node> node);
  void rehash(std::size_t slots);

  std::vector<std::unique_ptr<Node>> slots_;  // a power of two of them, or none
  std::size_t size_ = 0;
};

// State kept between frames: per-id data, keyboard focus, the open pop-up.
struct Memory {
  IdTypeMap data;

  [[nodiscard]] bool has_focus(Id id) const { return focus_id == id && !id.is_null(); }
  [[nodiscard]] std::optional<Id> focused() const {
    return focus_id.is_null() ? std::nullopt : std::optional<Id>(focus_id);
  }
  void request_focus(Id id) {
    focus_id = id;
    focus_requested = true;
  }
  void surrender_focus(Id id) {
    if (focus_id == id) focus_id = Id::null();
  }
  // Every question about the open pop-up is counted (`popup_reads`): a kept region that asked
  // none drew the same whichever pop-up is open.
  [[nodiscard]] bool is_popup_open(Id id) const {
    ++popup_reads_;
    return popup_ == id && !id.is_null();
  }
  [[nodiscard]] bool any_popup_open() const {
    ++popup_reads_;
    return !popup_.is_null();
  }
  [[nodiscard]] Id popup() const {
    ++popup_reads_;
    return popup_;
  }
  void open_popup(Id id) { popup_ = id; }
  void close_popup() { popup_ = Id::null(); }
  void toggle_popup(Id id) {
    ++popup_reads_;
    popup_ = (popup_ == id) ? Id::null() : id;
  }
  [[nodiscard]] std::uint64_t popup_reads() const { return popup_reads_; }

  // Whether the keyboard focus is on a text edit (one that held it when it was last drawn).
  [[nodiscard]] bool text_edit_focused() const {
    return !focus_id.is_null() && focus_id == text_edit;
  }

  Id focus_id;
  bool focus_requested = false;
  Id text_edit;

 private:
  Id popup_;
  mutable std::uint64_t popup_reads_ = 0;
};

struct PointerState {
  std::optional<Vec2> pos;  // latest position, none when outside the window
  Vec2 delta;               // movement this frame
  std::array<bool, kPointerButtons> down{};
  std::array<bool, kPointerButtons> pressed{};   // went down this frame
  std::array<bool, kPointerButtons> released{};  // went up this frame
  std::optional<Vec2> press_origin;              // where the latest press began
  double press_time = 0.0;
  // True once the pointer moved away from the press origin (or the press lasted long enough)
  // to count as a drag rather than a click.
  bool moved_since_press = false;

  [[nodiscard]] bool primary_down() const { return down[0]; }
  [[nodiscard]] bool primary_pressed() const { return pressed[0]; }
  [[nodiscard]] bool primary_released() const { return released[0]; }
  [[nodiscard]] bool any_pressed() const { return pressed[0] || pressed[1] || pressed[2]; }
  [[nodiscard]] bool any_down() const { return down[0] || down[1] || down[2]; }
  [[nodiscard]] bool any_released() const { return released[0] || released[1] || released[2]; }
};

// The input of this frame, digested.
struct InputState {
  RawInput raw;
  Rect screen_rect = Rect::from_min_size({}, {1280.0f, 720.0f});
  float pixels_per_point = 1.0f;
  double time = 0.0;
  double previous_time = 0.0;  // the time of the frame before
  float stable_dt = 1.0f / 60.0f;
  Modifiers modifiers;
  PointerState pointer;
  Vec2 scroll_delta;
  float zoom_delta = 1.0f;
  std::set<Key> keys_down;
  std::vector<Event> events;

  // True when `key` was pressed (or repeated) this frame.
  [[nodiscard]] bool key_pressed(Key key) const;
  // Removes a press of `key` with exactly `modifiers` from the events; true when there was one.
  bool consume_key(Modifiers modifiers, Key key);
  // Removes a press of `key` whose modifiers match `pattern` (`Modifiers::matches_pattern`).
  bool consume_key_pattern(Modifiers pattern, Key key);
  [[nodiscard]] bool key_down(Key key) const { return keys_down.contains(key); }
};

// A plug-in sees every frame: the raw input before the frame runs, the start and end of the
// frame, and the finished output. Each plug-in is called under its own mutex.
class Plugin {
 public:
  virtual ~Plugin() = default;
  [[nodiscard]] virtual std::string debug_name() const = 0;
  virtual void input_hook(Context& ctx, RawInput& input) { (void)ctx, (void)input; }
  virtual void on_begin_frame(Context& ctx) { (void)ctx; }
  virtual void on_end_frame(Context& ctx) { (void)ctx; }
  virtual void output_hook(Context& ctx, FullOutput& output) { (void)ctx, (void)output; }
};

// Turns the bytes behind a URI into an image. `size_hint` is the wanted size in pixels (for
// scalable formats); none means the natural size.
class ImageLoader {
 public:
  virtual ~ImageLoader() = default;
  [[nodiscard]] virtual std::string id() const = 0;
  // None when the loader does not take this URI (another loader may); else the image or the
  // error.
  [[nodiscard]] virtual std::optional<corvanthel_base::Expected<ColorImage, UikitError>> load(
      std::string_view uri, const std::vector<std::uint8_t>& bytes,
      std::optional<std::array<std::size_t, 2>> size_hint) = 0;
};

// The result of asking for a texture by URI.
struct TexturePoll {
  TextureId id;
  Vec2 size;  // points (pixels / pixels_per_point)
};

class Ui;

// How a viewport's contents are shown: the main window, an extra OS window, or a window inside
// the main one where the backend opens no extra windows.
enum class ViewportClass : std::uint8_t { Root, Immediate, Embedded };

class Context {
 public:
  Context();
  // A handle to no context (the default of records that hold one); only assignment and
  // comparison may be used on it.
  struct Detached {};
  explicit Context(Detached) {}
  // A handle to this context that does not keep it alive, whose copies count no references:
  // for records that live within a frame of the context, such as responses.
  [[nodiscard]] Context borrowed() const {
    Context c{Detached{}};
    c.impl_ = std::shared_ptr<Impl>(std::shared_ptr<Impl>(), impl_.get());
    return c;
  }

  // Runs one frame: begin_frame, `ui`, end_frame.
  FullOutput run(RawInput input, const std::function<void(Context&)>& ui);
  void begin_frame(RawInput input);
  FullOutput end_frame();
  // Meshes of the shapes, with the current font atlas.
  [[nodiscard]] std::vector<ClippedPrimitive> tessellate(const std::vector<ClippedShape>& shapes,
                                                         float pixels_per_point) const;
  // The same into `out`, reusing the buffers of the meshes it holds from the previous frame.
  void tessellate_into(const std::vector<ClippedShape>& shapes, float pixels_per_point,
                       std::vector<ClippedPrimitive>& out) const;
  // Takes back an output its window backend is done with: its shape and description lists,
  // emptied with their room kept, are filled by a later frame instead of room allocated anew.
  void give_back(FullOutput&& output);

  [[nodiscard]] const InputState& input() const;
  [[nodiscard]] InputState& input_mut();
  [[nodiscard]] Memory& memory();
  [[nodiscard]] IdTypeMap& data() { return memory().data; }
  [[nodiscard]] const Style& style() const;
  void set_style(Style style);
  [[nodiscard]] Style& style_mut();
  [[nodiscard]] Rect screen_rect() const;
  // The part of the window the edge panels shown so far in this frame left free (the whole
  // window before any).
  [[nodiscard]] Rect available_rect() const;
  [[nodiscard]] float pixels_per_point() const;
  [[nodiscard]] std::uint64_t frame_nr() const;

  // Fonts: the new definitions take effect at the next frame's start (or at once before the
  // first frame).
  void set_fonts(FontDefinitions definitions);
  [[nodiscard]] FontDefinitions font_definitions() const;
  [[nodiscard]] std::shared_ptr<Fonts> fonts() const;
  [[nodiscard]] std::shared_ptr<const Galley> layout(std::string_view text, const FontId& font,
                                                     Color32 color, float wrap_width = 1e30f) const;

  void request_repaint();
  void request_repaint_after(double seconds);

  // Adds a plug-in; false (and nothing changes) when one of the same type is there already.
  bool add_plugin(std::shared_ptr<Plugin> plugin);
  template <class T>
  [[nodiscard]] bool has_plugin() const {
    return has_plugin_type(typeid(T));
  }
  // Calls `fn` with the plug-in of type T under its mutex; false when there is none.
  template <class T>
  bool with_plugin(const std::function<void(T&)>& fn) {
    return with_plugin_type(typeid(T), [&fn](Plugin& p) { fn(static_cast<T&>(p)); });
  }

  [[nodiscard]] TextureManager& tex_manager() const;
  [[nodiscard]] TextureHandle load_texture(std::string name, ColorImage image,
                                           TextureOptions options = {});
  // The same for an image the caller keeps: the texture shares it instead of a copy.
  [[nodiscard]] TextureHandle load_texture(std::string name,
                                           std::shared_ptr<const ColorImage> image,
                                           TextureOptions options = {});

  // Image loaders: bytes registered under "bytes://..." URIs and the loaders that decode them.
  void include_bytes(std::string uri, std::vector<std::uint8_t> bytes);
  void add_image_loader(std::shared_ptr<ImageLoader> loader);
  [[nodiscard]] bool is_loader_installed(std::string_view id) const;
  // The texture for `uri` at `size_hint` pixels, decoded and uploaded on first use and cached
  // per URI and size; the error when no loader takes it or decoding fails.
  [[nodiscard]] corvanthel_base::Expected<TexturePoll, UikitError> try_load_texture(
      std::string_view uri, std::optional<std::array<std::size_t, 2>> size_hint = std::nullopt);
  void forget_image(std::string_view uri);

  // Painters and layers.
  [[nodiscard]] Painter layer_painter(LayerId layer);
  [[nodiscard]] std::optional<LayerId> layer_id_at(Vec2 pos) const;
  // Puts `layer` above the others of its order (background layers keep theirs).
  void move_to_top(LayerId layer);
  // Declares `rect` as covered by `layer` this frame (for hit testing of later frames).
  void register_layer_rect(LayerId layer, Rect rect);
  [[nodiscard]] bool is_pointer_over_area() const;
  // A pop-up was open when this frame began or is open now (one that closed on this frame's
  // Escape or outside click still counts).
  [[nodiscard]] bool any_popup_open() const;
  // A modal layer (`Modal`) has been shown in this frame so far.
  [[nodiscard]] bool any_modal_shown() const;
  [[nodiscard]] bool wants_keyboard_input() const;
  [[nodiscard]] bool wants_pointer_input() const;

  [[nodiscard]] PlatformOutput& output_mut();
  void set_cursor_icon(CursorIcon icon);
  void send_viewport_cmd(ViewportCommand command);

  // Extra OS windows: shows `add_contents` in the window `id` in this frame, over its whole inner
  // area. The backend opens the window the first time (with `builder`'s title and size) and
  // closes it after a frame that does not show it. Where the backend opens no extra windows the
  // contents show in a window inside the main one, with the same title and size.
  void show_viewport_immediate(ViewportId id, const ViewportBuilder& builder,
                               const std::function<void(Ui&, ViewportClass)>& add_contents);
  // The viewport whose contents are being built: ViewportId::root() outside any.
  [[nodiscard]] ViewportId viewport_id() const;
  // Inside a viewport's contents: its window was asked to close (by the window system, or by the
  // close button of the window standing in for it) since the last frame.
  [[nodiscard]] bool viewport_close_requested() const;
  void copy_text(std::string text);
  // Describes a widget of this frame for assistive technologies (`PlatformOutput::access_nodes`).
  void describe(AccessNode node);

  // Drag and drop: a payload of any type carried by the widget being dragged.
  template <class T>
  void set_dragged_payload(T payload) {
    set_payload_any(std::make_shared<std::any>(std::move(payload)));
  }
  template <class T>
  [[nodiscard]] std::optional<T> dragged_payload() const {
    auto p = payload_any();
    if (!p) return std::nullopt;
    const T* v = std::any_cast<T>(p.get());
    return v ? std::optional<T>(*v) : std::nullopt;
  }
  void clear_dragged_payload();
  [[nodiscard]] bool is_being_dragged(Id id) const;
  [[nodiscard]] std::optional<Id> dragged_id() const;
  void set_dragged_id(Id id);
  void stop_dragging();

  struct Impl;
  [[nodiscard]] Impl& impl() const { return *impl_; }
  friend bool operator==(const Context& a, const Context& b) { return a.impl_ == b.impl_; }

 private:
  [[nodiscard]] bool has_plugin_type(std::type_index type) const;
  bool with_plugin_type(std::type_index type, const std::function<void(Plugin&)>& fn);
  void set_payload_any(std::shared_ptr<std::any> payload);
  [[nodiscard]] std::shared_ptr<std::any> payload_any() const;
  std::shared_ptr<Impl> impl_;
};

}  // namespace corvanthel_uikit
