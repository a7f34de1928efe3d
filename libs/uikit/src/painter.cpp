// Painters: shapes recorded into the context's layers; also shape bounds and small mesh helpers.
#include "corvanthel_uikit/painter.hpp"

#include <algorithm>
#include <cmath>
#include <type_traits>

#include "context_impl.hpp"
#include "corvanthel_base/overloaded.hpp"

namespace corvanthel_uikit {

void Mesh::add_rect_with_uv(const Rect& rect, const Rect& uv, Color32 color) {
  // Each list grows once, by the whole quad.
  auto i = std::uint32_t(vertices.size());
  vertices.insert(vertices.end(), {Vertex{rect.left_top(), uv.left_top(), color},
                                   Vertex{rect.right_top(), uv.right_top(), color},
                                   Vertex{rect.left_bottom(), uv.left_bottom(), color},
                                   Vertex{rect.right_bottom(), uv.right_bottom(), color}});
  indices.insert(indices.end(), {i, i + 1, i + 2, i + 2, i + 1, i + 3});
}

Rect Shape::visual_bounds() const {
  return std::visit(
      corvanthel_base::overloaded{
          [](const std::monostate&) { return Rect::nothing(); },
          [](const shape::RectShape& s) {
            return s.rect.expand(s.stroke.width / 2 + s.blur_width);
          },
          [](const shape::CircleShape& s) {
            return Rect::from_center_size(s.center, Vec2::splat(2 * s.radius + s.stroke.width));
          },
          [](const shape::LineSegment& s) {
            return Rect::from_min_max(s.a.min(s.b), s.a.max(s.b)).expand(s.stroke.width / 2);
          },
          [](const shape::PathShape& s) {
            Rect r = Rect::nothing();
            for (Vec2 p : s.points) r = r.union_with({p, p});
            return r.expand(s.stroke.width / 2);
          },
          [](const shape::TextShape& s) {
            return s.galley ? s.galley->rect.translate(s.pos) : Rect::nothing();
          },
          [](const shape::MeshShape& s) {
            Rect r = Rect::nothing();
            if (s.mesh) {
              for (const Vertex& v : s.mesh->vertices) r = r.union_with({v.pos, v.pos});
            }
            return r;
          },
          [](const shape::CallbackShape& s) { return s.rect; },
          [](const std::vector<Shape>& v) {
            Rect r = Rect::nothing();
            for (const Shape& s : v) r = r.union_with(s.visual_bounds());
            return r;
          },
          [](const shape::CheckerShape& s) { return s.rect; },
          [](const shape::KeptShapes& s) {
            Rect r = Rect::nothing();
            if (s.list) {
              for (const ClippedShape& c : *s.list) r = r.union_with(c.shape.visual_bounds());
            }
            return r;
          }},
      v);
}

namespace {

bool same_mesh(const std::shared_ptr<const Mesh>& a, const std::shared_ptr<const Mesh>& b) {
  if (a == b) return true;
  if (!a || !b) return false;
  return a->texture_id == b->texture_id && a->indices == b->indices && a->vertices == b->vertices;
}

// Whether `shape` holds a paint callback, which paints like no other shape, itself included.
bool holds_callback(const Shape& shape) {
  if (std::holds_alternative<shape::CallbackShape>(shape.v)) return true;
  if (const auto* list = std::get_if<std::vector<Shape>>(&shape.v))
    return std::ranges::any_of(*list, holds_callback);
  if (const auto* kept = std::get_if<shape::KeptShapes>(&shape.v))
    return kept->list && std::ranges::any_of(*kept->list, [](const ClippedShape& c) {
             return holds_callback(c.shape);
           });
  return false;
}

bool same_shape(const Shape& a, const Shape& b) {
  if (a.v.index() != b.v.index()) return false;
  return std::visit(
      [&](const auto& x) {
        using T = std::decay_t<decltype(x)>;
        const T& y = std::get<T>(b.v);
        if constexpr (std::is_same_v<T, std::monostate>) {
          return true;
        } else if constexpr (std::is_same_v<T, shape::RectShape>) {
          return x.rect == y.rect && x.rounding == y.rounding && x.fill == y.fill &&
                 x.stroke == y.stroke && x.blur_width == y.blur_width;
        } else if constexpr (std::is_same_v<T, shape::CircleShape>) {
          return x.center == y.center && x.radius == y.radius && x.fill == y.fill &&
                 x.stroke == y.stroke;
        } else if constexpr (std::is_same_v<T, shape::LineSegment>) {
          return x.a == y.a && x.b == y.b && x.stroke == y.stroke;
        } else if constexpr (std::is_same_v<T, shape::PathShape>) {
          return x.points == y.points && x.closed == y.closed && x.fill == y.fill &&
                 x.stroke == y.stroke;
        } else if constexpr (std::is_same_v<T, shape::TextShape>) {
          return x.pos == y.pos && x.galley == y.galley && x.override_color == y.override_color &&
                 x.underline == y.underline;
        } else if constexpr (std::is_same_v<T, shape::MeshShape>) {
          return same_mesh(x.mesh, y.mesh);
        } else if constexpr (std::is_same_v<T, shape::CallbackShape>) {
          return false;
        } else if constexpr (std::is_same_v<T, shape::CheckerShape>) {
          return x.rect == y.rect && x.cell == y.cell && x.light == y.light && x.dark == y.dark;
        } else if constexpr (std::is_same_v<T, shape::KeptShapes>) {
          // The same list paints as it did, unless a paint callback in it paints otherwise.
          if (x.list == y.list) return !holds_callback(a);
          return x.list && y.list && paint_the_same(*x.list, *y.list);
        } else {
          return std::ranges::equal(x, y, same_shape);
        }
      },
      a.v);
}

}  // namespace

void spell_out(std::span<const ClippedShape> shapes, std::vector<ClippedShape>& out) {
  for (const ClippedShape& c : shapes) {
    if (const auto* kept = std::get_if<shape::KeptShapes>(&c.shape.v)) {
      if (kept->list) spell_out(*kept->list, out);
    } else {
      out.push_back(c);
    }
  }
}

bool paint_the_same(std::span<const ClippedShape> a, std::span<const ClippedShape> b) {
  return std::ranges::equal(a, b, [](const ClippedShape& x, const ClippedShape& y) {
    return x.clip_rect == y.clip_rect && same_shape(x.shape, y.shape);
  });
}

Painter::Painter(Context ctx, LayerId layer, Rect clip_rect)
    : ctx_(std::move(ctx)), layer_(layer), clip_rect_(clip_rect) {}

Painter Painter::with_clip_rect(Rect r) const {
  Painter p = *this;
  p.clip_rect_ = r;
  return p;
}
Painter Painter::with_layer_id(LayerId layer) const {
  Painter p = *this;
  p.layer_ = layer;
  p.shapes_ = nullptr;
  return p;
}

namespace {
// The layer's list in the context's map; out of line, so that the painting calls, which find
// their painter's kept list nearly always, keep their shapes' fields in registers.
[[gnu::noinline]] std::vector<ClippedShape>* layer_list(Context::Impl& s, LayerId layer) {
  return &s.graphics[layer];
}
}  // namespace

[[gnu::always_inline]] inline std::vector<ClippedShape>& Painter::shapes() const {
  Context::Impl& s = ctx_.impl();
  if (!shapes_ || shapes_epoch_ != s.graphics_epoch) [[unlikely]] {
    shapes_ = layer_list(s, layer_);
    shapes_epoch_ = s.graphics_epoch;
  }
  return *shapes_;
}

namespace {
// A shape of alternative `S` made where it is to stay: the list's new element takes the shape
// this gives back as its own, without a move through the variant's generic move, and without
// an empty shape made first and reset through its generic destructor.
template <class S>
struct ShapeOf {
  S&& s;
  operator Shape() && {  // NOLINT(google-explicit-constructor): only ever converted in place
    return Shape{ShapeVariant(std::in_place_type<std::decay_t<S>>, std::forward<S>(s))};
  }
};
}  // namespace

template <class S>
void Painter::push(S&& s) const {
  shapes().emplace_back(clip_rect_, ShapeOf<S>{std::forward<S>(s)});
}

// The rectangle and its corners come in registers as halves: written field by field into the
// new shape, they go straight to it. Put together as one shape first, they were written in
// halves and read back whole straight after, which waits for the writes each time.
// (Not joined into whole-vector copies either, which would read the halves back whole from
// where they were put aside.)
// The option is the GNU compiler's own; clang does not pair the halves this way.
#if defined(__clang__)
#define CORVANTHEL_FIELD_BY_FIELD
#else
#define CORVANTHEL_FIELD_BY_FIELD [[gnu::optimize("no-tree-slp-vectorize")]]
#endif
CORVANTHEL_FIELD_BY_FIELD void Painter::rect(Rect r, Rounding rounding, Color32 fill,
                                             Stroke stroke) const {
  std::vector<ClippedShape>& list = shapes();
  ClippedShape& c = list.emplace_back(clip_rect_, ShapeOf<shape::RectShape>{shape::RectShape{}});
  shape::RectShape& s = *std::get_if<shape::RectShape>(&c.shape.v);
  s.rect.min = r.min;
  s.rect.max = r.max;
  s.rounding.nw = rounding.nw, s.rounding.ne = rounding.ne;
  s.rounding.sw = rounding.sw, s.rounding.se = rounding.se;
  s.fill = fade(fill);
  s.stroke = {stroke.width, fade(stroke.color)};
}
#undef CORVANTHEL_FIELD_BY_FIELD

namespace {
// Whether `shape` may hold a text of characters other than ASCII: a text whose galley is not
// known to be ASCII only, or one inside a group.
bool beyond_ascii(const Shape& shape) {
  if (const auto* t = std::get_if<shape::TextShape>(&shape.v))
    return !t->ascii && !(t->galley && t->galley->ascii);
  if (const auto* list = std::get_if<std::vector<Shape>>(&shape.v))
    return std::ranges::any_of(*list, beyond_ascii);
  if (const auto* kept = std::get_if<shape::KeptShapes>(&shape.v))
    return kept->list && std::ranges::any_of(*kept->list, [](const ClippedShape& c) {
             return beyond_ascii(c.shape);
           });
  return false;
}
}  // namespace

void Painter::note_text(const Shape& shape) const {
  if (beyond_ascii(shape)) ctx_.impl().texts_beyond_ascii = true;
}

void Painter::add(Shape shape) const {
  note_text(shape);
  shapes().push_back(ClippedShape{clip_rect_, std::move(shape)});
}
void Painter::extend(std::vector<Shape> shapes) const {
  auto& list = this->shapes();
  for (Shape& s : shapes) {
    note_text(s);
    list.push_back(ClippedShape{clip_rect_, std::move(s)});
  }
}

void Painter::checker(Rect r, float cell, Color32 light, Color32 dark) const {
  push(shape::CheckerShape{r, cell, fade(light), fade(dark)});
}

void Painter::rect_filled(Rect r, Rounding rounding, Color32 fill) const {
  rect(r, rounding, fill, {});
}
void Painter::rect_stroke(Rect r, Rounding rounding, Stroke stroke) const {
  rect(r, rounding, {}, stroke);
}
Shape Painter::shadow_shape(Rect r, Rounding rounding, Shadow s) {
  if (s.is_none()) return {};
  // The soft edge straddles the outline of the offset and spread shape.
  Rect body = r.translate(s.offset).expand(s.spread);
  Rounding rr = rounding;
  for (float* c : {&rr.nw, &rr.ne, &rr.sw, &rr.se}) *c = std::max(0.0f, *c + s.spread);
  return Shape{shape::RectShape{body, rr, s.color, {}, s.blur}};
}

void Painter::shadow(Rect r, Rounding rounding, Shadow s) const {
  s.color = fade(s.color);
  add(shadow_shape(r, rounding, s));
}

std::size_t Painter::add_placeholder() const {
  auto& list = shapes();
  list.push_back(ClippedShape{clip_rect_, Shape{}});
  return list.size() - 1;
}

void Painter::set_shape(std::size_t index, Shape shape) const {
  auto& list = shapes();
  if (index >= list.size()) return;
  note_text(shape);
  list[index].shape = std::move(shape);
}

void Painter::circle(Vec2 center, float radius, Color32 fill, Stroke stroke) const {
  std::vector<ClippedShape>& list = shapes();  // first, as for rectangles
  stroke.color = fade(stroke.color);
  list.emplace_back(clip_rect_, ShapeOf<shape::CircleShape>{
                                    shape::CircleShape{center, radius, fade(fill), stroke}});
}
void Painter::circle_filled(Vec2 center, float radius, Color32 fill) const {
  circle(center, radius, fill, {});
}
void Painter::circle_stroke(Vec2 center, float radius, Stroke stroke) const {
  circle(center, radius, {}, stroke);
}
void Painter::line_segment(Vec2 a, Vec2 b, Stroke stroke) const {
  std::vector<ClippedShape>& list = shapes();  // first, as for rectangles
  stroke.color = fade(stroke.color);
  list.emplace_back(clip_rect_,
                    ShapeOf<shape::LineSegment>{shape::LineSegment{a, b, stroke}});
}
void Painter::hline(float x0, float x1, float y, Stroke stroke) const {
  line_segment({x0, y}, {x1, y}, stroke);
}
void Painter::vline(float x, float y0, float y1, Stroke stroke) const {
  line_segment({x, y0}, {x, y1}, stroke);
}

void Painter::dashed_line(const std::vector<Vec2>& points, Stroke stroke, float dash_length,
                          float gap_length, float offset) const {
  if (points.size() < 2 || dash_length <= 0.0f || gap_length < 0.0f) return;
  float period = dash_length + gap_length;
  // Position within the pattern: [0, dash) draws, [dash, period) is a gap.
  float phase = std::fmod(offset, period);
  if (phase < 0.0f) phase += period;
  std::vector<Shape> dashes;
  for (std::size_t i = 0; i + 1 < points.size(); ++i) {
    Vec2 a = points[i], b = points[i + 1];
    float len = (b - a).length();
    if (len <= 0.0f) continue;
    Vec2 dir = (b - a) / len;
    float t = 0.0f;
    while (t < len) {
      float room = (phase < dash_length ? dash_length : period) - phase;
      float step = std::min(room, len - t);
      if (phase < dash_length) {
        dashes.push_back(Shape{shape::LineSegment{
            a + dir * t, a + dir * (t + step), {stroke.width, fade(stroke.color)}}});
      }
      t += step;
      phase += step;
      if (phase >= period) phase -= period;
    }
  }
  extend(std::move(dashes));
}

void Painter::path(std::vector<Vec2> points, bool closed, Color32 fill, Stroke stroke) const {
  stroke.color = fade(stroke.color);
  push(shape::PathShape{std::move(points), closed, fade(fill), stroke});
}
void Painter::mesh(std::shared_ptr<const Mesh> m) const {
  add(Shape{shape::MeshShape{std::move(m)}});
}

void Painter::image(TextureId texture, Rect r, Rect uv, Color32 tint) const {
  push(shape::MeshShape{ctx_.impl().image_mesh({texture, r, uv, fade(tint)})});
}

std::shared_ptr<const Galley> Painter::layout_no_wrap(std::string_view text, const FontId& font,
                                                      Color32 color) const {
  return ctx_.layout(text, font, color);
}

Rect Painter::text(Vec2 pos, Align2 anchor, const std::string& text, FontId font,
                   Color32 color) const {
  // A line that starts at `pos` shows no further than the clip's right edge: a longer one is laid
  // out only as far as that. (A text of several lines is laid out whole.)
  std::string_view shown = text;
  if (anchor.x == Align::Min) {
    const std::string_view head = row_head(text, font, clip_rect_.max.x - pos.x);
    if (head.size() < text.size() && text.find('\n') == std::string::npos) shown = head;
  }
  auto g = layout_no_wrap(shown, font, color);
  Rect r = anchor.anchor_size(pos, g->size());
  galley(r.min, g, color);
  return r;
}

void Painter::galley(Vec2 pos, std::shared_ptr<const Galley> g, Color32 color) const {
  if (!g || g->rows.empty()) return;
  std::optional<Color32> over;
  if (color != g->color || opacity_ < 1.0f) over = fade(color);
  const bool ascii = g->ascii;
  if (!ascii) ctx_.impl().texts_beyond_ascii = true;
  push(shape::TextShape{pos, std::move(g), over, {}, ascii});
}

void Painter::add_callback(Rect r, std::shared_ptr<PaintCallback> callback) const {
  add(Shape{shape::CallbackShape{r, std::move(callback)}});
}

}  // namespace corvanthel_uikit
