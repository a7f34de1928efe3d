// The shapes painters record: rounded rectangles, circles, line segments, paths, text, meshes
// and paint callbacks, each with the clip rectangle it was painted under; and the shapes of a
// kept region, shared with its record.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <span>
#include <typeindex>
#include <unordered_map>
#include <variant>
#include <vector>

#include "corvanthel_uikit/fonts.hpp"
#include "corvanthel_uikit/texture.hpp"
#include "corvanthel_uikit/types.hpp"

namespace corvanthel_uikit {

struct Vertex {
  Vec2 pos;  // points
  Vec2 uv;   // 0..1 over the texture
  Color32 color;
  friend bool operator==(const Vertex&, const Vertex&) = default;
};

// Triangles: three indices each, into `vertices`, all sampling `texture_id`.
struct Mesh {
  std::vector<std::uint32_t> indices;
  std::vector<Vertex> vertices;
  TextureId texture_id = kFontTexture;

  void add_triangle(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
    indices.push_back(a);
    indices.push_back(b);
    indices.push_back(c);
  }
  // Appends a quad with texture coordinates `uv` (0..1).
  void add_rect_with_uv(const Rect& rect, const Rect& uv, Color32 color);
  [[nodiscard]] bool empty() const { return indices.empty(); }
};

// A type-keyed store owned by the GPU layer, where paint callbacks keep their pipelines and
// per-view state between frames. `lock` guards it: prepare steps hold it exclusively, paint
// steps shared.
class CallbackResources {
 public:
  template <class T>
  T* get() {
    auto it = items_.find(typeid(T));
    return it == items_.end() ? nullptr : static_cast<T*>(it->second.get());
  }
  template <class T>
  T& insert(std::shared_ptr<T> value) {
    T& ref = *value;
    items_[typeid(T)] = std::move(value);
    return ref;
  }
  template <class T>
  void remove() {
    items_.erase(typeid(T));
  }
  std::shared_mutex lock;

 private:
  std::unordered_map<std::type_index, std::shared_ptr<void>> items_;
};

struct PaintCallbackInfo {
  Rect rect;       // where the callback paints, points
  Rect clip_rect;  // points
  float pixels_per_point = 1.0f;
  Vec2 screen_size_px;
};

// Custom GPU drawing inside a rectangle: `prepare` runs before the frame's render pass (it may
// upload data), `paint` inside it. The GPU layer passes its own render state through `target`.
class PaintCallback {
 public:
  virtual ~PaintCallback() = default;
  virtual void prepare(const PaintCallbackInfo& info, CallbackResources& resources, void* target) {
    (void)info, (void)resources, (void)target;
  }
  virtual void paint(const PaintCallbackInfo& info, const CallbackResources& resources,
                     void* target) = 0;
};

struct ClippedShape;

namespace shape {
struct RectShape {
  Rect rect;
  Rounding rounding;
  Color32 fill;
  Stroke stroke;
  // Width of a soft edge fading the fill to transparent outside `rect` (shadows).
  float blur_width = 0.0f;
};
struct CircleShape {
  Vec2 center;
  float radius = 0.0f;
  Color32 fill;
  Stroke stroke;
};
struct LineSegment {
  Vec2 a, b;
  Stroke stroke;
};
// A polyline or polygon; a fill requires a convex polygon.
struct PathShape {
  std::vector<Vec2> points;
  bool closed = false;
  Color32 fill;
  Stroke stroke;
};
struct TextShape {
  Vec2 pos;  // where the galley's origin goes
  std::shared_ptr<const Galley> galley;
  std::optional<Color32> override_color;
  Stroke underline;
  // Set when the galley's text is ASCII only, as the galley says: passes over a frame's texts
  // that look for other characters skip this one without visiting its galley. Left unset, the
  // galley is asked.
  bool ascii = false;
};
struct MeshShape {
  std::shared_ptr<const Mesh> mesh;
};
struct CallbackShape {
  Rect rect;
  std::shared_ptr<PaintCallback> callback;
};
// A checkerboard over `rect`: `light` over the whole rectangle, then `dark` over every cell of
// side `cell` (counted from the rectangle's top-left corner, the last ones cut by its edges)
// whose row and column differ in parity. It paints what those rectangles painted one by one
// would, as one shape.
struct CheckerShape {
  Rect rect;
  float cell = 0.0f;
  Color32 light, dark;
  // Calls `f` with each rectangle and its colour, in painting order.
  template <class F>
  void rects(F&& f) const {
    f(rect, light);
    const float cols = std::ceil(rect.width() / cell), rows = std::ceil(rect.height() / cell);
    if (!(cols >= 1.0f) || !(rows >= 1.0f)) return;
    for (int r = 0; r < int(rows); ++r)
      for (int k = 0; k < int(cols); ++k) {
        if ((r + k) % 2 == 0) continue;
        const float x = rect.min.x + float(k) * cell, y = rect.min.y + float(r) * cell;
        f(Rect{{std::max(x, rect.min.x), std::max(y, rect.min.y)},
               {std::min(x + cell, rect.max.x), std::min(y + cell, rect.max.y)}},
          dark);
      }
  }
};
// What a kept region painted, drawn again from its record: its shapes in painting order, each
// under the clip rectangle it was painted under (the clip of the shape holding them is the
// region's, and is not applied again). The list is shared with the record, never copied, and
// never changes: the same list is the same painting, which the tessellator keeps the meshes of
// by its address. Consumers that look at single shapes spell these out (`spell_out`).
struct KeptShapes {
  std::shared_ptr<const std::vector<ClippedShape>> list;
};
}  // namespace shape

struct Shape;
using ShapeVariant =
    std::variant<std::monostate, shape::RectShape, shape::CircleShape, shape::LineSegment,
                 shape::PathShape, shape::TextShape, shape::MeshShape, shape::CallbackShape,
                 std::vector<Shape>, shape::CheckerShape, shape::KeptShapes>;
struct Shape {
  ShapeVariant v;
  // The bounding box of what the shape paints (for clipping and culling).
  [[nodiscard]] Rect visual_bounds() const;
};

struct ClippedShape {
  Rect clip_rect;
  Shape shape;
};

// Whether two frames' shapes paint the same pixels over the same textures: equal shapes in the
// same order under the same clips. Texts compare by galley (the font engine keeps a text's galley
// from frame to frame) and colours, meshes by their triangles. A paint callback draws what it
// likes, so shapes holding one never paint like others; nor does a NaN coordinate.
// A kept region's shapes compare as one: the same list is the same (unless it holds a paint
// callback), another list compares by its shapes.
[[nodiscard]] bool paint_the_same(std::span<const ClippedShape> a,
                                  std::span<const ClippedShape> b);

// Appends `shapes` to `out` with the shapes of every kept region (shape::KeptShapes) in their
// place, one by one, as painting them one after another would be.
void spell_out(std::span<const ClippedShape> shapes, std::vector<ClippedShape>& out);

}  // namespace corvanthel_uikit
