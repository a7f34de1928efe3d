// A painter adds shapes to one paint layer under one clip rectangle.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "corvanthel_uikit/context.hpp"
#include "corvanthel_uikit/shape.hpp"

namespace corvanthel_uikit {

// Where a point sits on a rectangle (the anchor of text and of areas).
struct Align2 {
  Align x = Align::Min;
  Align y = Align::Min;
  friend constexpr bool operator==(const Align2&, const Align2&) = default;
  static constexpr Align2 left_top() { return {Align::Min, Align::Min}; }
  static constexpr Align2 left_center() { return {Align::Min, Align::Center}; }
  static constexpr Align2 center_center() { return {Align::Center, Align::Center}; }
  static constexpr Align2 right_center() { return {Align::Max, Align::Center}; }
  static constexpr Align2 right_top() { return {Align::Max, Align::Min}; }
  // The rectangle of `size` placed so that this anchor of it is at `pos`.
  [[nodiscard]] Rect anchor_size(Vec2 pos, Vec2 size) const {
    auto place = [](Align a, float p, float s) {
      return a == Align::Min ? p : a == Align::Center ? p - s / 2 : p - s;
    };
    return Rect::from_min_size({place(x, pos.x, size.x), place(y, pos.y, size.y)}, size);
  }
  // The rectangle of `size` aligned inside `frame`. (Both inline: widgets place their text with
  // them, and a rectangle returned from a call goes through memory.)
  [[nodiscard]] Rect align_size_within_rect(Vec2 size, const Rect& frame) const {
    auto place = [](Align a, float lo, float hi, float s) {
      return a == Align::Min ? lo : a == Align::Center ? (lo + hi - s) / 2 : hi - s;
    };
    return Rect::from_min_size(
        {place(x, frame.min.x, frame.max.x, size.x), place(y, frame.min.y, frame.max.y, size.y)},
        size);
  }
};

class Painter {
 public:
  Painter(Context ctx, LayerId layer, Rect clip_rect);

  [[nodiscard]] const Context& ctx() const { return ctx_; }
  [[nodiscard]] LayerId layer_id() const { return layer_; }
  [[nodiscard]] Rect clip_rect() const { return clip_rect_; }
  void set_clip_rect(Rect r) { clip_rect_ = r; }
  [[nodiscard]] Painter with_clip_rect(Rect r) const;
  [[nodiscard]] Painter with_layer_id(LayerId layer) const;
  // Multiplies every later colour by `opacity` (0..1).
  void set_opacity(float opacity) { opacity_ = opacity; }

  void add(Shape shape) const;
  // Reserves a place in the layer's shape list, to be filled by set_shape once the size of what
  // is painted above it is known (backgrounds of frames).
  [[nodiscard]] std::size_t add_placeholder() const;
  void set_shape(std::size_t index, Shape shape) const;
  [[nodiscard]] static Shape shadow_shape(Rect r, Rounding rounding, Shadow shadow);
  void extend(std::vector<Shape> shapes) const;
  void rect(Rect r, Rounding rounding, Color32 fill, Stroke stroke) const;
  void rect_filled(Rect r, Rounding rounding, Color32 fill) const;
  // A checkerboard of `cell`-sized squares over `r` (see shape::CheckerShape).
  void checker(Rect r, float cell, Color32 light, Color32 dark) const;
  void rect_stroke(Rect r, Rounding rounding, Stroke stroke) const;
  void shadow(Rect r, Rounding rounding, Shadow shadow) const;
  void circle(Vec2 center, float radius, Color32 fill, Stroke stroke) const;
  void circle_filled(Vec2 center, float radius, Color32 fill) const;
  void circle_stroke(Vec2 center, float radius, Stroke stroke) const;
  void line_segment(Vec2 a, Vec2 b, Stroke stroke) const;
  void hline(float x0, float x1, float y, Stroke stroke) const;
  void vline(float x, float y0, float y1, Stroke stroke) const;
  // Dashes of `dash_length` separated by `gap_length` along the polyline, starting `offset`
  // into the pattern.
  void dashed_line(const std::vector<Vec2>& points, Stroke stroke, float dash_length,
                   float gap_length, float offset = 0.0f) const;
  void path(std::vector<Vec2> points, bool closed, Color32 fill, Stroke stroke) const;
  void mesh(std::shared_ptr<const Mesh> mesh) const;
  // An image: `uv` in 0..1, tinted by `tint` (white: as it is).
  void image(TextureId texture, Rect r, Rect uv, Color32 tint) const;
  // Lays out and paints one line of text anchored at `pos`; gives the text's rectangle. A line
  // anchored at its left is laid out only as far as the clip shows (`row_head`), and the
  // rectangle is then that head's.
  Rect text(Vec2 pos, Align2 anchor, const std::string& text, FontId font, Color32 color) const;
  void galley(Vec2 pos, std::shared_ptr<const Galley> galley, Color32 color) const;
  [[nodiscard]] std::shared_ptr<const Galley> layout_no_wrap(std::string_view text,
                                                             const FontId& font,
                                                             Color32 color) const;
  void add_callback(Rect r, std::shared_ptr<PaintCallback> callback) const;

 private:
  [[nodiscard]] Color32 fade(Color32 c) const {
    return opacity_ >= 1.0f ? c : c.gamma_multiply(opacity_);
  }
  // The shape list of the painter's layer. It is looked up in the context once and kept while
  // the context's lists stay where they are (until the frame ends or another window's lists
  // are swapped in).
  [[nodiscard]] std::vector<ClippedShape>& shapes() const;
  // Marks the window pass's output as holding other characters than ASCII when `shape` may.
  void note_text(const Shape& shape) const;
  // Adds one shape, built in place in the layer's list.
  template <class S>
  void push(S&& s) const;
  Context ctx_;
  LayerId layer_;
  Rect clip_rect_;
  float opacity_ = 1.0f;
  mutable std::vector<ClippedShape>* shapes_ = nullptr;
  mutable std::uint64_t shapes_epoch_ = 0;
};

}  // namespace corvanthel_uikit
