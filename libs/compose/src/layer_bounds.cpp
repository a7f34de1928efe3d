/*
 * Works out where a layer can put pixels, reads its mask values, and hashes its state so that
 * changes can be noticed. layer_bounds gives the extent of the content alone; composite_bounds and
 * empty_in add the margin of the effects, and both depend on transparent_outside, because an
 * extent says nothing about a surface that is visible where it has no tiles. layer_identity feeds
 * a layer and its children into a hasher, with surface_fp standing for the pixels. split_parts
 * reads a stroked shape as separate fill and stroke buffers together with the values from
 * mask_vals.
 */
#include "corvanthel_compose/layer_bounds.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "bounds.hpp"
#include "corvanthel_compose/effects.hpp"
#include "corvanthel_doc/layer.hpp"
#include "corvanthel_raster/pixel.hpp"
#include "detail.hpp"
#include "corvanthel_compose/masks.hpp"
#include "corvanthel_compose/shape_split.hpp"

namespace corvanthel_compose {

using corvanthel_doc::LayerContent;
using corvanthel_raster::Surface;

// The switch for the whole set wins: with it off, individually enabled effects do not count.
bool has_enabled_effect(const Layer& layer) {
  if (!layer.effects.enabled) return false;
  return std::any_of(layer.effects.items.begin(), layer.effects.items.end(), [](const auto& e) { return e.enabled(); });
}

namespace detail {

// The sums are made in 64 bits and then held to the 32-bit range, so an edge at 2147483647 grown
// by 2 stays there and does not wrap. An empty rect can grow into one with area ({5,5,5,5} by 2
// gives {3,3,7,7}), so callers that want empty to stay empty test before calling.
Rect grow(const Rect& r, std::int64_t m) {
  const auto sat = [](std::int64_t v) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
  };
  return {sat(r.x0 - m), sat(r.y0 - m), sat(std::int64_t(r.x1) + m), sat(std::int64_t(r.y1) + m)};
}

std::int32_t floor_to_i32(double v) {
  // Only NaN differs from itself; it becomes 0. The limits are compared before the cast because
  // converting an out-of-range double to an integer is undefined.
  if (!(v == v)) return 0;
  const double f = std::floor(v);
  if (f <= double(std::numeric_limits<std::int32_t>::min())) return std::numeric_limits<std::int32_t>::min();
  if (f >= double(std::numeric_limits<std::int32_t>::max())) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(f);
}

// The same NaN and range rules as floor_to_i32, rounding up: 0.2 gives 1.
std::int32_t ceil_to_i32(double v) {
  if (!(v == v)) return 0;
  const double c = std::ceil(v);
  if (c <= double(std::numeric_limits<std::int32_t>::min())) return std::numeric_limits<std::int32_t>::min();
  if (c >= double(std::numeric_limits<std::int32_t>::max())) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(c);
}

std::optional<Rect> floored_control_bounds(const corvanthel_doc::vector::Path& path) {
  const auto cb = path.control_bounds();
  if (!cb) return std::nullopt;
  // The right and bottom edges are floored as well, so a path spanning 1.5 to 4.7 gives 1 to 4,
  // and one lying within a single pixel column or row gives no bounds.
  const Rect r{floor_to_i32((*cb)[0]), floor_to_i32((*cb)[1]), floor_to_i32((*cb)[2]), floor_to_i32((*cb)[3])};
  if (r.is_empty()) return std::nullopt;
  return r;
}

// Tells whether places without tiles are invisible. Alpha is the last value of the default pixel,
// and a format without alpha is opaque everywhere.
bool default_transparent(const Surface& s) {
  if (!s.format().alpha) return false;
  const std::vector<float> d = s.default_pixel();
  return !d.empty() && d.back() <= 0.0f;
}

Rect normalize(const Rect& r) { return r.is_empty() ? kEmptyRect : r; }

void read_layer_rgba(const Surface& s, const Rect& rect, std::span<corvanthel_raster::Rgba> out) {
  s.read_rgba_with(rect, out, &corvanthel_raster::to_rgba_unclamped);
  // Integer samples decode within 0..1 already; the 8- and 16-bit layers pay nothing here.
  if (s.format().sample != corvanthel_color::SampleType::F32 || !s.format().alpha) return;
  // The span and the rect may differ in size, so only the pixels common to both are touched.
  const std::size_t n =
      std::min(out.size(), static_cast<std::size_t>(std::max<std::int64_t>(rect.area(), 0)));
  for (std::size_t i = 0; i < n; ++i) out[i][3] = stored_alpha(out[i][3]);
}

}  // namespace detail

namespace {

bool path_has_knot(const corvanthel_doc::vector::Path& p) {
  return std::any_of(p.subpaths.begin(), p.subpaths.end(), [](const auto& s) { return !s.knots.empty(); });
}

}  // namespace

// The extent of the content before effects and masks. `canvas` is the answer for content with no
// edges of its own and does not clip the other kinds, so a caller may pass a much larger rect, as
// empty_in does.
Rect layer_bounds(const Layer& layer, const Rect& canvas) {
  // Pixels that read the default of a surface that is not transparent there lie everywhere, as
  // a fill's do: the layer is the whole canvas, as it is when tiles of that colour are written.
  if (const Surface* s = layer.content.pixels(); s && !detail::default_transparent(*s))
    return canvas;
  return std::visit(
      [&](const auto& c) -> Rect {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, LayerContent::Group>) {
          // An artboard's rect stands for the whole group, and its children are not consulted.
          if (c.artboard) return c.artboard->rect;
          Rect u = kEmptyRect;
          for (const Layer& child : c.children) {
            // Hidden children add nothing, so a group with no visible child gives kEmptyRect.
            if (!child.visible) continue;
            const Rect b = layer_bounds(child, canvas);
            if (!b.is_empty()) u = u.union_(b);
          }
          return u;
        } else if constexpr (std::is_same_v<T, corvanthel_doc::Fill>) {
          return canvas;
        } else if constexpr (std::is_same_v<T, corvanthel_doc::adjust::Adjustment>) {
          return kEmptyRect;
        } else if constexpr (std::is_same_v<T, corvanthel_doc::vector::ShapeLayer>) {
          Rect b = c.cache ? bounds::content_bounds(*c.cache) : kEmptyRect;
          const bool stroke = c.stroke && c.stroke->width > 0.0f;
          // With an effect on, the path counts beside the cached pixels, so a filled shape whose
          // cache is missing or empty still has an extent for its style. An inverted path is left
          // out because its control points do not enclose what it fills.
          if (!stroke && c.fill && path_has_knot(c.path) && !c.path.inverted && has_enabled_effect(layer)) {
            if (const auto cb = detail::floored_control_bounds(c.path)) b = b.is_empty() ? *cb : cb->union_(b);
          }
          return detail::normalize(b);
        } else {
          const Surface* s = layer.content.pixels();
          return s ? detail::normalize(bounds::content_bounds(*s)) : kEmptyRect;
        }
      },
      layer.content.kind);
}

// Tells whether layer_bounds may be taken as the limit of what the layer draws. A group qualifies
// when all its visible children do, and so does a group without children.
bool transparent_outside(const Layer& layer) {
  if (const auto* g = layer.content.as_group()) {
    return std::all_of(g->children.begin(), g->children.end(),
                       [](const Layer& c) { return !c.visible || transparent_outside(c); });
  }
  // Both kinds already have a fixed answer in layer_bounds: nothing for an adjustment, the whole
  // canvas for a fill.
  if (std::holds_alternative<corvanthel_doc::adjust::Adjustment>(layer.content.kind) ||
      std::holds_alternative<corvanthel_doc::Fill>(layer.content.kind))
    return true;
  // A stroked shape drawn with its fill and stroke apart draws the fill from its path, and an
  // inverted path fills everything outside it, wherever the cache holds tiles or not.
  if (const auto* shape = std::get_if<corvanthel_doc::vector::ShapeLayer>(&layer.content.kind);
      shape && shape->stroke && shape->fill && shape->path.inverted)
    return false;
  const Surface* s = layer.content.pixels();
  return !s || detail::default_transparent(*s);
}

// The part of the canvas the layer can touch, effects included. nullopt means that no limit can be
// given, while kEmptyRect means that the layer has no extent there; callers must keep the two
// apart. Content from 10 to 20 with a margin of 5 on a canvas from 0 to 22 gives 5 to 22.
std::optional<Rect> composite_bounds(const Layer& layer, const Rect& canvas) {
  if (!transparent_outside(layer)) return std::nullopt;
  if (std::holds_alternative<corvanthel_doc::adjust::Adjustment>(layer.content.kind)) return kEmptyRect;
  Rect r = kEmptyRect;
  const auto* g = layer.content.as_group();
  // The children are visited here, not through layer_bounds, so that the margin of each child's
  // own effects is included; the group's effects then grow the union. An artboard takes the other
  // branch and gives its rect.
  if (g && !g->artboard) {
    for (const Layer& child : g->children) {
      if (!child.visible) continue;
      const auto b = composite_bounds(child, canvas);
      if (!b) return std::nullopt;
      r = r.union_(*b);
    }
  } else {
    r = layer_bounds(layer, canvas);
  }
  // Tested before growing, since the margin would turn an empty rect into a visible one.
  if (r.is_empty()) return kEmptyRect;
  const std::int64_t m = has_enabled_effect(layer) ? effects::margin(layer.effects) : 0;
  return detail::normalize(detail::grow(r, m).intersect(canvas));
}

// True means that the layer has nothing to draw in `rect`; false only means that it may have
// something, so a doubtful case must answer false.
bool empty_in(const Layer& layer, const Rect& rect) {
  if (has_enabled_effect(layer)) {
    if (!transparent_outside(layer)) return false;
    // Stands in for the canvas, which is not known here, so a fill gets a vast extent. Its sides
    // of 2^30 - 1 still fit in 32 bits, with room left to grow.
    constexpr Rect kHuge{-536870912, -536870912, 536870911, 536870911};
    const Rect b = layer_bounds(layer, kHuge);
    if (b.is_empty()) return true;
    return !detail::grow(b, effects::margin(layer.effects)).intersects(rect);
  }
  // These kinds are not examined further: a group's children, for example, are not searched for
  // tiles.
  if (layer.content.as_group() || std::holds_alternative<corvanthel_doc::adjust::Adjustment>(layer.content.kind) ||
      std::holds_alternative<corvanthel_doc::Fill>(layer.content.kind))
    return false;
  const Surface* s = layer.content.pixels();
  if (!s) return true;
  // Having no tiles is not enough, because pixels without a tile read the surface's default, which
  // must be transparent too.
  return !s->has_tiles_in(rect) && transparent_outside(layer);
}

namespace {

// Agrees with feather_of in masks.cpp: NaN, infinite, zero and negative feathers all count as
// none.
bool feathered(float feather) { return std::isfinite(feather) && std::clamp(feather, 0.0f, 1000.0f) > 0.0f; }

}  // namespace

// A blur needs neighbours beyond the edge of `rect`, so feathered masks are read from the one
// surface that combined_mask builds for the canvas, while unfeathered ones are evaluated directly
// over `rect`. nullopt means that no mask values apply.
std::optional<std::vector<float>> mask_vals(const Layer& layer, const Rect& rect, const Ctx& ctx) {
  const bool mask_feather = layer.mask && layer.mask->enabled && feathered(layer.mask->feather);
  const bool vector_feather = layer.vector_mask && layer.vector_mask->enabled && feathered(layer.vector_mask->feather);
  if (mask_feather || vector_feather) {
    if (const auto combined = masks::combined_mask(layer, ctx.canvas)) return combined->read_region(rect);
  }
  std::optional<std::vector<float>> v;
  if (layer.vector_mask && layer.vector_mask->enabled) v = ctx.vector_masks.values(*layer.vector_mask, rect);
  if (!layer.mask) return v;
  std::vector<float> l;
  layer.mask->values_into(rect, l);
  if (v) {
    // Cut to the shorter list so neither is read past its end. The masks multiply: 0.5 and 0.5
    // give 0.25.
    const std::size_t n = std::min(l.size(), v->size());
    l.resize(n);
    for (std::size_t i = 0; i < n; ++i) l[i] *= (*v)[i];
  }
  return l;
}

// Identifies tiles by position and storage address, not by content, so the cost grows with the
// number of tiles and not of pixels. A pixel edit shows up here when it gives its tile new
// storage.
std::uint64_t surface_fp(const Surface& surface) {
  SipHasher13 h;
  h.write_u64(static_cast<std::uint64_t>(surface.format().mode));
  h.write_u64(static_cast<std::uint64_t>(surface.format().sample));
  h.write_u8(surface.format().alpha ? 1 : 0);
  for (float v : surface.default_pixel()) h.write_f32(v);
  std::uint64_t s = surface.tiles().size();
  for (const auto& [coord, tile] : surface.tiles()) {
    // ty fills bits 8 to 39 and tx starts at bit 40. Going through uint32_t first keeps the sign
    // bits of a negative ty out of tx's place.
    const std::uint64_t f = ((std::uint64_t(std::uint32_t(coord.tx)) << 40) | (std::uint64_t(std::uint32_t(coord.ty)) << 8)) ^
                            static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(tile->data.data()));
    // Adding makes the result independent of the order in which the tiles are visited. Each value
    // is scrambled first, so that two tiles exchanging their storage still alters the sum in
    // practice.
    s += (f ^ (f >> 29)) * 0x9e3779b97f4a7c15ULL;
  }
  h.write_u64(s);
  return h.finish();
}

// Everything that can alter the layer's look must be written here, or a change to it goes
// unnoticed by whoever compares the hashes. Fields are written in a fixed order, and children in
// stacking order, so reordering them changes the result.
void layer_identity(const Layer& layer, SipHasher13& h) {
  h.write_u64(layer.id.value);
  h.write_u8(layer.visible ? 1 : 0);
  h.write_f32(layer.opacity);
  h.write_f32(layer.fill_opacity);
  // How the layer blends into what lies below it: a group's coverage, and so its style, depends
  // on these settings of each child.
  h.write_u8(static_cast<std::uint8_t>(layer.blend));
  h.write_u8(layer.clipped ? 1 : 0);
  h.write_u32(layer.excluded_channels);
  h.write(corvanthel_doc::debug_string(layer.blend_if));
  // A byte that UTF-8 text never contains ends each piece of text, so one field cannot run into
  // the next.
  h.write_u8(0xFF);
  h.write_u8(static_cast<std::uint8_t>(layer.knockout));
  // Four flags share one byte: blend_clipped with mask_hides_effects gives 5.
  h.write_u8(static_cast<std::uint8_t>(
      (layer.blend_clipped ? 1 : 0) | (layer.blend_interior ? 2 : 0) |
      (layer.mask_hides_effects ? 4 : 0) | (layer.vector_mask_hides_effects ? 8 : 0)));
  // The kind goes in first, so two kinds whose data happen to write the same bytes still differ.
  h.write_u8(static_cast<std::uint8_t>(layer.content.kind.index()));
  std::visit(
      [&](const auto& c) {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, LayerContent::Group>) {
          for (const Layer& child : c.children) layer_identity(child, h);
          h.write(c.artboard ? corvanthel_doc::comps::debug_string(*c.artboard) : std::string("None"));
          h.write_u8(0xFF);
        } else if constexpr (std::is_same_v<T, corvanthel_doc::Fill>) {
          h.write(corvanthel_doc::debug_string(c));
          h.write_u8(0xFF);
          const auto* cache = layer.valid_fill_cache();
          h.write_u64(cache ? surface_fp(cache->surface) : 0);
        } else if constexpr (std::is_same_v<T, corvanthel_doc::vector::ShapeLayer>) {
          // The path shapes the style's coverage beside the rendered pixels.
          h.write(corvanthel_doc::vector::debug_string(c.path));
          h.write(c.fill ? corvanthel_doc::debug_string(*c.fill) : std::string("None"));
          h.write(c.stroke ? corvanthel_doc::vector::debug_string(*c.stroke) : std::string("None"));
          h.write(c.live ? corvanthel_doc::vector::debug_string(*c.live) : std::string("None"));
          h.write_u8(0xFF);
          const Surface* s = layer.content.pixels();
          h.write_u64(s ? surface_fp(*s) : 0);
        } else if constexpr (std::is_same_v<T, corvanthel_doc::adjust::Adjustment>) {
          h.write(corvanthel_doc::adjust::debug_string(c));
          h.write_u8(0xFF);
        } else {
          const Surface* s = layer.content.pixels();
          h.write_u64(s ? surface_fp(*s) : 0);
        }
      },
      layer.content.kind);
  if (layer.mask) {
    h.write_u64(surface_fp(layer.mask->surface));
    h.write_u8(layer.mask->enabled ? 1 : 0);
    h.write_f32(layer.mask->density);
    h.write_f32(layer.mask->feather);
  }
  if (layer.vector_mask) {
    h.write(corvanthel_doc::vector::debug_string(*layer.vector_mask));
    h.write_u8(0xFF);
  }
  h.write(corvanthel_doc::effects::debug_string(layer.effects));
  h.write_u8(0xFF);
  // Closes this layer's record, which keeps a child's data apart from that of the sibling or
  // parent that follows.
  h.write_u8(0xFE);
}

// Gives nullopt for anything but a stroked shape, and also when shape_split::split yields nothing.
// The split is made for the whole canvas, and only `rect` is then read from both surfaces, so all
// three members cover the same area.
std::optional<ShapeParts> split_parts(const Layer& layer, const Rect& rect, const Ctx& ctx) {
  const auto* shape = std::get_if<corvanthel_doc::vector::ShapeLayer>(&layer.content.kind);
  if (!shape || !shape->stroke) return std::nullopt;
  auto parts = shape_split::split(*shape, ctx.canvas);
  if (!parts) return std::nullopt;
  ShapeParts out{Buffer::transparent(rect), Buffer::transparent(rect), mask_vals(layer, rect, ctx)};
  detail::read_layer_rgba(parts->first, rect, out.fill.pixels);
  detail::read_layer_rgba(parts->second, rect, out.stroke.pixels);
  return out;
}

}  // namespace corvanthel_compose
