// Canvas geometry: pixel remapping of flips and quarter turns, the affine side of every canvas
// change, and the refresh of cached renderings afterwards.
#include "image/canvas_geom.hpp"

#include <cmath>
#include <cstring>
#include <limits>

#include "corvanthel_doc/document.hpp"
#include "corvanthel_vector/compiled_shape.hpp"
#include "layer/layer_cmds.hpp"
#include "layer/smart_cmds.hpp"
#include "type/type_cmds.hpp"
#include "vector/vector_cmds.hpp"

namespace corvanthel_engine {

namespace {

using corvanthel_doc::Document;
using corvanthel_doc::Fill;
using corvanthel_doc::Layer;
using corvanthel_doc::LayerContent;
using corvanthel_geom::Affine;
using corvanthel_geom::Point;
using corvanthel_geom::Rect;
using corvanthel_raster::Surface;

constexpr std::int64_t kI32Min = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t kI32Max = std::numeric_limits<std::int32_t>::max();

// The rectangle a source rectangle's pixels land in.
struct Span {
  std::int64_t x0, y0, x1, y1;
};

Span mapped(const Rect& r, const QuarterTurn& m) {
  const std::int64_t W = m.width, H = m.height;
  switch (m.kind) {
    case 0: return {W - r.x1, r.y0, W - r.x0, r.y1};
    case 1: return {r.x0, H - r.y1, r.x1, H - r.y0};
    case 2: return {W - r.x1, H - r.y1, W - r.x0, H - r.y0};
    case 3: return {H - r.y1, r.x0, H - r.y0, r.x1};
    default: return {r.y0, W - r.x1, r.y1, W - r.x0};
  }
}

// Index of the destination pixel of source pixel (i, j) of a w × h block (offsets inside the
// block), in a block whose width is `dw`.
std::size_t dest_index(std::int64_t i, std::int64_t j, std::int64_t w, std::int64_t h, std::int64_t dw,
                       std::uint8_t kind) {
  std::int64_t di = i, dj = j;
  switch (kind) {
    case 0: di = w - 1 - i; break;
    case 1: dj = h - 1 - j; break;
    case 2: di = w - 1 - i; dj = h - 1 - j; break;
    case 3: di = h - 1 - j; dj = i; break;
    default: di = j; dj = w - 1 - i; break;
  }
  return static_cast<std::size_t>(dj * dw + di);
}

Point apply(const Affine& a, double x, double y) {
  return {a.m[0] * x + a.m[2] * y + a.m[4], a.m[1] * x + a.m[3] * y + a.m[5]};
}

std::pair<double, double> apply_pair(const Affine& a, std::pair<double, double> p) {
  const Point q = apply(a, p.first, p.second);
  return {q.x, q.y};
}

double round_away(double v) { return std::round(v); }

void map_fill_angle(const Affine& a, Fill& fill) {
  if (auto* g = std::get_if<Fill::Gradient>(&fill.kind)) canvas_geom::map_gradient_angle(a, g->angle, g->offset);
}

// A new surface of the same format and default holding the content of `surface` block by
// block (one tile's share of the content bounds at a time): `place` gives the rectangle a block
// lands in, `index` the destination index of each source pixel. Bytes are copied unchanged.
template <typename Place, typename Index>
Surface copy_blocks(const Surface& surface, Place&& place, Index&& index) {
  Surface out = surface;
  out.clear_tiles();
  const Rect bounds = surface.content_bounds();
  if (bounds.is_empty()) return out;
  const std::size_t bpp = surface.format().bytes_per_pixel();
  for (const auto& [coord, tile] : surface.tiles()) {
    const Rect clip = corvanthel_geom::tile_rect(coord).intersect(bounds);
    if (clip.is_empty()) continue;
    const Span d = place(clip);
    // A block that would land beyond the 32-bit coordinate plane cannot be stored anywhere.
    if (d.x0 < kI32Min || d.y0 < kI32Min || d.x1 > kI32Max || d.y1 > kI32Max) continue;
    const std::vector<std::uint8_t> src = surface.to_interleaved(clip);
    std::vector<std::uint8_t> dst(src.size());
    const std::int64_t w = clip.width(), h = clip.height(), dw = d.x1 - d.x0;
    for (std::int64_t j = 0; j < h; ++j)
      for (std::int64_t i = 0; i < w; ++i)
        std::memcpy(dst.data() + index(i, j, w, h, dw) * bpp, src.data() + static_cast<std::size_t>(j * w + i) * bpp,
                    bpp);
    out.write_interleaved(Rect{static_cast<std::int32_t>(d.x0), static_cast<std::int32_t>(d.y0),
                               static_cast<std::int32_t>(d.x1), static_cast<std::int32_t>(d.y1)},
                          dst);
  }
  return out;
}

}  // namespace

namespace layer_multi_cmds {

Surface shift_surface(const Surface& surface, std::int32_t dx, std::int32_t dy) {
  return copy_blocks(
      surface,
      [&](const Rect& r) { return Span{std::int64_t{r.x0} + dx, std::int64_t{r.y0} + dy, std::int64_t{r.x1} + dx, std::int64_t{r.y1} + dy}; },
      [](std::int64_t i, std::int64_t j, std::int64_t, std::int64_t, std::int64_t dw) {
        return static_cast<std::size_t>(j * dw + i);
      });
}

}  // namespace layer_multi_cmds

namespace commands {

void translate_layer(const Document& doc, Layer& layer, std::int32_t dx, std::int32_t dy) {
  if (layer.effects.reference) {
    layer.effects.reference->first += dx;
    layer.effects.reference->second += dy;
  }
  if (layer.mask && layer.mask->linked) layer.mask->surface = layer_multi_cmds::shift_surface(layer.mask->surface, dx, dy);
  std::visit(
      [&](auto& content) {
        using K = std::decay_t<decltype(content)>;
        if constexpr (std::is_same_v<K, Surface>) {
          content = layer_multi_cmds::shift_surface(content, dx, dy);
        } else if constexpr (std::is_same_v<K, LayerContent::Group>) {
          if (content.artboard) content.artboard->rect = content.artboard->rect.translate(dx, dy);
          for (Layer& child : content.children.mut_all()) translate_layer(doc, child, dx, dy);
        } else if constexpr (std::is_same_v<K, corvanthel_doc::text::TextLayer>) {
          content.transform.m[4] += dx;
          content.transform.m[5] += dy;
          // No text engine lays the text out again here, so its rendering moves with it.
          if (content.cache) content.cache = layer_multi_cmds::shift_surface(*content.cache, dx, dy);
        } else if constexpr (std::is_same_v<K, LayerContent::Smart>) {
          smart_cmds::shift_smart(content, dx, dy);
        }
      },
      layer.content.kind);
}

}  // namespace commands

namespace pixels {

Surface remap_surface(const Surface& surface, const QuarterTurn& map) {
  return copy_blocks(surface, [&](const Rect& clip) { return mapped(clip, map); },
                     [&](std::int64_t i, std::int64_t j, std::int64_t w, std::int64_t h, std::int64_t dw) {
                       return dest_index(i, j, w, h, dw, map.kind);
                     });
}

}  // namespace pixels

namespace canvas_geom {

Affine turn_affine(const QuarterTurn& map) {
  const double W = map.width, H = map.height;
  switch (map.kind) {
    case 0: return Affine{{-1, 0, 0, 1, W, 0}};
    case 1: return Affine{{1, 0, 0, -1, 0, H}};
    case 2: return Affine{{-1, 0, 0, -1, W, H}};
    case 3: return Affine{{0, 1, -1, 0, H, 0}};
    default: return Affine{{0, -1, 1, 0, 0, W}};
  }
}

Rect map_rect(const Affine& a, const Rect& r) {
  if (r.is_empty()) return r;
  const Point c[4] = {apply(a, r.x0, r.y0), apply(a, r.x1, r.y0), apply(a, r.x1, r.y1), apply(a, r.x0, r.y1)};
  double x0 = c[0].x, x1 = c[0].x, y0 = c[0].y, y1 = c[0].y;
  for (const Point& p : c) {
    x0 = std::min(x0, p.x);
    x1 = std::max(x1, p.x);
    y0 = std::min(y0, p.y);
    y1 = std::max(y1, p.y);
  }
  const auto fix = [](double v) {
    constexpr double kLo = -1073741824.0, kHi = 1073741823.0;
    if (std::isnan(v)) return std::int32_t{0};
    return static_cast<std::int32_t>(std::clamp(round_away(v), kLo, kHi));
  };
  return {fix(x0), fix(y0), fix(x1), fix(y1)};
}

void map_gradient_angle(const Affine& a, float& angle, std::pair<float, float>& offset) {
  const double t = static_cast<double>(angle) * 0.017453292519943295;
  const double u = a.m[0] * std::cos(t) - a.m[2] * std::sin(t);
  const double v = a.m[1] * std::cos(t) - a.m[3] * std::sin(t);
  if (std::abs(u) >= 1e-9 || std::abs(v) >= 1e-9) {
    double deg = std::atan2(-v, u) * 57.29577951308232;
    if (std::abs(deg - std::round(deg)) <= 1e-6) deg = std::round(deg);
    if (deg <= -180.0) deg += 360.0;
    angle = static_cast<float>(deg);
  }
  const double ox = offset.first, oy = offset.second;
  offset = {static_cast<float>(a.m[0] * ox + a.m[2] * oy), static_cast<float>(a.m[1] * ox + a.m[3] * oy)};
}

void transform_doc_marks(Document& doc, const Affine& a) {
  for (auto& p : doc.paths) p.path = p.path.transform(a);
  if (doc.work_path) doc.work_path = doc.work_path->transform(a);
  for (auto& note : doc.notes) {
    note.position = apply_pair(a, note.position);
    const auto& r = note.popup;
    const Point c[4] = {apply(a, r[0], r[1]), apply(a, r[2], r[1]), apply(a, r[2], r[3]), apply(a, r[0], r[3])};
    std::array<double, 4> box = {c[0].x, c[0].y, c[0].x, c[0].y};
    for (const Point& p : c) box = {std::min(box[0], p.x), std::min(box[1], p.y), std::max(box[2], p.x), std::max(box[3], p.y)};
    note.popup = box;
  }
  for (auto& group : doc.measurement.count_groups)
    for (auto& p : group.points) p = apply_pair(a, p);
  if (auto& ruler = doc.measurement.ruler) {
    ruler->start = apply_pair(a, ruler->start);
    ruler->end = apply_pair(a, ruler->end);
    if (ruler->protractor) ruler->protractor = apply_pair(a, *ruler->protractor);
  }
  for (auto& slice : doc.slices.list) slice.rect = map_rect(a, slice.rect);
  auto& g = doc.guides;
  const double A = a.m[0], b = a.m[1], c = a.m[2], d = a.m[3], tx = a.m[4], ty = a.m[5];
  if (std::abs(b) < 1e-9 && std::abs(c) < 1e-9) {
    for (float& y : g.horizontal) y = static_cast<float>(ty + d * y);
    for (float& x : g.vertical) x = static_cast<float>(tx + A * x);
  } else if (std::abs(A) < 1e-9 && std::abs(d) < 1e-9) {
    std::vector<float> horizontal, vertical;
    for (float x : g.vertical) horizontal.push_back(static_cast<float>(ty + b * x));
    for (float y : g.horizontal) vertical.push_back(static_cast<float>(tx + c * y));
    g.horizontal = std::move(horizontal);
    g.vertical = std::move(vertical);
  } else {
    g.horizontal.clear();
    g.vertical.clear();
  }
}

void transform_layer_geometry(Layer& layer, const Affine& a, bool with_content, float resolution) {
  if (layer.vector_mask) layer.vector_mask->path = layer.vector_mask->path.transform(a);
  if (layer.effects.reference) layer.effects.reference = apply_pair(a, *layer.effects.reference);
  if (layer.fill_cache) {
    if (!with_content)
      layer.fill_cache.reset();
    else
      map_fill_angle(a, layer.fill_cache->fill);
  }
  std::visit(
      [&](auto& content) {
        using K = std::decay_t<decltype(content)>;
        if constexpr (std::is_same_v<K, LayerContent::Group>) {
          if (content.artboard) content.artboard->rect = map_rect(a, content.artboard->rect);
          for (Layer& child : content.children.mut_all()) transform_layer_geometry(child, a, with_content, resolution);
        } else if constexpr (std::is_same_v<K, Fill>) {
          map_fill_angle(a, content);
        } else if constexpr (std::is_same_v<K, corvanthel_doc::text::TextLayer>) {
          // The text space is placed by the old transform, then by the canvas map. The kept
          // PSD type data is left for the type engine to rebuild when the layer is written.
          if (with_content) content.transform = content.transform.then(a);
        } else if constexpr (std::is_same_v<K, corvanthel_doc::vector::ShapeLayer>) {
          if (content.fill) map_fill_angle(a, *content.fill);
          if (with_content) vector_cmds::transform_shape(content, a);
        } else if constexpr (std::is_same_v<K, LayerContent::Smart>) {
          if (with_content) content.transform = content.transform.then(a);
        }
      },
      layer.content.kind);
}

namespace refresh {

void rec(const Document& doc, corvanthel_doc::LayerList& layers, bool full) {
  const auto format = commands::layer_pixel_format(doc);
  const Rect canvas = Rect::from_size(0, 0, doc.size.width, doc.size.height);
  for (std::size_t i = 0; i < layers.size(); ++i) {
    const Layer& layer = layers[i];
    // Only shapes and the groups around them change: other layers stay shared.
    if (std::holds_alternative<corvanthel_doc::vector::ShapeLayer>(layer.content.kind)) {
      auto& shape = std::get<corvanthel_doc::vector::ShapeLayer>(layers.mut(i).content.kind);
      shape.cache = corvanthel_vector::render_shape(shape, format, canvas);
    } else if (std::holds_alternative<corvanthel_doc::text::TextLayer>(layer.content.kind)) {
      // Text is laid out again at its new place; a layer whose font is missing keeps its pixels.
      type_cmds::refresh_geometry(
          doc, std::get<corvanthel_doc::text::TextLayer>(layers.mut(i).content.kind));
    } else if (layer.is_group()) {
      rec(doc, layers.mut(i).content.as_group()->children, full);
    }
    // Smart-object rendering has no renderer in this build: those layers keep the renderings
    // they have, as they do when a source is missing.
  }
}

}  // namespace refresh

}  // namespace canvas_geom

}  // namespace corvanthel_engine
