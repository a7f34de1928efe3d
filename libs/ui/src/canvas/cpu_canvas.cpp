// CPU display textures and their damage.
#include "corvanthel_ui/cpu_canvas.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <fmt/format.h>

#include "canvas/display_bytes.hpp"
#include "canvas/live_paint.hpp"
#include "corvanthel_base/pool_for.hpp"
#include "corvanthel_base/sample_coding.hpp"
#include "corvanthel_compose/buffer.hpp"
#include "corvanthel_compose/compose.hpp"
#include "corvanthel_compose/effects.hpp"
#include "corvanthel_compose/proxy.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/display_color.hpp"
#include "corvanthel_engine/duotone_display.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_ui/perf.hpp"
#include "corvanthel_uikit/context.hpp"

namespace corvanthel_ui::canvas {

namespace ui = corvanthel_uikit;
using GeomRect = corvanthel_geom::Rect;

namespace {

std::int32_t layer_reach(const corvanthel_doc::Layer& layer) {
  if (!layer.visible) return 0;
  std::int64_t own = 0;
  const auto& fx = layer.effects;
  if (fx.enabled &&
      std::any_of(fx.items.begin(), fx.items.end(), [](const auto& e) { return e.enabled(); })) {
    own = corvanthel_compose::effects::margin(fx);
  }
  if (const corvanthel_doc::LayerList* children = layer.children()) {
    own += effect_reach(*children);
  }
  return std::int32_t(std::min<std::int64_t>(own, INT32_MAX));
}

constexpr std::size_t kKeptStoragePixels = 4'194'304;

GeomRect grow(GeomRect r, std::int32_t by) {
  using corvanthel_geom::saturating_add;
  return {saturating_add(r.x0, -by), saturating_add(r.y0, -by), saturating_add(r.x1, by),
          saturating_add(r.y1, by)};
}


// `count` straight float pixels as premultiplied 8-bit colours: each channel's code c is
// `encode_u8` of its value (NaN giving 0), the alpha code a, and c becomes (c a + 127) / 255
// rounded down, computed as ((t + (t >> 8)) >> 8) with t = c a + 128, which equals it for every
// pair of 8-bit codes.
void premultiplied_bytes(const std::array<float, 4>* in, std::size_t count, ui::Color32* out) {
  static_assert(sizeof(ui::Color32) == 4);
  std::size_t i = 0;
#if defined(__x86_64__)
  if (detail::display_levels().current() == corvanthel_base::simd::Level::Avx2)
    i = detail::premultiplied_bytes_avx2(in, count, out);
#endif
#if defined(__SSE2__)
  const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f), scale = _mm_set1_ps(255.0f),
               half = _mm_set1_ps(0.5f);
  // min(1, v) keeps a NaN, max(that, 0) turns it into 0, as `encode_u8` does.
  const auto codes = [&](const std::array<float, 4>& px) {
    const __m128 c = _mm_max_ps(_mm_min_ps(one, _mm_loadu_ps(px.data())), zero);
    return _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(c, scale), half));
  };
  const __m128i bias = _mm_set1_epi16(128);
  const __m128i alpha_lanes = _mm_set_epi16(-1, 0, 0, 0, -1, 0, 0, 0);
  for (; i + 2 <= count; i += 2) {
    const __m128i e = _mm_packs_epi32(codes(in[i]), codes(in[i + 1]));  // r g b a r g b a
    const __m128i a = _mm_shufflehi_epi16(_mm_shufflelo_epi16(e, 0xFF), 0xFF);
    const __m128i t = _mm_add_epi16(_mm_mullo_epi16(e, a), bias);
    const __m128i q = _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8);
    const __m128i mixed = _mm_or_si128(_mm_and_si128(alpha_lanes, e), _mm_andnot_si128(alpha_lanes, q));
    // Two colours of four bytes each; the toolkit's colour is four bytes r, g, b, a.
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(mixed, mixed));
  }
#endif
  for (; i < count; ++i) {
    const auto& p = in[i];
    const std::uint32_t a = corvanthel_base::encode_u8(p[3]);
    const auto m = [a](float v) {
      const std::uint32_t t = corvanthel_base::encode_u8(v) * a + 128;
      return std::uint8_t((t + (t >> 8)) >> 8);
    };
    out[i] = ui::Color32::from_rgba_premultiplied(m(p[0]), m(p[1]), m(p[2]), std::uint8_t(a));
  }
}

// The storage of the last display image of a proxied frame, handed back when the image's last
// holder (the texture's pending update, the backend) lets it go, so that the next drag frame
// writes into pages it already has instead of clearing fresh ones. One slot for the process, so
// that an image let go at exit still finds it; storage above `kKeptStoragePixels` is not kept.
struct ImageSpare {
  std::mutex mutex;
  std::vector<ui::Color32> pixels;
};

ImageSpare& image_spare() {
  static ImageSpare* const kSpare = new ImageSpare;
  return *kSpare;
}

void keep_image_storage(ui::ColorImage* image) {
  const std::unique_ptr<ui::ColorImage> owned(image);
  if (owned->pixels.capacity() > kKeptStoragePixels) return;
  ImageSpare& s = image_spare();
  std::lock_guard lock(s.mutex);
  // The larger stays; the other is let go with `owned`, after the lock.
  if (owned->pixels.capacity() > s.pixels.capacity()) std::swap(s.pixels, owned->pixels);
}

void let_go_image_storage() {
  std::vector<ui::Color32> kept;
  ImageSpare& s = image_spare();
  std::lock_guard lock(s.mutex);
  std::swap(kept, s.pixels);
}

// A w × h image every pixel of which the caller writes, on the kept storage when that holds at
// least as many pixels (only shortened then, so its old values are left to be written over);
// its storage goes back to the slot when the image is let go.
std::shared_ptr<ui::ColorImage> reusable_image(std::size_t w, std::size_t h) {
  std::vector<ui::Color32> pixels;
  {
    ImageSpare& s = image_spare();
    std::lock_guard lock(s.mutex);
    if (s.pixels.size() >= w * h) std::swap(pixels, s.pixels);
  }
  pixels.resize(w * h);
  auto* image = new ui::ColorImage;
  image->size = {w, h};
  image->pixels = std::move(pixels);
  return std::shared_ptr<ui::ColorImage>(image, keep_image_storage);
}

// `area` of `doc` rendered unit by unit, each unit's rows made display bytes straight away, into
// `img`, whose pixel (0, 0) is the area's corner: the area's float pixels are never gathered
// into one buffer.
void units_into(ui::ColorImage& img, const corvanthel_doc::Document& doc, const GeomRect& area) {
  const std::size_t stride = img.width();
  corvanthel_compose::render_in_units(doc, area, [&](const corvanthel_compose::Buffer& unit) {
    const std::size_t w = unit.width();
    for (std::int32_t y = unit.rect.y0; y < unit.rect.y1; ++y)
      premultiplied_bytes(unit.pixels.data() + std::size_t(y - unit.rect.y0) * w, w,
                          img.pixels.data() + std::size_t(y - area.y0) * stride +
                              std::size_t(unit.rect.x0 - area.x0));
  });
}

}  // namespace

corvanthel_base::simd::LevelSwitch& detail::display_levels() {
  static corvanthel_base::simd::LevelSwitch levels(
      corvanthel_base::simd::level_up_to(corvanthel_base::simd::Level::Avx2));
  return levels;
}

std::pair<std::shared_ptr<const corvanthel_doc::Document>, std::uint64_t> display_doc(
    const corvanthel_engine::DocState& state, const LivePaint* live,
    const ShownInstead* instead) {
  // A live stroke shows its working document while it paints on what is stored; the other live
  // previews (drags, dialogs, workspaces) show through here once their owners exist. A duotone
  // document is drawn through its on-screen copy, which paints every grey with its ink colour;
  // the copy follows from the document shown alone, so it keeps that one's key.
  std::shared_ptr<const corvanthel_doc::Document> shown = state.doc;
  std::uint64_t key = 0;
  if (instead && instead->doc && instead->doc->id == state.doc->id) {
    shown = instead->doc;
    key = instead->key;
  } else if (live && live->doc == state.doc->id.value && live->revision == state.revision) {
    shown = live->stroke.document();
    key = live->token;
  }
  if (auto copy = corvanthel_engine::mode_cmds::display_document(*shown)) {
    return {std::make_shared<const corvanthel_doc::Document>(std::move(*copy)), key};
  }
  return {std::move(shown), key};
}

Reduction reduction(std::uint32_t width, std::uint32_t height) {
  const std::uint32_t m = std::max(width, height);
  const std::uint32_t step = std::max<std::uint32_t>(1, (m + 4095) / 4096);
  return {step, std::max<std::uint32_t>(1, width / step),
          std::max<std::uint32_t>(1, height / step)};
}

std::int32_t effect_reach(const corvanthel_doc::LayerList& layers) {
  std::int32_t best = 0;
  for (const corvanthel_doc::Layer& layer : layers) best = std::max(best, layer_reach(layer));
  return best;
}

std::optional<GeomRect> damage_since(std::uint64_t prev_revision, std::uint64_t prev_key,
                                     std::uint64_t revision, std::uint64_t display_key,
                                     std::uint64_t canvas_display_key,
                                     std::optional<GeomRect> engine_damage,
                                     const ShownInstead* instead) {
  const std::uint64_t prev_display_key = prev_key ^ canvas_display_key;
  // One engine step with the same source: the engine knows what it changed.
  if (prev_display_key == display_key && revision == prev_revision + 1) return engine_damage;
  // Two variants of one revision that know what they changed.
  if (instead && instead->changed && revision == prev_revision && prev_display_key != display_key) {
    const auto of = [&](std::uint64_t key) {
      return key == 0 ? std::optional(GeomRect{}) : instead->changed(key);
    };
    const auto before = of(prev_display_key), now = of(display_key);
    if (before && now) return before->union_(*now);
  }
  // The move, patch, adjustment and live-stroke previews narrow the rest once they exist;
  // without them everything is redrawn.
  return std::nullopt;
}

ui::ColorImage display_image(const corvanthel_engine::display_color::CanvasDisplay* display,
                             const corvanthel_compose::Buffer& buffer) {
  const bool converts = display && (display->transform || display->linear);
  ui::ColorImage img(buffer.width(), buffer.height());
  if (converts) {
    const std::vector<std::uint8_t> bytes = display->to_rgba8(buffer);
    for (std::size_t i = 0; i < img.pixels.size(); ++i) {
      const std::uint8_t* p = bytes.data() + 4 * i;
      img.pixels[i] = ui::Color32::from_rgba_unmultiplied(p[0], p[1], p[2], p[3]);
    }
    return img;
  }
  // Straight floats to premultiplied bytes in one pass (the 8-bit codes of `Buffer::to_rgba8`,
  // then premultiplied as `from_rgba_unmultiplied` does), in parallel blocks of rows; pixels the
  // buffer lacks stay transparent.
  const std::size_t n = std::min(img.pixels.size(), buffer.pixels.size());
  const std::size_t block = std::max<std::size_t>(buffer.width(), 1) * 64;
  corvanthel_base::pool_for(std::size_t{0}, (n + block - 1) / block, [&](std::size_t b) {
    const std::size_t end = std::min(n, (b + 1) * block);
    premultiplied_bytes(buffer.pixels.data() + b * block, end - b * block,
                        img.pixels.data() + b * block);
  });
  return img;
}

void CpuCanvas::retain(std::span<const std::uint64_t> open) {
  std::erase_if(entries_, [&](const auto& e) {
    return std::find(open.begin(), open.end(), e.first.first) == open.end();
  });
  if (!open.empty()) return;
  proxy_memo_.reset();
  std::vector<std::array<float, 4>>().swap(storage_);
}

const CanvasCache* CpuCanvas::entry(std::uint64_t doc_id, std::int32_t view) const {
  auto it = entries_.find({doc_id, view});
  return it == entries_.end() ? nullptr : &it->second;
}

std::optional<std::pair<ui::TextureId, float>> CpuCanvas::ensure_texture(
    ui::Context& ctx, const corvanthel_engine::DocState& state,
    std::optional<std::uint32_t> display_id,
    const corvanthel_engine::display_color::CanvasDisplay* display,
    std::uint64_t canvas_display_key, const LivePaint* live, const ShownInstead* instead) {
  if (!state.doc) return std::nullopt;
  // The engine's damage, grown by how far layer effects reach.
  std::optional<GeomRect> engine_damage = state.dirty_rect;
  if (engine_damage && !engine_damage->is_empty()) {
    engine_damage = grow(*engine_damage, effect_reach(state.doc->layers));
  }
  auto [shown, display_key] = display_doc(state, live, instead);
  const LivePaint* painting = live && display_key == live->token ? live : nullptr;
  const std::uint32_t view = display_id.value_or(0);
  const std::pair<std::uint64_t, std::int32_t> cache_key{state.doc->id.value, std::int32_t(view)};
  auto found = entries_.find(cache_key);
  std::optional<GeomRect> damage;
  const std::uint64_t combined = canvas_display_key ^ display_key;
  if (found != entries_.end() && painting && found->second.revision == state.revision) {
    // The working document differs from what the texture shows only where the stroke painted
    // since.
    const CanvasCache& was = found->second;
    if (auto area = live_damage(*painting, {was.revision, was.key, was.live_token, was.live_seen},
                                combined, canvas_display_key))
      damage = grow(*area, effect_reach(shown->layers));
  } else if (found != entries_.end()) {
    damage = damage_since(found->second.revision, found->second.key, state.revision, display_key,
                          canvas_display_key, engine_damage, instead);
  }
  CanvasCache& e = entries_[cache_key];
  const bool drawn_all = !painting || e.live_seen == painting->damage.size();
  if (e.revision == state.revision && e.texture && e.key == combined && drawn_all) {
    return std::pair{e.texture.id(), e.scale};
  }
  Reduction red = reduction(shown->size.width, shown->size.height);
  // A preview shown zoomed out is composited from a point-sampled proxy at the texture's size:
  // a drag frame then costs what the screen shows, not the document's full resolution.
  const std::uint32_t coarse = instead && display_key == instead->key ? instead->reduce : 1;
  const bool proxied = coarse > red.step && corvanthel_compose::proxy::proxy_faithful(*shown);
  if (proxied) {
    const auto side = [coarse](std::uint32_t v) {
      return std::max<std::uint32_t>(1, v / coarse + (v % coarse != 0 ? 1 : 0));
    };
    red = {coarse, side(shown->size.width), side(shown->size.height)};
  }
  const std::array<std::size_t, 2> size{red.width, red.height};
  const bool full = proxied || !e.texture || e.texture.size() != size || !damage;
  // A preview's copies share the document's unchanged tiles: their shrunk surfaces are kept
  // from one proxied frame to the next, and let go once a frame is drawn otherwise.
  if (proxied && !proxy_memo_)
    proxy_memo_ = std::make_shared<corvanthel_compose::proxy::ProxyMemo>();
  if (!proxied) {
    proxy_memo_.reset();
    let_go_image_storage();
  }
  const bool converts = display && (display->transform || display->linear);
  if (full) {
    const double t0 = now_ms();
    double t1 = t0;
    ui::ColorImage img;
    bool replaced = false;
    std::optional<corvanthel_doc::Document> proxy;
    if (proxied) proxy = corvanthel_compose::proxy::proxy_document(*shown, coarse, *proxy_memo_);
    if (proxy && !converts && proxy->size.width == red.width && proxy->size.height == red.height &&
        e.texture && e.texture.size() == size) {
      // The proxy at its own size, its units made display bytes as they come, into storage a
      // frame before let go; the whole image replaces the texture's, shared rather than copied.
      std::shared_ptr<ui::ColorImage> shared = reusable_image(red.width, red.height);
      units_into(*shared, *proxy, GeomRect::from_size(0, 0, red.width, red.height));
      t1 = now_ms();
      e.texture.set(std::shared_ptr<const ui::ColorImage>(std::move(shared)));
      replaced = true;
    } else if (proxy && !converts && proxy->size.width == red.width &&
               proxy->size.height == red.height) {
      // The proxy at its own size, its units made display bytes as they come.
      img = ui::ColorImage(red.width, red.height);
      units_into(img, *proxy, GeomRect::from_size(0, 0, red.width, red.height));
      t1 = now_ms();
    } else {
      // The proxy is rendered at its own size, into the storage the last render left.
      corvanthel_compose::Buffer buffer =
          proxy ? corvanthel_compose::render_reduced_in_bands(*proxy, red.width, red.height,
                                                              std::nullopt, std::move(storage_))
                : corvanthel_compose::render_reduced_in_bands(*shown, red.width, red.height);
      t1 = now_ms();
      img = display_image(display, buffer);
      if (proxied && buffer.pixels.capacity() <= kKeptStoragePixels)
        storage_ = std::move(buffer.pixels);
    }
    if (!e.texture || e.texture.size() != size) {
      e.texture =
          ctx.load_texture(fmt::format("canvas-{}-{}", state.doc->id.value, view), std::move(img));
    } else if (!replaced) {
      e.texture.set(std::move(img));
    }
    e.scale = 1.0f / float(red.step);
    counters_ = {"full",  std::uint64_t(shown->size.width) * shown->size.height,
                 t1 - t0, now_ms() - t1,
                 0,       counters_.refreshes + 1};
  } else if (red.step == 1 && !converts) {
    // At full size with no display conversion, each rendered unit goes straight into the
    // texture's bytes.
    const double t0 = now_ms();
    const GeomRect area = damage->intersect(
        GeomRect::from_size(0, 0, shown->size.width, shown->size.height));
    if (!area.is_empty()) {
      ui::ColorImage img(std::size_t(area.width()), std::size_t(area.height()));
      units_into(img, *shown, area);
      const double t1 = now_ms();
      e.texture.set_partial({std::size_t(area.x0), std::size_t(area.y0)}, std::move(img));
      counters_ = {"rect",  area.area(), t1 - t0, now_ms() - t1, 0, counters_.refreshes + 1};
    }
  } else {
    const double t0 = now_ms();
    corvanthel_compose::Buffer buffer = corvanthel_compose::render_reduced_in_bands(
        *shown, red.width, red.height, *damage, std::move(storage_));
    const double t1 = now_ms();
    if (!buffer.rect.is_empty()) {
      ui::ColorImage img = display_image(display, buffer);
      if (buffer.pixels.capacity() <= kKeptStoragePixels) storage_ = std::move(buffer.pixels);
      e.texture.set_partial({std::size_t(buffer.rect.x0), std::size_t(buffer.rect.y0)},
                            std::move(img));
      std::uint64_t px = buffer.rect.area();
      const std::uint64_t step2 = std::uint64_t(red.step) * red.step;
      px = px > UINT64_MAX / step2 ? UINT64_MAX : px * step2;
      counters_ = {"rect", px, t1 - t0, now_ms() - t1, 0, counters_.refreshes + 1};
    }
  }
  e.revision = state.revision;
  e.key = combined;
  e.live_token = painting ? painting->token : 0;
  e.live_seen = painting ? painting->damage.size() : 0;
  e.shown_key = display_key;
  return std::pair{e.texture.id(), e.scale};
}

void CpuCanvas::variant_as_document(std::uint64_t doc, std::uint64_t from, std::uint64_t key,
                                    std::uint64_t revision) {
  for (auto& [at, e] : entries_) {
    if (at.first != doc || e.revision != from || e.shown_key != key || e.live_token != 0) continue;
    e.revision = revision;
    e.key ^= key;
    e.shown_key = 0;
  }
}

void CpuCanvas::shown_as_document(std::uint64_t doc, const LivePaint& live,
                                  std::uint64_t revision) {
  for (auto& [key, e] : entries_) {
    if (key.first != doc) continue;
    const ShownLive now = committed({e.revision, e.key, e.live_token, e.live_seen}, live, revision);
    if (now.token != e.live_token) e.shown_key = 0;
    e.revision = now.revision;
    e.key = now.key;
    e.live_token = now.token;
    e.live_seen = now.seen;
  }
}

}  // namespace corvanthel_ui::canvas
