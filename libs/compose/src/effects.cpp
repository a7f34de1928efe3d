/*
 * Prepares the maps that a layer's effects are drawn from and shares them through a process-wide
 * cache. A request goes from `effect_maps` to the context's own table, then to the cache, and on a
 * miss through `build` to `build_maps_prepared`, which computes the maps for one rectangle. Maps
 * are built with no lock held, so two threads may build the same key; the first to fill the cell
 * wins and the others take its result. The cache's lock may be held while a cell's lock is taken,
 * never the reverse. The functions at the end pick the layers with effects to draw and strip the
 * masks that hide effects.
 */
#include "corvanthel_compose/effects.hpp"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "corvanthel_compose/distance.hpp"
#include "corvanthel_compose/fx_blur.hpp"
#include "corvanthel_compose/layer_bounds.hpp"
#include "corvanthel_compose/pattern.hpp"
#include "corvanthel_compose/psblend.hpp"
#include "corvanthel_doc/layer.hpp"
#include "detail.hpp"
#include "corvanthel_compose/fx_maps.hpp"
#include "corvanthel_compose/stack.hpp"

namespace corvanthel_compose::effects {

using corvanthel_doc::effects::Effect;
using namespace corvanthel_doc::effects;

namespace {

// The process-wide cache of prepared maps, keyed by layer identity, rectangle and light.
struct FxEntry {
  corvanthel_doc::Layer layer;  // keeps the layer's tiles (and so the key's identities) alive
  std::shared_ptr<const FxMaps> maps;
  std::size_t bytes = 0;  // the maps' and the kept layer's tiles'
};

// The tiles a copy of `layer` keeps alive: its content (pixels or cache), its mask and those of
// the layers inside it, each distinct tile once. A small styled layer's maps are a few kilobytes
// but its tile is a quarter of a megabyte: counted by its maps alone, the budget would admit
// entries that keep gigabytes of tiles.
void kept_tiles(const corvanthel_doc::Layer& layer, std::unordered_set<const void*>& seen,
                std::size_t& bytes) {
  // Charges each tile at its full pixel size. `seen` spans the whole recursion, so a tile shared
  // by two surfaces is charged once, at the format of the surface met first.
  const auto surface = [&](const corvanthel_raster::Surface& s) {
    const std::size_t per_tile = corvanthel_raster::kTilePixels * s.format().bytes_per_pixel();
    for (const auto& [coord, tile] : s.tiles())
      if (tile && seen.insert(tile.get()).second) bytes += per_tile;
  };
  if (const auto* s = layer.content.pixels()) surface(*s);
  if (layer.mask) surface(layer.mask->surface);
  if (const auto* kids = layer.children())
    for (const corvanthel_doc::Layer& kid : *kids) kept_tiles(kid, seen, bytes);
}

// Starts with an empty set on each call, so a tile kept by two cache entries counts in both. That
// lets eviction subtract an entry's bytes without looking at the others.
std::size_t kept_bytes(const corvanthel_doc::Layer& layer) {
  std::unordered_set<const void*> seen;
  std::size_t bytes = 0;
  kept_tiles(layer, seen, bytes);
  return bytes;
}

// Filled at most once; empty while its maps are being built.
struct FxCell {
  std::mutex lock;
  std::shared_ptr<const FxEntry> entry;
  // Hands out a shared owner, so the entry outlives an eviction or purge that happens while the
  // caller is still using it.
  std::shared_ptr<const FxEntry> get() {
    std::lock_guard g(lock);
    return entry;
  }
  // Fills the cell unless another thread did; returns the entry it holds afterwards.
  std::shared_ptr<const FxEntry> fill(std::shared_ptr<const FxEntry> e, bool& filled) {
    std::lock_guard g(lock);
    // `filled` tells the caller whether its own entry was stored; only that caller may add the
    // entry's bytes to the cache's total.
    filled = !entry;
    if (filled) entry = std::move(e);
    return entry;
  }
};

// `order` lists the keys of `entries` from oldest to newest, each once. Both change together under
// `lock`, and `bytes` is guarded by it too. A cell still being built is listed but has added
// nothing to `bytes`.
struct FxCache {
  std::mutex lock;
  std::deque<std::uint64_t> order;
  std::unordered_map<std::uint64_t, std::shared_ptr<FxCell>> entries;
  std::size_t bytes = 0;
};

// Never destroyed: the layers it holds at the end of the process would give their tiles back to
// the tile memory through a list of the thread, which is gone by the time static objects are.
FxCache& fx_cache() {
  static auto* cache = new FxCache;
  return *cache;
}

constexpr std::size_t kDefaultBudget = 805306368;  // 768 MiB
std::atomic<std::size_t> g_budget{kDefaultBudget};
// Count only the requests that reach the process-wide cache; those answered by the context's own
// table or built with the cache disabled change neither.
std::atomic<std::uint64_t> g_hits{0}, g_misses{0};

// Presence alone decides: a variable set to an empty value disables the cache as well. It is read
// anew on each request.
bool no_cache() { return std::getenv("CORVANTHEL_FX_NOCACHE") != nullptr; }

const corvanthel_doc::vector::ShapeLayer* as_shape(const corvanthel_doc::Layer& l) {
  return std::get_if<corvanthel_doc::vector::ShapeLayer>(&l.content.kind);
}

// The first source that applies wins: the reference point stored with the effects, then the
// floored corner of a shape layer's path, then the corner of the layer's bounds. A shape whose
// path is absent or empty falls through to the bounds.
std::pair<double, double> frame_origin(const corvanthel_doc::Layer& layer, const Rect& canvas) {
  if (layer.effects.reference) return *layer.effects.reference;
  if (const auto* shape = as_shape(layer))
    if (const auto r = detail::floored_control_bounds(shape->path))
      return {double(r->x0), double(r->y0)};
  const Rect b = layer_bounds(layer, canvas);
  return {double(b.x0), double(b.y0)};
}

std::shared_ptr<const FxMaps> build(const corvanthel_doc::Layer& layer, const Rect& R,
                                    const Ctx& ctx, std::pair<double, double> origin) {
  // An empty rectangle gives a map of no pixels and size 0 × 0. The clamp to 0 comes before the
  // cast, since a negative extent would turn into a huge unsigned size.
  Map shape{R.is_empty() ? std::vector<float>{} : effect_shape(layer, R, ctx),
            static_cast<std::uint32_t>(std::max<std::int64_t>(R.width(), 0)),
            static_cast<std::uint32_t>(std::max<std::int64_t>(R.height(), 0))};
  return std::make_shared<const FxMaps>(
      build_maps_prepared(layer, std::move(shape), R, PlacementData{R, origin}, ctx.patterns,
                          ctx.global_light.first, ctx.global_light.second));
}

// How far a stroke reaches beyond the shape's edge: for size 10 that is 10 outside, 5 centred and
// 0 inside.
float outside_width(const StrokeFx& s) {
  return s.position == StrokePosition::Outside  ? s.size
         : s.position == StrokePosition::Center ? s.size / 2.0f
                                                : 0.0f;
}

}  // namespace

// Takes the largest reach among the enabled effects, not their sum. A shadow of distance 5 and
// size 7.5 next to a stroke of size 3 gives 12.5, rounded up to 13, plus 2 makes 15. The result
// lies within 2..514.
std::uint32_t margin(const Effects& list) {
  float m = 0.0f;
  for (const Effect& e : list.items) {
    if (!e.enabled()) continue;
    const float extent = std::visit(
        [](const auto& k) -> float {
          using T = std::decay_t<decltype(k)>;
          if constexpr (std::is_same_v<T, Effect::DropShadow> ||
                        std::is_same_v<T, Effect::InnerShadow> || std::is_same_v<T, Effect::Satin>)
            return k.distance + k.size;
          else if constexpr (std::is_same_v<T, Effect::OuterGlow> ||
                             std::is_same_v<T, Effect::InnerGlow> ||
                             std::is_same_v<T, Effect::Stroke>)
            return k.size;
          else if constexpr (std::is_same_v<T, Effect::BevelEmboss>)
            return k.size + k.soften;
          else
            return 0.0f;
        },
        e.kind);
    // An infinite or NaN extent is ignored, so it adds nothing instead of forcing the maximum.
    if (std::isfinite(extent)) m = std::max(m, extent);
  }
  m = std::clamp(m, 0.0f, 512.0f);
  return static_cast<std::uint32_t>(std::ceil(m)) + 2;
}

std::shared_ptr<const FxMaps> effect_maps(const corvanthel_doc::Layer& layer, const Ctx& ctx) {
  const std::int64_t m = margin(layer.effects);
  const Rect b = layer_bounds(layer, ctx.canvas);
  // Both the layer and the canvas are grown by the margin before they are intersected, so effects
  // that reach in from just outside the canvas keep their source pixels.
  Rect R = b.is_empty() ? kEmptyRect : detail::grow(b, m).intersect(detail::grow(ctx.canvas, m));
  // Empty rectangles can differ in their coordinates, which are hashed below; one common form
  // gives them all the same key.
  if (R.is_empty()) R = kEmptyRect;
  const auto origin = frame_origin(layer, ctx.canvas);
  // Returns before either table is consulted, so these maps are not stored in the context's table.
  if (no_cache()) return build(layer, R, ctx, origin);

  SipHasher13 h;
  layer_identity(layer, h);
  h.write_i32(R.x0);
  h.write_i32(R.y0);
  h.write_i32(R.x1);
  h.write_i32(R.y1);
  h.write_f32(ctx.global_light.first);
  h.write_f32(ctx.global_light.second);
  const std::uint64_t key = h.finish();

  if (auto found = ctx.fx_maps.find(key)) return found;

  FxCache& cache = fx_cache();
  std::shared_ptr<FxCell> cell;
  {
    std::lock_guard g(cache.lock);
    // Only the cell is created under the cache's lock. The slow build comes after the lock is
    // released, so requests for other keys need not wait for it.
    auto& slot = cache.entries[key];
    if (!slot) {
      slot = std::make_shared<FxCell>();
      cache.order.push_back(key);
    }
    cell = slot;
  }
  std::shared_ptr<const FxMaps> maps;
  if (const auto entry = cell->get()) {
    g_hits.fetch_add(1, std::memory_order_relaxed);
    maps = entry->maps;
  } else {
    g_misses.fetch_add(1, std::memory_order_relaxed);
    auto built = build(layer, R, ctx, origin);
    // The entry keeps a copy of the layer, so its cost is the maps plus the tiles that copy keeps
    // alive.
    auto made = std::make_shared<const FxEntry>(
        FxEntry{layer, built, built->byte_cost() + kept_bytes(layer)});
    bool filled = false;
    const auto held = cell->fill(made, filled);
    if (filled) {
      std::lock_guard g(cache.lock);
      const auto it = cache.entries.find(key);
      // While the maps were being built, an eviction or a purge may have dropped this cell, or a
      // new one may have taken its key. Adding the bytes then would leave an amount that no later
      // eviction subtracts.
      if (it != cache.entries.end() && it->second == cell) cache.bytes += made->bytes;
    }
    // Takes the maps from the stored entry rather than `built`, so threads that raced share one
    // copy and the rest are freed.
    maps = held->maps;
  }
  {
    // First in, first out; the key being served stays.
    std::lock_guard g(cache.lock);
    const std::size_t budget = g_budget.load(std::memory_order_relaxed);
    // With a budget of 100 and entries of 60, 30 and 40, the last being served, the first is
    // dropped and the loop stops at 70. The size test lets a single entry exceed the budget and
    // stops the loop from rotating the served key forever.
    while (cache.bytes > budget && cache.order.size() > 1) {
      const std::uint64_t front = cache.order.front();
      cache.order.pop_front();
      if (front == key) {
        cache.order.push_back(front);
        continue;
      }
      const auto it = cache.entries.find(front);
      if (it == cache.entries.end()) continue;
      // A cell still being built has no entry and so nothing to subtract; its builder holds the
      // cell itself and can finish. The minimum keeps the unsigned total from wrapping below 0.
      if (const auto e = it->second->get()) cache.bytes -= std::min(cache.bytes, e->bytes);
      cache.entries.erase(it);
    }
  }
  return ctx.fx_maps.insert(key, std::move(maps));
}

// `maps` and `placements` get one element per enabled effect, in list order, so both can be
// indexed by the effect's position among the enabled ones. Effects without maps, such as strokes,
// still add an empty list.
FxMaps build_maps_prepared(const corvanthel_doc::Layer& layer, Map shape, const Rect& R,
                           const PlacementData& place, const pattern::PreparedPatterns& patterns,
                           float angle, float altitude) {
  FxMaps out;
  std::vector<const Effect*> E;
  for (const Effect& e : layer.effects.items)
    if (e.enabled()) E.push_back(&e);
  const auto strokes = [&] {
    std::vector<const StrokeFx*> s;
    for (const Effect* e : E)
      if (const auto* st = std::get_if<Effect::Stroke>(&e->kind)) s.push_back(st);
    return s;
  }();
  // Computed ahead of the loop because a stroke emboss reads both fields, and it may stand before
  // its stroke in the list.
  if (!strokes.empty()) {
    out.dist_inside = dist_inside_by(shape, true);
    out.dist_outside = dist_outside_by(shape, true);
  }
  const BevelPlacement bp{double(R.x0), double(R.y0), place.origin.first, place.origin.second};
  for (const Effect* e : E) {
    std::vector<Map> maps;
    std::uint8_t tag = 0;
    // Moves the two bevel planes in (a braced list would copy them).
    const auto take = [&](BevelMaps& bm) {
      maps.clear();
      maps.push_back(std::move(bm.maps[0]));
      maps.push_back(std::move(bm.maps[1]));
    };
    std::visit(
        [&](const auto& k) {
          using T = std::decay_t<decltype(k)>;
          if constexpr (std::is_same_v<T, Effect::DropShadow>) {
            maps.push_back(shadow_map(angle, shape, k, false, R.x0, R.y0));
          } else if constexpr (std::is_same_v<T, Effect::InnerShadow>) {
            maps.push_back(shadow_map(angle, shape, k, true, R.x0, R.y0));
          } else if constexpr (std::is_same_v<T, Effect::OuterGlow>) {
            maps.push_back(glow_map(shape, k, false, R.x0, R.y0));
          } else if constexpr (std::is_same_v<T, Effect::InnerGlow>) {
            maps.push_back(glow_map(shape, k, true, R.x0, R.y0));
          } else if constexpr (std::is_same_v<T, Effect::Satin>) {
            const float a = k.angle * 0.017453292f;
            // The offset is rounded to whole pixels: distance 10 at 90 degrees gives (0, 10), and
            // the second copy moves by the opposite amount.
            const float dx = std::round(-std::cos(a) * k.distance),
                        dy = std::round(std::sin(a) * k.distance);
            Map A = shape.shifted(dx, dy, 0.0f), B = shape.shifted(-dx, -dy, 0.0f);
            tent(A, k.size);
            tent(B, k.size);
            A = apply_contour(std::move(A), k.contour);
            B = apply_contour(std::move(B), k.contour);
            // The satin is the difference of the two blurred, contoured copies, inverted on
            // request. Multiplying by the shape after the inversion keeps the result at 0 where
            // the shape is 0.
            for (std::size_t i = 0; i < A.data.size(); ++i) {
              const float d = std::abs(A.data[i] - B.data[i]);
              A.data[i] = (k.invert ? 1.0f - d : d) * shape.data[i];
            }
            maps.push_back(std::move(A));
          } else if constexpr (std::is_same_v<T, Effect::BevelEmboss>) {
            if (k.style != BevelStyle::StrokeEmboss) {
              auto bm = bevel_maps(angle, altitude, shape, k, bp, patterns);
              take(bm);
              tag = bm.tag;
              return;
            }
            // With several strokes, only the first enabled one shapes the emboss.
            const StrokeFx* S = strokes.empty() ? nullptr : strokes.front();
            if (S && S->position == StrokePosition::Inside) {
              auto bm = bevel_maps(angle, altitude, shape, k, bp, patterns);
              take(bm);
              tag = bm.tag;
              return;
            }
            // Without an enabled stroke the effect keeps tag 3 but has no maps, so a reader must
            // check for an empty list before using the planes.
            tag = 3;
            if (!S || !out.dist_inside || !out.dist_outside) return;
            const float w_out = outside_width(*S);
            const float w_in = S->position == StrokePosition::Center ? S->size / 2.0f : 0.0f;
            // The bevel is computed on a copy with an ordinary style: a centred stroke needs
            // relief on both sides of the edge, an outside stroke only beyond it. The loop below
            // then cuts the planes down to the stroke.
            Bevel copy = k;
            copy.style =
                S->position == StrokePosition::Center ? BevelStyle::Emboss : BevelStyle::OuterBevel;
            auto bm = bevel_maps(angle, altitude, shape, copy, bp, patterns);
            for (std::size_t i = 0; i < shape.data.size(); ++i) {
              const float c = shape.data[i];
              const bool outside = c <= kCovered;
              const float w = outside ? w_out : w_in;
              const float d = outside ? (*out.dist_outside)[i] : (*out.dist_inside)[i];
              // The stroke's coverage, falling from 1 to 0 over one pixel around its width: at
              // width 4 a distance of 3.5 gives 1, 4 gives 0.5 and 4.5 gives 0.
              const float band = std::clamp(w + 0.5f - d, 0.0f, 1.0f);
              const float comb = std::max(band, c);
              // The stroke's share of the larger of stroke and shape coverage: a band of 0.4 on a
              // shape of 0.8 scales the planes by 0.5. The threshold avoids 0 / 0 where both are
              // absent, which would put NaN into the planes.
              const float f = comb > 1e-6f ? std::min(band / comb, 1.0f) : 0.0f;
              bm.maps[0].data[i] *= f;
              bm.maps[1].data[i] *= f;
            }
            take(bm);
          }
        },
        e->kind);
    out.maps.push_back(std::move(maps));
    out.placements.push_back(tag);
  }
  // Frames of gradient strokes, one per distinct outside width.
  for (const StrokeFx* s : strokes) {
    if (!std::holds_alternative<Gradient>(s->paint.kind)) continue;
    const float w_out = outside_width(*s);
    // Widths are compared by their bits, so a NaN width matches itself and does not add a frame
    // per stroke. An outside stroke of size 5 and a centred one of size 10 share a frame.
    if (std::any_of(out.stroke_frames.begin(), out.stroke_frames.end(), [&](const auto& f) {
          return std::bit_cast<std::uint32_t>(f.first) == std::bit_cast<std::uint32_t>(w_out);
        }))
      continue;
    // Half-open bounds of the covered pixels, relative to the map. If no pixel is covered they
    // stay inverted and the frame remains the whole rectangle.
    std::int64_t x0 = INT64_MAX, y0 = INT64_MAX, x1 = INT64_MIN, y1 = INT64_MIN;
    for (std::uint32_t y = 0; y < shape.height; ++y)
      for (std::uint32_t x = 0; x < shape.width; ++x)
        if (shape.data[std::size_t(y) * shape.width + x] > kCovered) {
          x0 = std::min<std::int64_t>(x0, x), x1 = std::max<std::int64_t>(x1, x + 1);
          y0 = std::min<std::int64_t>(y0, y), y1 = std::max<std::int64_t>(y1, y + 1);
        }
    Rect frame = R;
    if (x1 > x0) {
      // Grows the box by one less than the rounded-up width, at least 0: width 5 gives 4, 2.5
      // gives 2 and 0 gives 0. Capping at 512 keeps the conversion to an integer in range for huge
      // widths.
      const std::int64_t g =
          std::isfinite(w_out)
              ? std::max<std::int64_t>(std::int64_t(std::ceil(std::min(w_out, 512.0f))) - 1, 0)
              : 0;
      const Rect box{static_cast<std::int32_t>(R.x0 + x0), static_cast<std::int32_t>(R.y0 + y0),
                     static_cast<std::int32_t>(R.x0 + x1), static_cast<std::int32_t>(R.y0 + y1)};
      frame = detail::grow(box, g);
    }
    out.stroke_frames.push_back({w_out, frame});
  }
  out.vector_shape = vector_shape_condition(layer);
  if (as_shape(layer) && !strokes.empty() && !out.vector_shape)
    out.shape_dist = dist_outside_by(local_coverage(shape), true);
  out.rect = R;
  // Moved last, since the distance fields, the bevels and the stroke frames above all read
  // `shape`.
  out.shape = std::move(shape);
  return out;
}

// Run for the tables it fills; the maps themselves are dropped here. `unmasked` has to stay alive
// through the call, which takes the layer by reference.
void prepare_effects(const corvanthel_doc::Layer& layer, const Ctx& ctx) {
  const auto unmasked = effects_unmasked(layer);
  (void)effect_maps(unmasked ? *unmasked : layer, ctx);
}

std::size_t effect_cache_bytes() {
  FxCache& c = fx_cache();
  std::lock_guard g(c.lock);
  return c.bytes;
}

// Maps already handed out stay valid through their shared owners. A build in progress finishes
// too, but finds its cell gone and adds no bytes. The hit and miss counts are kept.
std::size_t purge_effect_cache() {
  FxCache& c = fx_cache();
  std::lock_guard g(c.lock);
  const std::size_t held = c.bytes;
  c.entries.clear();
  c.order.clear();
  c.bytes = 0;
  return held;
}

std::size_t effect_cache_budget() { return g_budget.load(std::memory_order_relaxed); }

// The value is held within 1..2^40 MiB, so 0 becomes 1 MiB and the largest product, 2^60, still
// fits in 64 bits. A lower budget frees nothing at once; entries go when a later request reaches
// the eviction loop.
void set_effect_cache_mb(std::uint64_t mb) {
  const std::uint64_t m = std::clamp<std::uint64_t>(mb, 1, std::uint64_t(1) << 40);
  g_budget.store(static_cast<std::size_t>(m * 1048576), std::memory_order_relaxed);
}

// The two counters are read one after the other, so under concurrent requests they may not belong
// to the same moment.
EffectCacheCounts effect_cache_counts() {
  return {g_hits.load(std::memory_order_relaxed), g_misses.load(std::memory_order_relaxed)};
}

}  // namespace corvanthel_compose::effects

namespace corvanthel_compose {

// Appends to `out` without clearing it, a group before its children. The pointers refer into
// `layers`, which must outlive them unchanged.
void effect_layers(corvanthel_doc::LayerSpan layers, const Rect& rect,
                   std::size_t depth, std::vector<const corvanthel_doc::Layer*>& out) {
  bool base_visible = true;  // the nearest unclipped layer below
  for (const auto& layer : layers) {
    bool counts;
    if (layer.clipped) {
      // A clipped layer is shown only with its base and leaves `base_visible` alone, so a run of
      // clipped layers shares one base. A clipped layer with nothing below it counts as having a
      // visible base.
      counts = layer.visible && base_visible;
    } else {
      base_visible = layer.visible;
      counts = layer.visible;
    }
    // Skips the children as well, so nothing inside a hidden group is collected.
    if (!counts) continue;
    if (has_enabled_effect(layer) && !empty_in(layer, rect)) out.push_back(&layer);
    // Children are visited even when the group has no effect or is empty in `rect`. The depth
    // limit bounds the recursion on deeply nested groups.
    if (const auto* children = layer.children(); children && depth < 64)
      effect_layers(*children, rect, depth + 1, out);
  }
}

// An empty result means the layer can be used as it is, which spares the copy. Only masks that are
// enabled and flagged to hide effects are removed: if just the pixel mask is flagged, the vector
// mask stays on the copy.
std::optional<corvanthel_doc::Layer> effects_unmasked(const corvanthel_doc::Layer& layer) {
  const bool a = layer.mask && layer.mask->enabled && layer.mask_hides_effects;
  const bool b = layer.vector_mask && layer.vector_mask->enabled && layer.vector_mask_hides_effects;
  if (!(a || b) || !has_enabled_effect(layer)) return std::nullopt;
  corvanthel_doc::Layer copy = layer;
  if (a) copy.mask.reset();
  if (b) copy.vector_mask.reset();
  return copy;
}

}  // namespace corvanthel_compose
