// The effect maps of a layer kept in step with the document: the coverage and the distance
// fields on the CPU's data-parallel pool, only where the layer's tiles changed, and the map
// programs rerun on the GPU only where their inputs changed or when the program itself did.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "corvanthel_base/pool_for.hpp"
#include "corvanthel_color/blend.hpp"
#include "corvanthel_color/pixel_format.hpp"
#include "corvanthel_compose/ctx.hpp"
#include "corvanthel_compose/distance.hpp"
#include "corvanthel_compose/effects.hpp"
#include "corvanthel_compose/fill_layout.hpp"
#include "corvanthel_compose/pattern.hpp"
#include "corvanthel_doc/adjust.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_doc/effects.hpp"
#include "corvanthel_doc/text.hpp"
#include "corvanthel_gpu/fx_maps.hpp"
#include "corvanthel_raster/surface.hpp"
#include "corvanthel_vector/fill.hpp"
#include "corvanthel_vector/shape.hpp"
#include "key_hasher.hpp"

namespace corvanthel_gpu {

namespace {

namespace gfx = corvanthel_gfx;
using corvanthel_doc::Layer;
using corvanthel_geom::Rect;
using corvanthel_raster::Surface;

// Rows per parallel job in `shape`, and the least height of a band in `field`.
constexpr std::int64_t kStrip = 128;
// Edge of a surface tile in pixels; `tile_area` turns tile coordinates into pixels with it, so it
// has to match the tiles of `Surface`.
constexpr std::int64_t kTile = 256;

// Used after 64-bit arithmetic, so coordinates at the ends of the range stop there instead of
// wrapping.
std::int32_t clamp_to_i32(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

// Does not cut to a region, so callers pair it with `cut`. An empty rectangle would grow into a
// real one, hence the check for empty before it is applied to `dirty`.
Rect grown(const Rect& r, std::int64_t by) {
  return {clamp_to_i32(std::int64_t(r.x0) - by), clamp_to_i32(std::int64_t(r.y0) - by),
          clamp_to_i32(std::int64_t(r.x1) + by), clamp_to_i32(std::int64_t(r.y1) + by)};
}

// Turns each empty result into {0,0,0,0}, so that an intersection with reversed corners never
// reaches code that computes sizes or offsets from it.
Rect cut(const Rect& a, const Rect& b) {
  const Rect r = a.intersect(b);
  return r.is_empty() ? Rect{0, 0, 0, 0} : r;
}

// The bounding rectangle of both; an empty operand leaves the other.
Rect bounds_union(const Rect& a, const Rect& b) {
  // Lets `dirty` start as {0,0,0,0} and collect tiles without being stretched to the origin by the
  // first one.
  if (a.is_empty()) return b;
  if (b.is_empty()) return a;
  return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

// Tile (-1, 2) covers {-256, 512, 0, 768}.
Rect tile_area(const corvanthel_geom::TileCoord& tc) {
  return {clamp_to_i32(std::int64_t(tc.tx) * kTile), clamp_to_i32(std::int64_t(tc.ty) * kTile),
          clamp_to_i32(std::int64_t(tc.tx) * kTile + kTile), clamp_to_i32(std::int64_t(tc.ty) * kTile + kTile)};
}

// The rectangle moved by (dx, dy), saturating.
Rect moved_by(const Rect& r, std::int32_t dx, std::int32_t dy) {
  return {clamp_to_i32(std::int64_t(r.x0) + dx), clamp_to_i32(std::int64_t(r.y0) + dy),
          clamp_to_i32(std::int64_t(r.x1) + dx), clamp_to_i32(std::int64_t(r.y1) + dy)};
}

// The values of `rect` out of the plane laid out over `region` moved by (dx, dy): each pixel
// takes the value at itself minus the shift, 0 where that lies outside the region.
std::vector<float> moved_crop(std::span<const float> plane, const Rect& region, const Rect& rect,
                              std::int32_t dx, std::int32_t dy) {
  // For a region and `rect` of {0,0,4,1} holding a, b, c, d and dx = 1, `first` is 1 and `last` is
  // 4, and the result is 0, a, b, c.
  const std::int64_t w = rect.width(), h = rect.height(), rw = region.width();
  std::vector<float> out(std::size_t(w * h), 0.0f);
  for (std::int64_t y = 0; y < h; ++y) {
    // The row of the plane that lands on row y after the shift. If it lies outside the region, the
    // output row keeps its zeros.
    const std::int64_t sy = std::int64_t(rect.y0) + y - dy;
    if (sy < region.y0 || sy >= region.y1) continue;
    // The columns whose source lies within the region.
    const std::int64_t first =
        std::clamp<std::int64_t>(std::int64_t(region.x0) + dx - rect.x0, 0, w);
    const std::int64_t last =
        std::clamp<std::int64_t>(std::int64_t(region.x1) + dx - rect.x0, 0, w);
    // With no source column left, the start computed below could lie outside the plane, so the row
    // is skipped first.
    if (first >= last) continue;
    const auto from =
        plane.begin() +
        std::ptrdiff_t((sy - region.y0) * rw + (std::int64_t(rect.x0) + first - dx - region.x0));
    std::copy(from, from + (last - first), out.begin() + std::ptrdiff_t(y * w + first));
  }
  return out;
}

// The content kind's number in the fingerprint: raster 0, group 1, adjustment 2, fill 3, shape 4,
// text 5, smart object 6.
std::uint64_t kind_number(const Layer& l) {
  // The numbers feed `shape_key`, so they must stay distinct. A kind not tested for here would get
  // 6, the same as a smart object.
  return std::visit(
      [](const auto& k) -> std::uint64_t {
        using T = std::decay_t<decltype(k)>;
        if constexpr (std::is_same_v<T, Surface>) return 0;
        if constexpr (std::is_same_v<T, corvanthel_doc::LayerContent::Group>) return 1;
        if constexpr (std::is_same_v<T, corvanthel_doc::adjust::Adjustment>) return 2;
        if constexpr (std::is_same_v<T, corvanthel_vector::Fill>) return 3;
        if constexpr (std::is_same_v<T, corvanthel_vector::ShapeLayer>) return 4;
        if constexpr (std::is_same_v<T, corvanthel_doc::text::TextLayer>) return 5;
        return 6;
      },
      l.content.kind);
}

// The surface the coverage of a layer other than a group is read from: the raster surface, the
// fill cache rendered from the current fill, or the cached rendering of a shape, text or smart
// object; none otherwise.
const Surface* coverage_surface(const Layer& l) {
  // A fill's cache counts just while it is valid for the current fill. A null result later makes
  // `sync_fx` store no content snapshot.
  if (std::holds_alternative<corvanthel_vector::Fill>(l.content.kind)) {
    const auto* cache = l.valid_fill_cache();
    return cache ? &cache->surface : nullptr;
  }
  return l.content.pixels();
}

// A disabled mask is treated like a missing one, so edits to its tiles do not mark anything as
// changed.
const Surface* mask_surface(const Layer& l) {
  return l.mask && l.mask->enabled ? &l.mask->surface : nullptr;
}

// Leaves the tiles out, so that `shape_key` can notice a new format while tile edits are found by
// comparing snapshots. The closing byte marks the end of the default pixel, whose length may vary.
void surface_format(fx::KeyHasher& h, const Surface& s) {
  h.text(corvanthel_color::debug_string(s.format()));
  for (float v : s.default_pixel()) h.f32(v);
  h.u8(0xFF);
}

// The format, the default pixel and every tile's place and identity.
void surface_fp(fx::KeyHasher& h, const Surface& s) {
  // A tile is identified by its address, not its pixels. That is quick, but it works only if an
  // edited tile is replaced by another object and the old address is not reused while the key is
  // kept.
  surface_format(h, s);
  for (const auto& [tc, tile] : s.tiles()) {
    h.i32(tc.tx);
    h.i32(tc.ty);
    h.u64(static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(tile.get())));
  }
}

// The settings without the pixels; callers add the mask's surface in the form they need.
void mask_settings(fx::KeyHasher& h, const corvanthel_doc::LayerMask& m) {
  h.u8(m.enabled ? 1 : 0);
  h.f32(m.density);
  h.f32(m.feather);
}

// A missing mask still writes a word, so its presence or absence shows in the key.
void vector_mask(fx::KeyHasher& h, const Layer& l) {
  h.text(l.vector_mask ? corvanthel_vector::debug_string(*l.vector_mask) : "none");
}

// Everything below a group that its composite depends on, tiles included.
void walk(fx::KeyHasher& h, const Layer& l) {
  // Recurses through nested groups in child order, so reordering layers changes the key as well.
  // It is used for the layers below a group, whose composite has no single surface that could be
  // compared tile by tile.
  h.u64(l.id.value);
  h.u8(l.visible ? 1 : 0);
  h.u8(l.clipped ? 1 : 0);
  h.f32(l.opacity);
  h.f32(l.fill_opacity);
  h.text(corvanthel_color::blend::name(l.blend));
  std::visit(
      [&](const auto& k) {
        using T = std::decay_t<decltype(k)>;
        if constexpr (std::is_same_v<T, Surface>) {
          surface_fp(h, k);
        } else if constexpr (std::is_same_v<T, corvanthel_doc::LayerContent::Group>) {
          for (const Layer& child : k.children) walk(h, child);
        } else if constexpr (std::is_same_v<T, corvanthel_doc::adjust::Adjustment>) {
          h.text(corvanthel_doc::adjust::debug_string(k));
        } else if constexpr (std::is_same_v<T, corvanthel_vector::Fill>) {
          h.text(corvanthel_doc::debug_string(k));
          // Takes the cache whether or not it is valid, unlike `coverage_surface`.
          if (l.fill_cache) surface_fp(h, l.fill_cache->surface);
        } else {
          // Shapes, text and smart objects enter through their cached rendering; with none
          // present, nothing is added here.
          if (const Surface* s = l.content.pixels()) surface_fp(h, *s);
        }
      },
      l.content.kind);
  if (const auto* shape = std::get_if<corvanthel_vector::ShapeLayer>(&l.content.kind))
    h.text(corvanthel_vector::debug_string(shape->path));
  if (l.mask) {
    mask_settings(h, *l.mask);
    surface_fp(h, l.mask->surface);
  }
  vector_mask(h, l);
  h.text(corvanthel_doc::effects::debug_string(l.effects));
  // Closes the layer, so that the end of one layer and the start of its sibling stay apart in the
  // stream.
  h.u8(0xFE);
}

// When the effect trace is on (the environment names CORVANTHEL_FX_TRACE), the current time.
std::optional<std::chrono::steady_clock::time_point> trace_now() {
  // The environment is read once, at the first call; setting the variable later has no effect.
  static const bool on = std::getenv("CORVANTHEL_FX_TRACE") != nullptr;
  if (!on) return std::nullopt;
  return std::chrono::steady_clock::now();
}

}  // namespace

namespace fx {

// Returns the coverage row by row, `rect.width()` values to a row. The strips are computed in
// parallel and share the prepared patterns and the context.
std::vector<float> shape(const corvanthel_doc::Document& document, const Layer& layer,
                         const Rect& rect) {
  if (rect.is_empty()) return {};
  const corvanthel_compose::pattern::PreparedPatterns patterns(
      document.patterns, corvanthel_compose::pattern::PreparedPatterns::kRenderBudget);
  const auto ctx = corvanthel_compose::Ctx::for_doc(document, patterns);
  const std::int64_t W = rect.width(), H = rect.height();
  std::vector<float> out(std::size_t(W * H), 0.0f);
  // Rounds up: 300 rows make three strips, of 128, 128 and 44 rows.
  const std::int64_t strips = (H + kStrip - 1) / kStrip;
  corvanthel_base::pool_for(std::int64_t{0}, strips, [&](std::int64_t s) {
    const Rect strip{rect.x0, clamp_to_i32(rect.y0 + s * kStrip), rect.x1,
                     clamp_to_i32(std::min<std::int64_t>(rect.y0 + (s + 1) * kStrip, rect.y1))};
    const auto values = corvanthel_compose::effects::effect_shape(layer, strip, ctx);
    // Each strip writes its own rows of a vector that was sized beforehand, so the jobs need no
    // lock.
    std::ranges::copy(values, out.begin() + std::ptrdiff_t(s * kStrip * W));
  });
  return out;
}

// `rect` must lie within `source`, as nothing here checks it. For a source {0,0,10,10} and a rect
// {2,3,5,4}, the copy starts at 3 * 10 + 2 = 32 and takes three values.
std::vector<float> crop(std::span<const float> values, const Rect& source, const Rect& rect) {
  if (rect.is_empty()) return {};
  const std::int64_t sw = source.width(), w = rect.width();
  std::vector<float> out(std::size_t(w * rect.height()));
  for (std::int64_t y = rect.y0; y < rect.y1; ++y) {
    const auto from =
        values.begin() + std::ptrdiff_t((y - source.y0) * sw + (std::int64_t(rect.x0) - source.x0));
    std::copy(from, from + w, out.begin() + std::ptrdiff_t((y - rect.y0) * w));
  }
  return out;
}

// Keeps hold of the tiles themselves, not just their places, so `sync_fx` can later tell a
// replaced tile from an unchanged one.
TileSnapshot snapshot(const Surface& surface) {
  TileSnapshot out;
  for (const auto& [tc, tile] : surface.tiles()) out.emplace(tc, tile);
  return out;
}

// Computes the field band by band, each from its own part of the plane with a margin around it.
// `plane` is laid out over `region`, and `rect` must lie within that region.
std::vector<float> field(FieldKey key, std::int32_t reach, std::span<const float> plane,
                         const Rect& region, const Rect& rect) {
  if (rect.is_empty()) return {};
  // Rows and columns read beyond a band on each side, so that coverage within reach of its pixels
  // is seen. It is one more than the reach + 3 by which `sync_fx` grows a changed area.
  const std::int64_t m = std::int64_t(reach) + 4;
  // Bands are at least as tall as the margin, so the margins add at most twice a full band's own
  // rows. A reach of 10 gives m = 14 and bands of 128 rows; a reach of 300 gives 304 for both.
  const std::int64_t band = std::max<std::int64_t>(m, kStrip);
  const std::int64_t W = rect.width(), H = rect.height();
  std::vector<float> out(std::size_t(W * H));
  const std::int64_t bands = (H + band - 1) / band;
  corvanthel_base::pool_for(std::int64_t{0}, bands, [&](std::int64_t b) {
    const Rect part{rect.x0, clamp_to_i32(rect.y0 + b * band), rect.x1,
                    clamp_to_i32(std::min<std::int64_t>(rect.y0 + (b + 1) * band, rect.y1))};
    // The margin stops at the region's edge, as the plane has no values beyond it.
    const Rect around = cut(grown(part, m), region);
    // The shift is applied to the coverage before the distances are taken, so the field is that of
    // the moved shape.
    corvanthel_compose::effects::Map map{moved_crop(plane, region, around, key.dx, key.dy),
                                         std::uint32_t(around.width()),
                                         std::uint32_t(around.height())};
    const auto d = corvanthel_compose::effects::distance_field(std::uint32_t(key.kind), map);
    // Drops the margin, whose own distances lack the coverage beyond it.
    const auto back = crop(d, around, part);
    std::ranges::copy(back, out.begin() + std::ptrdiff_t(b * band * W));
  });
  return out;
}

// The key holds what forces the coverage to be rebuilt as a whole. For a layer other than a group
// the tiles are left out, so that `sync_fx` can find changed ones and update just their area.
std::uint64_t shape_key(const corvanthel_doc::Document& document, const Layer& layer) {
  KeyHasher h;
  // A group puts everything below it into the key, tiles included, so a change in there rebuilds
  // its coverage in full. The document's light is added because the children's own effects are
  // part of the composite. The group's own effects stay out; they act through the program keys.
  if (const auto* children = layer.children()) {
    h.f32(document.global_light.angle);
    h.f32(document.global_light.altitude);
    for (const Layer& child : *children) walk(h, child);
    if (layer.mask) {
      mask_settings(h, *layer.mask);
      surface_fp(h, layer.mask->surface);
    }
    return h.finish();
  }
  h.u64(layer.id.value);
  if (const auto* fill = std::get_if<corvanthel_vector::Fill>(&layer.content.kind)) {
    h.text(corvanthel_doc::debug_string(*fill));
    // A fill's frame can depend on the document's size, so the resulting rectangle is hashed and
    // not the size itself.
    const Rect frame = corvanthel_compose::fill_frame(
        layer, Rect::from_size(0, 0, document.size.width, document.size.height));
    for (std::int32_t v : {frame.x0, frame.y0, frame.x1, frame.y1}) h.i32(v);
    // Changes the key when the cache becomes valid or stops being so, because the coverage then
    // has another source.
    h.u8(layer.valid_fill_cache() ? 1 : 0);
  } else {
    h.u64(kind_number(layer));
  }
  // A filled shape's coverage is also drawn from its path.
  if (corvanthel_compose::effects::vector_shape_condition(layer))
    h.text(corvanthel_vector::debug_string(
        std::get<corvanthel_vector::ShapeLayer>(layer.content.kind).path));
  // A changed format or default pixel affects pixels without a tile too, which a comparison of
  // tiles could not show.
  if (const Surface* s = coverage_surface(layer)) surface_format(h, *s);
  if (const Surface* s = mask_surface(layer)) surface_format(h, *s);
  // Hashed even for a disabled mask; the `enabled` flag in it makes switching the mask on or off a
  // full rebuild.
  if (layer.mask) mask_settings(h, *layer.mask);
  vector_mask(h, layer);
  return h.finish();
}

// True for a shape layer whose coverage is not drawn from its path. The answer is passed on to the
// programs.
bool local_coverage(const Layer& layer) {
  return std::holds_alternative<corvanthel_vector::ShapeLayer>(layer.content.kind) &&
         !corvanthel_compose::effects::vector_shape_condition(layer);
}

// A reference set in the effects wins over the top left corner of the shape's bounds.
std::pair<double, double> link_origin(const Layer& layer, const Rect& shape_bounds) {
  if (layer.effects.reference) return *layer.effects.reference;
  return {double(shape_bounds.x0), double(shape_bounds.y0)};
}

// One program for each enabled effect, in the order of the items. With effects switched off for
// the layer the list is empty, and `sync_fx` then drops all fields and states of the entry.
std::vector<MapProgram> programs_of(const corvanthel_doc::Document& document, const Layer& layer,
                                    bool local, std::pair<double, double> origin) {
  std::vector<MapProgram> out;
  if (!layer.effects.enabled) return out;
  for (const auto& effect : layer.effects.items)
    if (effect.enabled())
      out.push_back(program_with(effect, local, document.patterns, document.global_light.angle,
                                 document.global_light.altitude, origin));
  return out;
}

}  // namespace fx

// Works in a fixed order: find the changed area, bring the coverage up to date there, then the
// distance fields computed from the coverage, then the programs that read both. Each step limits
// its work to what the step before changed.
void Compositor::sync_fx(gfx::Device& device, gfx::Queue& queue, gfx::CommandEncoder& encoder,
                         const corvanthel_doc::Document& document, const plan::FxLayer& fl,
                         const FxKey& key, const Rect& wanted, Stats& stats) {
  const Layer& layer = *fl.layer;
  const Rect region = wanted.is_empty() ? Rect{0, 0, 0, 0} : wanted;
  const std::uint64_t skey = fx::shape_key(document, layer);
  const bool group = layer.children() != nullptr;
  // Groups have no surface to compare, so both pointers stay null and changes show through the key
  // alone.
  const Surface* content = group ? nullptr : coverage_surface(layer);
  const Surface* mask = group ? nullptr : mask_surface(layer);
  constexpr std::uint32_t kUsage = gfx::texture_usage::TextureBinding |
                                   gfx::texture_usage::CopyDst |
                                   gfx::texture_usage::RenderAttachment;

  auto found = fx_cache.find(key);
  Rect dirty{0, 0, 0, 0};
  // A missing entry or a different key makes everything new. Otherwise the code below tries to
  // keep the entry, either moved as a whole or updated in part.
  bool fresh = found == fx_cache.end() || found->second.shape_key != skey;
  if (!fresh && found->second.region != region) {
    FxEntry& e = found->second;
    fresh = true;
    // When a layer has merely moved, the coverage over the new region equals the stored plane
    // value by value. Textures are laid out from the region's corner, so changing `region` is
    // enough, and `dirty` stays empty. Any difference leads to a full rebuild.
    if (!region.is_empty() && region.width() == e.region.width() &&
        region.height() == e.region.height() &&
        fx::shape(document, layer, region) == e.shape_plane) {
      e.region = region;
      fresh = false;
    }
  } else if (!fresh) {
    const FxEntry& e = found->second;
    auto changed = [&](const Surface* s, const std::optional<TileSnapshot>& snap) {
      // A surface that was not there at the last sync may affect any pixel, default pixel
      // included, so the whole region counts as changed.
      if (s && !snap) {
        dirty = region;
        return;
      }
      if (!snap) return;
      // Finds tiles that are new or were replaced since the snapshot. The loop after it finds
      // those that have gone, which is all of them if the surface itself is gone.
      if (s)
        for (const auto& [tc, tile] : s->tiles()) {
          const auto it = snap->find(tc);
          if (it == snap->end() || it->second != tile) dirty = bounds_union(dirty, tile_area(tc));
        }
      for (const auto& [tc, tile] : *snap)
        if (!s || !s->tiles().contains(tc)) dirty = bounds_union(dirty, tile_area(tc));
    };
    changed(content, e.content_tiles);
    const Rect before_mask = dirty;
    changed(mask, e.mask_tiles);
    // A feathered mask spreads a changed tile beyond it; a filled shape's coverage reads the
    // pixels around each one.
    if (dirty != before_mask && layer.mask && layer.mask->feather > 0.0f) dirty = region;
    // A changed pixel affects the coverage of its neighbours, hence the ring of one pixel.
    if (corvanthel_compose::effects::vector_shape_condition(layer) && !dirty.is_empty())
      dirty = grown(dirty, 1);
    // Tiles can reach past the region: a tile {0,0,256,256} in a region {100,100,400,400} leaves
    // {100,100,256,256}.
    dirty = cut(dirty, region);
  }
  if (fresh) {
    // Starts with no fields and no program states, so each of them is made again below over the
    // whole region.
    FxEntry e;
    e.shape_key = skey;
    e.region = region;
    e.shape_tex = Tex::create(device, "zv_fx_shape", std::uint32_t(region.width()),
                              std::uint32_t(region.height()), gfx::TextureFormat::R32Float, kUsage);
    e.shape_plane.assign(std::size_t(region.area()), 0.0f);
    // A group's key contains tile addresses. The copy held by the entry shares those tiles and
    // keeps them alive, so a new tile cannot take an old address and pass for unchanged.
    if (group || std::holds_alternative<corvanthel_vector::Fill>(layer.content.kind))
      e.layer_copy = std::make_shared<const Layer>(layer);
    found = fx_cache.insert_or_assign(key, std::move(e)).first;
    dirty = region;
  }
  FxEntry& e = found->second;
  e.composite_stamp = composite_count;
  e.chunk_stamp = chunk_count;
  e.doc_id = document.id.value;
  // Taken after the comparison above, which needs the previous snapshots, and before the return
  // for an empty region, so the next sync compares with this state.
  e.content_tiles = content ? std::optional(fx::snapshot(*content)) : std::nullopt;
  e.mask_tiles = mask ? std::optional(fx::snapshot(*mask)) : std::nullopt;
  if (region.is_empty()) return;

  const auto started = trace_now();
  std::uint64_t uploaded = 0;
  const std::int64_t rw = region.width();
  if (!dirty.is_empty()) {
    ++stats.fx_shape_updates;
    // A filled shape's coverage at a pixel reads its neighbours within the region, so the pixels
    // at the edge of a part are computed with the neighbours beyond it, as over the whole region.
    const bool around = corvanthel_compose::effects::vector_shape_condition(layer);
    // `read` is wider than what is stored; the extra ring is cropped off again in the next step.
    const Rect read = around ? cut(grown(dirty, 1), region) : dirty;
    const auto coverage = fx::crop(fx::shape(document, layer, read), read, dirty);
    const std::int64_t dw = dirty.width();
    // The copy in memory has to be updated before the fields, which are computed from it and not
    // from the texture.
    for (std::int64_t y = dirty.y0; y < dirty.y1; ++y)
      std::copy_n(coverage.begin() + std::ptrdiff_t((y - dirty.y0) * dw), dw,
                  e.shape_plane.begin() +
                      std::ptrdiff_t((y - region.y0) * rw + (std::int64_t(dirty.x0) - region.x0)));
    Tex::write_r32(queue, e.shape_tex, region.x0, region.y0, dirty, coverage);
    uploaded += coverage.size();
  }

  const auto programs = fx::programs_of(document, layer, fx::local_coverage(layer),
                                        fx::link_origin(layer, fl.shape_bounds));
  const auto reaches = fx::field_reaches(programs);
  // Fields that no current program asks for are dropped along with their textures.
  std::erase_if(e.fields, [&](const auto& f) { return !reaches.contains(f.first); });
  for (const auto& [key, want] : reaches) {
    // For a new key this creates a slot without a texture, which the test below sends to the full
    // computation.
    auto& slot = e.fields[key];
    Rect rect;
    std::int32_t reach = want;
    // A field made for a larger reach also serves a smaller one, so reducing an effect's size does
    // not recompute it.
    if (slot.second.texture && slot.first >= want) {
      if (dirty.is_empty()) continue;
      // The patch uses the reach of the stored field, so that it matches the values around it.
      reach = slot.first;
      // The field of moved coverage changes where the changed coverage moved to.
      rect = cut(grown(moved_by(dirty, key.dx, key.dy), std::int64_t(reach) + 3), region);
      // The changed coverage may have been shifted so far that it touches nothing within the
      // region.
      if (rect.is_empty()) continue;
    } else {
      // The field is new or its reach has grown, so a change could lie anywhere in it, and the
      // whole region is computed again.
      slot = {want,
              Tex::create(device, "zv_fx_field", std::uint32_t(region.width()),
                          std::uint32_t(region.height()), gfx::TextureFormat::R32Float, kUsage)};
      rect = region;
    }
    const auto values = fx::field(key, reach, e.shape_plane, region, rect);
    Tex::write_r32(queue, slot.second, region.x0, region.y0, rect, values);
    uploaded += values.size();
    stats.fx_map_pixels += std::uint64_t(rect.area());
  }

  // The line covers the CPU work up to here; a sync that found no changed coverage prints nothing.
  if (started && !dirty.is_empty()) {
    const auto elapsed = std::chrono::steady_clock::now() - *started;
    const double ms = std::max(0.0, std::chrono::duration<double, std::milli>(elapsed).count());
    std::fprintf(stderr,
                 "effect maps of `%s`: shape + distance fields over Rect { x0: %d, y0: %d, x1: %d, "
                 "y1: %d } in %.2f ms (CPU)\n",
                 layer.name.c_str(), dirty.x0, dirty.y0, dirty.x1, dirty.y1, ms);
  }

  // States are matched to programs by position. If an effect is inserted, removed or hidden, those
  // after it meet another program's state, and the key test below makes them run in full.
  e.states.resize(programs.size());
  // `uploaded` counts floats, four bytes each.
  pending_upload += 4 * uploaded;
  for (std::size_t i = 0; i < programs.size(); ++i) {
    const fx::MapProgram& program = programs[i];
    if (program.outputs == 0) continue;
    FxEntry::ProgState& state = e.states[i];
    // With the same key the maps are still valid outside the changed area, so a run over `dirty`
    // suffices; `run_program` widens it by the reach of the stages. With nothing changed, no pass
    // is recorded.
    if (state.key == program.key && state.maps.size() == program.outputs) {
      if (!dirty.is_empty()) run_program(device, queue, encoder, e, program, state, dirty, stats);
      continue;
    }
    // Drops the maps of the previous program, as their number and contents belong to it.
    state.maps.assign(program.outputs, std::nullopt);
    // Creates a map for each output some stage writes, once even if several write it. An output
    // without a stage stays empty. The R16Float format is what makes `draw_records` set
    // `F_HALF_MAP`.
    for (const auto& stage : program.stages)
      if (stage.out && *stage.out < program.outputs && !state.maps[*stage.out])
        state.maps[*stage.out] =
            Tex::create(device, "zv_fx_map", std::uint32_t(region.width()),
                        std::uint32_t(region.height()), gfx::TextureFormat::R16Float, kUsage);
    state.key = program.key;
    // New maps have no valid pixels yet, so the run covers the whole region even when `dirty` is
    // empty.
    run_program(device, queue, encoder, e, program, state, region, stats);
  }
}

}  // namespace corvanthel_gpu
