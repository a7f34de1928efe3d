// A backend without a display: runs frames with synthetic input, applies texture deltas to CPU
// images, and renders the primitives in software (for screenshots and pixel checks). Tests use
// it to drive widgets without a window.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "corvanthel_uikit/context.hpp"

namespace corvanthel_uikit {

class NullBackend {
 public:
  explicit NullBackend(Vec2 screen_size = {800.0f, 600.0f}, float pixels_per_point = 1.0f);

  [[nodiscard]] Context& ctx() { return ctx_; }

  // Input queued for the next frame.
  void push(Event e) { events_.push_back(std::move(e)); }
  void set_modifiers(Modifiers m) { modifiers_ = m; }
  void move_to(Vec2 pos);
  void press(PointerButton b = PointerButton::Primary);
  void release(PointerButton b = PointerButton::Primary);
  // A key press and release.
  void key(Key k, Modifiers m = {});
  void text(std::string t) { push(event::Text{std::move(t)}); }
  void ime(event::Ime::Kind kind, std::string t = {}) { push(event::Ime{kind, std::move(t)}); }
  void scroll(Vec2 delta, ScrollUnit unit = ScrollUnit::Point) {
    push(event::Scroll{delta, modifiers_, unit});
  }
  void advance_time(double seconds) { time_ += seconds; }
  // The window takes another size from the next frame on.
  void resize(Vec2 screen_size) { screen_size_ = screen_size; }

  // Extra OS windows: with `native` the frames say the backend opens them, and every viewport a
  // frame shows counts as an open window of the size asked for in the next frames (until a frame
  // does not show it). Input and close requests go to one window.
  void set_native_viewports(bool native) { native_viewports_ = native; }
  void push_to(ViewportId viewport, Event e) { viewport_events_[viewport].push_back(std::move(e)); }
  void request_close(ViewportId viewport) { close_requests_.push_back(viewport); }
  // The window system asks to close the main window in the next frame.
  void request_window_close() { window_close_ = true; }
  [[nodiscard]] const std::vector<ViewportId>& open_viewports() const { return open_viewports_; }

  // With `shared`, a frame's output holds each kept region drawn again from its record as the
  // one shape that stands for its shapes (shape::KeptShapes), as a window backend gets it. By
  // default the output has them spelled out, one shape after another, for tests that look for
  // a shape; the primitives are made from the lists as the context gave them either way.
  void set_shared_shape_lists(bool shared) { shared_lists_ = shared; }

  using UiFn = std::function<void(Context&)>;
  // Runs one frame with the queued input (time advances by 1/60 s) and applies its textures.
  const FullOutput& frame(const UiFn& ui);
  // Moves to `pos` (one frame), presses (one frame) and releases (one frame).
  void click(Vec2 pos, const UiFn& ui, PointerButton b = PointerButton::Primary);
  // Presses at `from`, moves in `steps` frames to `to`, releases.
  void drag(Vec2 from, Vec2 to, const UiFn& ui, int steps = 4);

  [[nodiscard]] const FullOutput& last_output() const { return output_; }
  [[nodiscard]] const std::vector<ClippedPrimitive>& last_primitives() const { return primitives_; }
  // The textures as the frames' deltas left them. A whole image a delta sets is shared with the
  // delta (its images are never changed once made), not copied; a partial update writes into a
  // copy of the backend's own, so that an image held from here earlier keeps its pixels.
  [[nodiscard]] const std::map<TextureId, std::shared_ptr<const ColorImage>>& textures() const {
    return textures_;
  }
  // The last frame's primitives drawn over `background` in physical pixels.
  [[nodiscard]] ColorImage render(Color32 background = Color32::black()) const;

 private:
  Context ctx_;
  Vec2 screen_size_;
  float ppp_;
  double time_ = 0.0;
  Vec2 pointer_;
  Modifiers modifiers_;
  std::vector<Event> events_;
  bool native_viewports_ = false;
  std::map<ViewportId, std::vector<Event>> viewport_events_;
  std::vector<ViewportId> close_requests_;
  bool window_close_ = false;
  std::vector<ViewportId> open_viewports_;
  std::map<ViewportId, Vec2> viewport_sizes_;
  bool shared_lists_ = false;
  FullOutput output_;
  // With the shapes spelled out: the list the context gave, which the primitives are made of,
  // and the room for the next spelled-out list.
  std::vector<ClippedShape> drawn_, spelled_;
  std::vector<ClippedPrimitive> primitives_;
  std::map<TextureId, std::shared_ptr<const ColorImage>> textures_;
  // The textures a partial update wrote into: the backend's own copies, the same objects as in
  // `textures_`, written in place while nothing else holds them.
  std::map<TextureId, std::shared_ptr<ColorImage>> written_;
  std::map<TextureId, TextureOptions> texture_options_;
};

// Draws premultiplied-alpha triangles into `target` (physical pixels), sampling `textures`
// (nearest texel); the same rules as the GPU layer: scissor by the clip rectangle, blending
// src + dst × (1 − src alpha). Paint callbacks are skipped.
// With `options`, textures whose wrap is `Repeat` repeat outside 0..1.
void render_primitives(ColorImage& target, const std::vector<ClippedPrimitive>& primitives,
                       const std::map<TextureId, std::shared_ptr<const ColorImage>>& textures,
                       float pixels_per_point,
                       const std::map<TextureId, TextureOptions>* options = nullptr);

}  // namespace corvanthel_uikit
