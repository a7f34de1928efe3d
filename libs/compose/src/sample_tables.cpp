#include "sample_tables.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <map>
#include <memory>
#include <variant>

#include "corvanthel_base/pool_for.hpp"
#include "corvanthel_compose/blend_if.hpp"
#include "corvanthel_compose/layer_bounds.hpp"
#include "corvanthel_compose/pattern.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_raster/fresh_tiles.hpp"
#include "corvanthel_raster/pixel.hpp"
#include "huesat_lanes.hpp"
#include "knockout.hpp"
#include "render_detail.hpp"

namespace corvanthel_compose::detail {
namespace {

using corvanthel_color::ColorMode;
using corvanthel_color::PixelFormat;
using corvanthel_color::SampleType;
using corvanthel_color::blend::BlendMode;
using corvanthel_doc::Document;
using corvanthel_doc::Layer;
using corvanthel_raster::Surface;
using corvanthel_raster::Tile;
using corvanthel_raster::TileCoord;

constexpr std::int32_t kSide = 256;
constexpr std::size_t kTilePixels = std::size_t{kSide} * kSide;

// A mask that has one value at every pixel: disabled, or enabled without tiles and feather. The
// float path then mixes every pixel with the same weight, which a table holds like an opacity.
bool uniform_masks(const Layer& l) {
  if (l.mask && l.mask->enabled && (l.mask->feather != 0.0f || !l.mask->surface.tiles().empty()))
    return false;
  return !(l.vector_mask && l.vector_mask->enabled);
}

// The raster layer at the bottom of the stack, when its stored pixels reach the layers above the
// same way wherever they stand and one colour channel at a time: of `format`, Normal, masks at
// most uniform, no style, no channel restriction, no Blend If.
const Surface* table_base(const Layer& l, const PixelFormat& format, ColorMode mode) {
  const Surface* s = l.content.as_raster();
  if (!s || s->format() != format || l.blend != BlendMode::Normal || !uniform_masks(l) ||
      has_enabled_effect(l) || channel_weights(l, mode) || blend_if_active(l, mode))
    return nullptr;
  return s;
}

// Whether tables pay for themselves over `area` pixels: they are made from every colour code
// under each alpha they hold (65,536 pixels at 8 bits, 131,072 at 16, one alpha alone without an
// alpha sample) run through the float path, so the area must be a few times that.
bool worth_tables(const PixelFormat& format, std::int64_t area) {
  const std::int64_t codes = format.sample == SampleType::U8 ? 256 : 65536;
  const std::int64_t alphas = !format.alpha ? 1 : format.sample == SampleType::U8 ? 256 : 2;
  return area >= 4 * codes * alphas;
}

// The index of the table base among the document's layers when the whole visible stack can be
// flattened by tables (the conditions of `flatten_by_tables`); none otherwise.
std::optional<std::size_t> table_stack(const Document& doc, const PixelFormat& format,
                                       const Ctx& ctx) {
  // The tables are made with the document's own context, so the render's must be that one.
  if (doc.mode != ColorMode::Rgb || ctx.mode != ColorMode::Rgb || ctx.depth != doc.depth ||
      ctx.adjust_gamma || (doc.depth != SampleType::U8 && doc.depth != SampleType::U16) ||
      format != PixelFormat{ColorMode::Rgb, doc.depth, format.alpha})
    return std::nullopt;
  const corvanthel_doc::LayerSpan layers(doc.layers);
  std::optional<std::size_t> base;
  // The runs of a clipping base and the layers clipped to it, as the compositor takes them.
  for (std::size_t k = 0; k < layers.size();) {
    const Layer& l = layers[k];
    std::size_t end = k + 1;
    if (!l.clipped)
      while (end < layers.size() && layers[end].clipped) ++end;
    for (std::size_t i = k; i < end; ++i)
      if (knockout::any(0, layers[i])) return std::nullopt;
    if (l.visible) {
      for (std::size_t i = k + 1; i < end; ++i)
        if (layers[i].visible) return std::nullopt;
      if (!base) {
        if (!table_base(l, format, ctx.mode)) return std::nullopt;
        base = k;
      } else if (!adjusts_by_channel(l, ctx) || !uniform_masks(l)) {
        return std::nullopt;
      }
    }
    k = end;
  }
  return base;
}

// A copy of the document whose layer `base` (which keeps every other property) holds `w` × `h`
// pixels of `format` from `bytes` instead of its own, or, with `bytes` null, no pixels but its
// surface's default; the rest of the stack unchanged.
Document probe_document(const Document& doc, std::size_t base, const PixelFormat& format,
                        const std::uint8_t* bytes, std::int32_t w, std::int32_t h) {
  Document probe(doc.name, static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), doc.mode,
                 doc.depth);
  probe.icc_profile = doc.icc_profile;
  probe.global_light = doc.global_light;
  const Rect rect{0, 0, w, h};
  const corvanthel_doc::LayerSpan layers(doc.layers);
  for (std::size_t i = 0; i < layers.size(); ++i) {
    Layer l = layers[i];
    if (i == base) {
      const Surface& s = *l.content.as_raster();
      l.content = corvanthel_doc::LayerContent::raster(
          bytes ? Surface::from_interleaved(
                      format, rect,
                      {bytes, static_cast<std::size_t>(rect.area()) * format.bytes_per_pixel()})
                : Surface::with_default_bytes(format, s.default_bytes()));
    }
    probe.layers.push_back(std::move(l));
  }
  return probe;
}

// The stored bytes that the float path and flattening make of the probe document.
std::vector<std::uint8_t> through_float_path(const Document& doc, std::size_t base,
                                             const PixelFormat& format, const std::uint8_t* bytes,
                                             std::int32_t w, std::int32_t h) {
  const Document probe = probe_document(doc, base, format, bytes, w, h);
  const pattern::PreparedPatterns patterns({}, pattern::PreparedPatterns::kRenderBudget);
  const Ctx probe_ctx = Ctx::for_doc(probe, patterns);
  const Rect rect{0, 0, w, h};
  Surface out(format);
  std::vector<Rgba> px;
  std::vector<float> values;
  flatten_region(probe, rect, format, std::nullopt, probe_ctx, out, px, values);
  return out.to_interleaved(rect);
}

// Sample codes of 8 or 16 bits as the tiles store them (16-bit samples low byte first).
template <class T>
T load(const std::uint8_t* p) {
  if constexpr (sizeof(T) == 1)
    return p[0];
  else
    return static_cast<T>(p[0] | (p[1] << 8));
}
template <class T>
void store(std::uint8_t* p, T v) {
  p[0] = static_cast<std::uint8_t>(v);
  if constexpr (sizeof(T) == 2) p[1] = static_cast<std::uint8_t>(v >> 8);
}

// The alpha codes the tables hold, each a slot of tables: every code at 8 bits; 0 and full at
// 16 bits, where tables for every alpha would be too large (pixels of other alphas take the
// float path); full alone for a format without alpha.
template <class T>
struct Slots {
  static constexpr std::size_t kCodes = std::size_t{1} << (8 * sizeof(T));
  static constexpr T kTop = static_cast<T>(kCodes - 1);
  bool alpha;

  [[nodiscard]] std::size_t count() const { return !alpha ? 1 : sizeof(T) == 1 ? kCodes : 2; }
  // The alpha code of a slot.
  [[nodiscard]] T code(std::size_t slot) const {
    if (!alpha) return kTop;
    if constexpr (sizeof(T) == 1)
      return static_cast<T>(slot);
    else
      return slot ? kTop : T{0};
  }
  // The slot of an alpha code; `count()` when no slot holds it.
  [[nodiscard]] std::size_t of(T a) const {
    if constexpr (sizeof(T) == 1)
      return a;
    else
      return a == kTop ? 1 : a == 0 ? 0 : 2;
  }
};

// Every code k of the depth as the pixel (k, k, k) with the alpha of each slot in turn, in stored
// bytes of `format`; pixel slot × codes + k.
template <class T>
std::vector<std::uint8_t> ramp_of(const PixelFormat& format) {
  const Slots<T> slots{format.alpha};
  const std::size_t n = Slots<T>::kCodes, bpp = format.bytes_per_pixel();
  std::vector<std::uint8_t> ramp(slots.count() * n * bpp);
  for (std::size_t slot = 0; slot < slots.count(); ++slot)
    for (std::size_t k = 0; k < n; ++k) {
      std::uint8_t* p = &ramp[(slot * n + k) * bpp];
      for (std::size_t c = 0; c < 3; ++c) store<T>(p + c * sizeof(T), static_cast<T>(k));
      if (format.alpha) store<T>(p + 3 * sizeof(T), slots.code(slot));
    }
  return ramp;
}

// The ramp's pixels as a block 256 wide.
template <class T>
std::pair<std::int32_t, std::int32_t> ramp_size(const PixelFormat& format) {
  const std::size_t pixels = Slots<T>::kCodes * Slots<T>{format.alpha}.count();
  const std::size_t w = std::min<std::size_t>(pixels, kSide);
  return {static_cast<std::int32_t>(w), static_cast<std::int32_t>(pixels / w)};
}

// What the float path makes of each stored pixel the slots hold, channel by channel, as values
// `V` (stored codes or rendered floats): entry slot × codes + k of `colour[c]` is colour channel c
// for the colour code k under the slot's alpha, and `alpha[slot]` the alpha, the same whatever
// the colour.
template <class T, class V>
struct Tables {
  Slots<T> slots;
  std::array<std::vector<V>, 3> colour;
  std::vector<V> alpha;
};

// The tables from what the float path made of the ramp, as `read(pixel, channel)` gives it;
// none when a slot's output alpha depends on the colour.
template <class T, class V, class Read>
std::optional<Tables<T, V>> tables_of(const PixelFormat& format, Read read) {
  Tables<T, V> t{Slots<T>{format.alpha}, {}, {}};
  const std::size_t n = Slots<T>::kCodes, count = t.slots.count();
  for (auto& c : t.colour) c.resize(count * n);
  t.alpha.resize(count);
  for (std::size_t slot = 0; slot < count; ++slot) {
    t.alpha[slot] = read(slot * n, 3);
    for (std::size_t k = 0; k < n; ++k) {
      const std::size_t i = slot * n + k;
      for (std::size_t c = 0; c < 3; ++c) t.colour[c][i] = read(i, c);
      const V a = read(i, 3);
      if (std::memcmp(&a, &t.alpha[slot], sizeof(V)) != 0) return std::nullopt;
    }
  }
  return t;
}

// The tables of stored output codes, from one run of the ramp through the float path and the
// flattening.
template <class T>
std::optional<Tables<T, T>> stored_tables(const Document& doc, std::size_t base,
                                          const PixelFormat& format) {
  const auto [w, h] = ramp_size<T>(format);
  const std::vector<std::uint8_t> out =
      through_float_path(doc, base, format, ramp_of<T>(format).data(), w, h);
  const std::size_t bpp = format.bytes_per_pixel();
  return tables_of<T, T>(format, [&](std::size_t i, std::size_t c) {
    return c < 3 || format.alpha ? load<T>(&out[i * bpp + c * sizeof(T)]) : Slots<T>::kTop;
  });
}

// Maps the pixels of `src` in its first `w` columns of its first `h` rows (the part inside the
// canvas) into `out`, whose other bytes become zero; false when the tables hold no slot for the
// alpha of one of them.
template <class T>
bool map_tile(const Tile& src, std::int32_t w, std::int32_t h, const Tables<T, T>& t,
              const PixelFormat& format, Tile& out) {
  const std::size_t bpp = format.bytes_per_pixel(), n = Slots<T>::kCodes, count = t.slots.count();
  if (w < kSide || h < kSide) std::memset(out.data.data(), 0, out.data.size());
  const T* t0 = t.colour[0].data();
  const T* t1 = t.colour[1].data();
  const T* t2 = t.colour[2].data();
  for (std::int32_t y = 0; y < h; ++y) {
    const std::size_t row = static_cast<std::size_t>(y) * kSide * bpp;
    const std::uint8_t* s = src.data.data() + row;
    std::uint8_t* d = out.data.data() + row;
    if (format.alpha) {
      for (std::int32_t x = 0; x < w; ++x, s += 4 * sizeof(T), d += 4 * sizeof(T)) {
        const std::size_t slot = t.slots.of(load<T>(s + 3 * sizeof(T)));
        if (slot >= count) return false;
        const std::size_t o = slot * n;
        store<T>(d, t0[o + load<T>(s)]);
        store<T>(d + sizeof(T), t1[o + load<T>(s + sizeof(T))]);
        store<T>(d + 2 * sizeof(T), t2[o + load<T>(s + 2 * sizeof(T))]);
        store<T>(d + 3 * sizeof(T), t.alpha[slot]);
      }
    } else {
      for (std::int32_t x = 0; x < w; ++x, s += 3 * sizeof(T), d += 3 * sizeof(T)) {
        store<T>(d, t0[load<T>(s)]);
        store<T>(d + sizeof(T), t1[load<T>(s + sizeof(T))]);
        store<T>(d + 2 * sizeof(T), t2[load<T>(s + 2 * sizeof(T))]);
      }
    }
  }
  return true;
}

// A tile whose first `w` columns of its first `h` rows hold `pixel` and whose other bytes are zero.
std::shared_ptr<Tile> solid_tile(std::span<const std::uint8_t> pixel, std::int32_t w,
                                 std::int32_t h) {
  auto out = std::make_shared<Tile>(kTilePixels * pixel.size());
  for (std::int32_t y = 0; y < h; ++y)
    for (std::int32_t x = 0; x < w; ++x)
      std::copy(
          pixel.begin(), pixel.end(),
          out->data.data() +
              (static_cast<std::size_t>(y) * kSide + static_cast<std::size_t>(x)) * pixel.size());
  return out;
}

// One tile of the output: where it stands, the canvas part of it, and the base layer's tile there.
struct Job {
  TileCoord coord;
  Rect rect;
  const Tile* source;
  std::shared_ptr<Tile> result;
  bool fallback = false;
};

// The document flattened tile by tile from the stored tiles of its layer `base`, each mapped by
// `map(source, w, h, out)` as map_tile does (false sends the tile to the float path).
template <class Map>
Surface flatten_mapped(const Document& doc, std::size_t base, const PixelFormat& format,
                       const Ctx& ctx, const Map& map) {
  const Surface& surface = *corvanthel_doc::LayerSpan(doc.layers)[base].content.as_raster();
  const std::int32_t W = static_cast<std::int32_t>(doc.size.width),
                     H = static_cast<std::int32_t>(doc.size.height);
  const std::int32_t cols = (W + kSide - 1) / kSide, rows = (H + kSide - 1) / kSide;

  // Absent tiles all read as the default pixel: its output, found once by the float path, goes
  // into one tile shared by every whole absent tile (none when the output is the zero default).
  const std::vector<std::uint8_t> uniform = through_float_path(doc, base, format, nullptr, 1, 1);
  const bool uniform_zero =
      std::all_of(uniform.begin(), uniform.end(), [](std::uint8_t b) { return b == 0; });
  std::shared_ptr<Tile> uniform_whole;

  std::vector<Job> jobs;
  jobs.reserve(static_cast<std::size_t>(cols) * static_cast<std::size_t>(rows));
  for (std::int32_t ty = 0; ty < rows; ++ty)
    for (std::int32_t tx = 0; tx < cols; ++tx) {
      const Rect rect{tx * kSide, ty * kSide, std::min(tx * kSide + kSide, W),
                      std::min(ty * kSide + kSide, H)};
      const auto it = surface.tiles().find(TileCoord{tx, ty});
      jobs.push_back(Job{TileCoord{tx, ty}, rect,
                         it == surface.tiles().end() ? nullptr : it->second.get(), nullptr});
    }
  // A tile that stands whole at several places is mapped once.
  std::map<const Tile*, std::size_t> first;
  std::vector<std::size_t> to_map, copies;
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    const Job& j = jobs[i];
    if (!j.source) continue;
    const bool whole = j.rect.width() == kSide && j.rect.height() == kSide;
    if (whole && !first.emplace(j.source, i).second)
      copies.push_back(i);
    else
      to_map.push_back(i);
  }
  std::vector<std::shared_ptr<Tile>> fresh =
      corvanthel_raster::fresh_tiles(to_map.size(), kTilePixels * format.bytes_per_pixel());
  corvanthel_base::pool_for(std::size_t{0}, to_map.size(), [&](std::size_t k) {
    Job& j = jobs[to_map[k]];
    if (map(*j.source, j.rect.width(), j.rect.height(), *fresh[k]))
      j.result = std::move(fresh[k]);
    else
      j.fallback = true;
  });
  fresh.clear();
  for (const std::size_t i : copies) {
    const Job& f = jobs[first.at(jobs[i].source)];
    jobs[i].result = f.result;
    jobs[i].fallback = f.fallback;
  }

  Surface out(format);
  std::vector<const Job*> fallback;
  for (Job& j : jobs) {
    if (j.fallback) {
      fallback.push_back(&j);
    } else if (j.result) {
      out.set_tile(j.coord, std::move(j.result));
    } else if (!uniform_zero) {
      const bool whole = j.rect.width() == kSide && j.rect.height() == kSide;
      if (whole && !uniform_whole) uniform_whole = solid_tile(uniform, kSide, kSide);
      out.set_tile(j.coord,
                   whole ? uniform_whole : solid_tile(uniform, j.rect.width(), j.rect.height()));
    }
  }
  // Tiles with pixels of an alpha the tables do not hold take the float path, a few dozen at a time
  // in parallel so that their float pixels stay within bounds.
  constexpr std::size_t kBatch = 32;
  std::vector<std::vector<Rgba>> px(std::min(kBatch, fallback.size()));
  std::vector<float> values;
  for (std::size_t b = 0; b < fallback.size(); b += kBatch) {
    const std::size_t n = std::min(kBatch, fallback.size() - b);
    corvanthel_base::pool_for(std::size_t{0}, n, [&](std::size_t i) {
      render_tiled_into(doc, fallback[b + i]->rect, kSide, ctx, px[i]);
    });
    for (std::size_t i = 0; i < n; ++i)
      write_flattened(px[i], fallback[b + i]->rect, format, std::nullopt, out, values);
  }
  out.prune();
  return out;
}

}  // namespace

std::optional<Surface> flatten_by_tables(const Document& doc, const PixelFormat& format,
                                         const Ctx& ctx) {
  if (!worth_tables(format, static_cast<std::int64_t>(doc.size.width) * doc.size.height))
    return std::nullopt;
  const auto base = table_stack(doc, format, ctx);
  if (!base) return std::nullopt;
  const auto by = [&]<class T>(const Tables<T, T>& t) {
    return flatten_mapped(doc, *base, format, ctx,
                          [&](const Tile& src, std::int32_t w, std::int32_t h, Tile& out) {
                            return map_tile<T>(src, w, h, t, format, out);
                          });
  };
  if (doc.depth == SampleType::U8) {
    const auto t = stored_tables<std::uint8_t>(doc, *base, format);
    if (!t) return std::nullopt;
    return by(*t);
  }
  const auto t = stored_tables<std::uint16_t>(doc, *base, format);
  if (!t) return std::nullopt;
  return by(*t);
}

namespace {

// Whether the visible stack is the one `flatten_hue_saturation` takes.
bool hue_saturation_stack(const Document& doc, const PixelFormat& format, const Ctx& ctx) {
  const PixelFormat rgba8{ColorMode::Rgb, SampleType::U8, true};
  if (doc.mode != ColorMode::Rgb || ctx.mode != ColorMode::Rgb || doc.depth != SampleType::U8 ||
      ctx.depth != SampleType::U8 || ctx.adjust_gamma || format != rgba8)
    return false;
  const corvanthel_doc::LayerSpan layers(doc.layers);
  if (layers.size() != 2) return false;
  const auto plain = [&](const Layer& l) {
    return l.visible && !l.clipped && !l.mask && !l.vector_mask && !knockout::any(0, l) &&
           l.blend == BlendMode::Normal && !has_enabled_effect(l) &&
           !channel_weights(l, ctx.mode) && !blend_if_active(l, ctx.mode);
  };
  const Layer& adj = layers[1];
  const auto* a = std::get_if<corvanthel_doc::adjust::Adjustment>(&adj.content.kind);
  return plain(layers[0]) && plain(adj) && table_base(layers[0], format, ctx.mode) && a &&
         std::holds_alternative<corvanthel_doc::adjust::Adjustment::HueSaturation>(a->kind) &&
         adj.opacity * adj.fill_opacity > 0.0f;
}

// Maps the pixels of `src` in its first `w` columns of its first `h` rows into `out` as the float
// path renders and stores them, whose other bytes become zero. At full opacity of the base, runs of
// opaque pixels go through the kernel's vector form on their codes; other pixels are decoded,
// composited onto transparency at the base's opacity `o`, adjusted and mixed in at the layer's
// opacity `k` with the 8-bit quantisation (as the fused adjustment does), and encoded.
void hue_saturation_tile(const Tile& src, std::int32_t w, std::int32_t h,
                         const corvanthel_doc::adjust::Adjustment& adjustment, float o, float k,
                         Tile& out) {
  if (w < kSide || h < kSide) std::memset(out.data.data(), 0, out.data.size());
  const adjust::detail::HueSatMix mix{k, true, 255.0f};
  std::vector<adjust::detail::Run> left;
  Buffer part;
  // Whole rows are one run of pixels: a tile of them is worked in one call.
  const std::int32_t rows = w == kSide ? h : 1;
  for (std::int32_t y = 0; y < h; y += rows) {
    const std::size_t at = static_cast<std::size_t>(y) * kSide * 4;
    const std::uint8_t* s = src.data.data() + at;
    std::uint8_t* d = out.data.data() + at;
    const std::size_t n = static_cast<std::size_t>(w) * static_cast<std::size_t>(rows);
    left.clear();
    if (o == 1.0f)
      adjust::detail::hue_saturation_codes(adjustment, s, d, n, mix, left);
    else
      left.emplace_back(0, n);
    for (const auto& [first, count] : left) {
      part.rect = Rect{0, 0, static_cast<std::int32_t>(count), 1};
      part.pixels.resize(count);
      corvanthel_raster::detail::decode_samples(SampleType::U8, s + 4 * first, 4 * count,
                                                part.pixels.front().data());
      // Opaque pixels at full opacity composite to themselves.
      for (Rgba& p : part.pixels)
        if (o != 1.0f || p[3] != 1.0f) composite_onto_clear(p, o);
      adjust::detail::hue_saturation_mixed(adjustment, part, SampleType::U8, mix);
      corvanthel_raster::detail::encode_samples(SampleType::U8, part.pixels.front().data(),
                                                4 * count, d + 4 * first);
    }
  }
}

}  // namespace

std::optional<Surface> flatten_hue_saturation(const Document& doc, const PixelFormat& format,
                                              const Ctx& ctx) {
  if (!hue_saturation_stack(doc, format, ctx)) return std::nullopt;
  const corvanthel_doc::LayerSpan layers(doc.layers);
  const Layer& adj = layers[1];
  const auto& adjustment = std::get<corvanthel_doc::adjust::Adjustment>(adj.content.kind);
  const float o = layers[0].opacity * layers[0].fill_opacity;
  const float k = adj.opacity * adj.fill_opacity;
  return flatten_mapped(doc, 0, format, ctx,
                        [&](const Tile& src, std::int32_t w, std::int32_t h, Tile& out) {
                          hue_saturation_tile(src, w, h, adjustment, o, k, out);
                          return true;
                        });
}

// What the float path renders of each stored pixel the slots hold, in 8 or 16 bits.
struct RenderTables {
  std::size_t base;
  PixelFormat format;
  std::variant<Tables<std::uint8_t, float>, Tables<std::uint16_t, float>> tables;
};

namespace {

// The document rendered from `w` × `h` stored pixels standing as the layer `base`, as
// `through_float_path` makes it, without the flattening.
std::vector<Rgba> rendered_through(const Document& doc, std::size_t base, const PixelFormat& format,
                                   const std::uint8_t* bytes, std::int32_t w, std::int32_t h) {
  Document probe = probe_document(doc, base, format, bytes, w, h);
  const pattern::PreparedPatterns patterns({}, pattern::PreparedPatterns::kRenderBudget);
  std::vector<Rgba> px;
  render_tiled_into(probe, {0, 0, w, h}, kSide, Ctx::for_doc(probe, patterns), px);
  return px;
}

template <class T>
std::shared_ptr<const RenderTables> render_tables_of(const Document& doc, std::size_t base,
                                                     const PixelFormat& format) {
  const auto [w, h] = ramp_size<T>(format);
  const std::vector<Rgba> px = rendered_through(doc, base, format, ramp_of<T>(format).data(), w, h);
  auto t = tables_of<T, float>(format, [&](std::size_t i, std::size_t c) { return px[i][c]; });
  if (!t) return nullptr;
  return std::make_shared<RenderTables>(RenderTables{base, format, std::move(*t)});
}

template <class T>
bool map_to_float(const Tables<T, float>& t, const PixelFormat& format,
                  const std::vector<std::uint8_t>& bytes, Buffer& buffer) {
  const std::size_t bpp = format.bytes_per_pixel(), n = Slots<T>::kCodes, count = t.slots.count();
  const float* t0 = t.colour[0].data();
  const float* t1 = t.colour[1].data();
  const float* t2 = t.colour[2].data();
  const std::uint8_t* s = bytes.data();
  for (Rgba& p : buffer.pixels) {
    const std::size_t slot = format.alpha ? t.slots.of(load<T>(s + 3 * sizeof(T))) : 0;
    if (slot >= count) return false;
    const std::size_t o = slot * n;
    p = {t0[o + load<T>(s)], t1[o + load<T>(s + sizeof(T))], t2[o + load<T>(s + 2 * sizeof(T))],
         t.alpha[slot]};
    s += bpp;
  }
  return true;
}

}  // namespace

std::shared_ptr<const RenderTables> render_tables(const Document& doc, const Rect& rect,
                                                  const Ctx& ctx) {
  // The least area that any tables pay for, before the layers are looked at.
  if (!worth_tables(PixelFormat{ColorMode::Rgb, SampleType::U8, false}, rect.area())) return nullptr;
  // The base's own format, with or without alpha.
  std::optional<std::size_t> base;
  for (bool alpha : {true, false})
    if (!base) base = table_stack(doc, PixelFormat{ColorMode::Rgb, doc.depth, alpha}, ctx);
  if (!base) return nullptr;
  const PixelFormat format =
      corvanthel_doc::LayerSpan(doc.layers)[*base].content.as_raster()->format();
  if (!worth_tables(format, rect.area())) return nullptr;
  return doc.depth == SampleType::U8 ? render_tables_of<std::uint8_t>(doc, *base, format)
                                     : render_tables_of<std::uint16_t>(doc, *base, format);
}

bool render_by_tables(const RenderTables& tables, const Document& doc, Buffer& buffer) {
  const Surface& s = *corvanthel_doc::LayerSpan(doc.layers)[tables.base].content.as_raster();
  const std::vector<std::uint8_t> bytes = s.to_interleaved(buffer.rect);
  return std::visit([&](const auto& t) { return map_to_float(t, tables.format, bytes, buffer); },
                    tables.tables);
}

}  // namespace corvanthel_compose::detail
