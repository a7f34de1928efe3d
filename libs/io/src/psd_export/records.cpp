// PSD export layer records: channels compressed by depth (raw when a row does not fit RLE), the
// layer mask data, flags, blending ranges, the legacy name and the record-level tagged blocks,
// with the effects block written back while the layer's effects still equal it.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <fmt/format.h>

#include "corvanthel_base/pool_for.hpp"
#include "corvanthel_base/processors.hpp"
#include "corvanthel_base/try.hpp"
#include "corvanthel_io/blocks.hpp"
#include "corvanthel_io/effects_map.hpp"
#include "corvanthel_io/pixels.hpp"
#include "corvanthel_psd/compression.hpp"
#include "corvanthel_psd/packbits.hpp"
#include "psd_export/ex.hpp"

namespace corvanthel_io::psd_export {

namespace {

using corvanthel_color::SampleType;

const KeptBlock* find_kept(const Layer& layer, std::string_view key) {
  for (const auto& b : layer.psd_blocks)
    if (key_is(b.key, key)) return &b;
  return nullptr;
}

psd::TaggedBlock tagged(const char (&key)[5], Bytes data) {
  psd::TaggedBlock b;
  b.key = psd::key_of(key);
  b.data = std::move(data);
  return b;
}

bool same_effects(const effects_map::Style& style, const Layer& layer) {
  return style.first == layer.effects.enabled && style.second == layer.effects.items;
}

}  // namespace

std::array<std::uint8_t, 4> blend_key(corvanthel_color::blend::BlendMode mode) {
  return psd::BlendKey::of(mode).bytes;
}

psd::ChannelData encode_channel(SampleType sample, bool psb, std::int16_t id,
                                std::span<const std::uint8_t> plane, std::uint64_t width,
                                std::uint64_t height) {
  psd::ChannelData out;
  out.id = id;
  const psd::Compression method = width == 0 || height == 0   ? psd::Compression::Uncompressed
                                  : sample == SampleType::F32 ? psd::Compression::ZipPredicted
                                                              : psd::Compression::Rle;
  const psd::PlaneLayout layout{1, width, height, depth_bits(sample), psb};
  if (auto encoded = psd::encode_planes(method, plane, layout)) {
    out.compression = method;
    out.data = std::move(*encoded);
    return out;
  }
  out.compression = psd::Compression::Uncompressed;
  if (auto raw = psd::encode_planes(psd::Compression::Uncompressed, plane, layout))
    out.data = std::move(*raw);
  else
    out.data = Bytes(plane.begin(), plane.end());
  return out;
}

std::vector<psd::ChannelData> Ex::empty_channels() const {
  std::vector<psd::ChannelData> out;
  for (int id = -1; id < static_cast<int>(channels); ++id)
    out.push_back(encode_channel(format.sample, psb, static_cast<std::int16_t>(id), {}, 0, 0));
  return out;
}

EffectsState effects_unchanged(const Layer& layer) {
  std::optional<effects_map::Style> parsed;
  if (const auto* lmfx = find_kept(layer, "lmfx"); lmfx && lmfx->data) {
    parsed = effects_map::parse_lfx2(*lmfx->data);
  } else if (layer.effects.psd_raw) {
    parsed = effects_map::parse_lfx2(*layer.effects.psd_raw);
  } else if (layer.is_group() || layer.psd_blocks.empty()) {
    return EffectsState::NoBasis;
  } else if (const auto* lrfx = find_kept(layer, "lrFX"); lrfx && lrfx->data) {
    parsed = effects_map::parse_lrfx(*lrfx->data);
  } else {
    return EffectsState::NoBasis;
  }
  if (!parsed) return EffectsState::NoBasis;
  return same_effects(*parsed, layer) ? EffectsState::Unchanged : EffectsState::Changed;
}

namespace {

// Whether every sample of an alpha plane is opaque (big-endian samples of the depth).
bool all_opaque(const Bytes& alpha, SampleType sample) {
  Bytes opaque;
  pixels::encode_be(sample, opaque);
  for (std::size_t at = 0; at < alpha.size(); at += opaque.size())
    if (!std::equal(opaque.begin(), opaque.end(), alpha.begin() + static_cast<std::ptrdiff_t>(at)))
      return false;
  return true;
}

// One sample of a surface's pixels over a rectangle, row by row, as a PSD channel plane holds it
// (big-endian, inverted when asked), read straight from the tiles: the planes of a layer are
// packed without its pixels ever being gathered into one buffer. The rows of one tile row are
// read together, tile after tile, so that each tile is read front to back.
class PlaneRows {
 public:
  PlaneRows(const Surface& surface, const corvanthel_raster::Rect& rect, std::size_t sample,
            bool invert)
      : surface_(surface),
        rect_(rect),
        bps_(pixels::bytes_per_sample(surface.format().sample)),
        bpp_(surface.format().bytes_per_pixel()),
        sample_(sample),
        row_len_(static_cast<std::size_t>(rect.width()) * bps_),
        flip_(invert ? 0xFF : 0x00) {
    const auto d = surface.default_bytes();
    for (std::size_t i = 0; i < bps_; ++i) absent_[i] = d[sample * bps_ + i];
  }

  // Row y of the rectangle (its width times the sample size in bytes), readable until a row of
  // another tile row is asked for.
  std::span<const std::uint8_t> row(std::int32_t y) {
    const std::int32_t ty = y >> corvanthel_geom::kTileShift;
    if (ty != ty_ || band_.empty()) read_band(ty);
    return std::span<const std::uint8_t>(band_).subspan(
        static_cast<std::size_t>(y - band_y0_) * row_len_, row_len_);
  }

 private:
  const Surface& surface_;
  corvanthel_raster::Rect rect_;
  std::size_t bps_, bpp_, sample_, row_len_;
  std::uint8_t flip_;
  std::int32_t ty_ = 0, band_y0_ = 0;
  Bytes band_;
  std::array<std::uint8_t, 4> absent_{};

  // The rectangle's rows in tile row ty, tile after tile.
  void read_band(std::int32_t ty) {
    ty_ = ty;
    band_y0_ = std::max(rect_.y0, ty * corvanthel_geom::kTileSize);
    const std::int32_t y1 = std::min(rect_.y1, (ty + 1) * corvanthel_geom::kTileSize);
    band_.resize(static_cast<std::size_t>(y1 - band_y0_) * row_len_);
    for (std::int32_t x = rect_.x0; x < rect_.x1;) {
      const std::int32_t tx = x >> corvanthel_geom::kTileShift;
      const std::int32_t end = std::min(rect_.x1, (tx + 1) * corvanthel_geom::kTileSize);
      const std::size_t n = static_cast<std::size_t>(end - x);
      const auto it = surface_.tiles().find({tx, ty});
      const std::uint8_t* tile = it == surface_.tiles().end() ? nullptr : it->second->data.data();
      std::uint8_t* dst = band_.data() + static_cast<std::size_t>(x - rect_.x0) * bps_;
      for (std::int32_t y = band_y0_; y < y1; ++y, dst += row_len_) {
        if (tile)
          copy(tile + (static_cast<std::size_t>(y & 255) * 256 + static_cast<std::size_t>(x & 255)) *
                          bpp_,
               dst, n);
        else
          fill(dst, n);
      }
      x = end;
    }
  }

  // The sample of n pixels from `pixel` on into `dst`.
  void copy(const std::uint8_t* pixel, std::uint8_t* dst, std::size_t n) const {
    const std::uint8_t* src = pixel + sample_ * bps_;
    if (bps_ == 1) {
      std::size_t i = 0;
#if defined(__SSE2__)
      if (bpp_ == 4) {
        // Sixteen pixels a step: the sample's byte of each 32-bit pixel, packed down to bytes.
        const __m128i shift = _mm_cvtsi32_si128(static_cast<int>(8 * sample_));
        const __m128i low = _mm_set1_epi32(0xFF), flips = _mm_set1_epi8(static_cast<char>(flip_));
        for (; i + 16 <= n; i += 16) {
          const auto lane = [&](std::size_t k) {
            const __m128i v =
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixel + (i + k) * 4));
            return _mm_and_si128(_mm_srl_epi32(v, shift), low);
          };
          const __m128i lo = _mm_packs_epi32(lane(0), lane(4)), hi = _mm_packs_epi32(lane(8), lane(12));
          _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i),
                           _mm_xor_si128(_mm_packus_epi16(lo, hi), flips));
        }
      }
#endif
      for (; i < n; ++i) dst[i] = static_cast<std::uint8_t>(src[i * bpp_] ^ flip_);
    } else if (bps_ == 2) {
      // Native 16-bit samples stored big-endian.
      for (std::size_t i = 0; i < n; ++i) {
        std::uint16_t w;
        std::memcpy(&w, src + i * bpp_, 2);
        w = static_cast<std::uint16_t>(w ^ (flip_ * 0x0101u));
        dst[2 * i] = static_cast<std::uint8_t>(w >> 8);
        dst[2 * i + 1] = static_cast<std::uint8_t>(w);
      }
    }
  }
  // n copies of the default pixel's sample into `dst`.
  void fill(std::uint8_t* dst, std::size_t n) const {
    std::uint16_t w = 0;
    std::memcpy(&w, absent_.data(), bps_);
    w = static_cast<std::uint16_t>(w ^ (flip_ * 0x0101u));
    if (bps_ == 1) {
      std::memset(dst, static_cast<std::uint8_t>(w), n);
    } else {
      for (std::size_t i = 0; i < n; ++i) {
        dst[2 * i] = static_cast<std::uint8_t>(w >> 8);
        dst[2 * i + 1] = static_cast<std::uint8_t>(w);
      }
    }
  }
};

// One sample of 32-bit pixels bound for a plane: its index, the byte it is xored with, and where
// the pixels' samples go.
struct SampleLane {
  std::size_t sample;
  std::uint8_t flip;
  std::uint8_t* dst;
};

// The samples of n 32-bit pixels from `pixel` on, each lane's into its `dst` from `at` on: every
// pixel is loaded once for all the lanes.
void split_samples(const std::uint8_t* pixel, std::size_t n, std::span<const SampleLane> lanes,
                   std::size_t at) {
  std::size_t i = 0;
#if defined(__SSE2__)
  for (; i + 16 <= n; i += 16) {
    const auto* p = reinterpret_cast<const __m128i*>(pixel + i * 4);
    const __m128i v0 = _mm_loadu_si128(p), v1 = _mm_loadu_si128(p + 1), v2 = _mm_loadu_si128(p + 2),
                  v3 = _mm_loadu_si128(p + 3);
    // Three rounds of byte interleaving leave pixels 0-7 and 8-15 each as two vectors of two
    // samples (eight bytes of one sample, then eight of the next); their 64-bit halves then join
    // into one vector of sixteen bytes per sample, whichever lanes ask for them.
    const __m128i t0 = _mm_unpacklo_epi8(v0, v1), t1 = _mm_unpackhi_epi8(v0, v1),
                  t2 = _mm_unpacklo_epi8(v2, v3), t3 = _mm_unpackhi_epi8(v2, v3);
    const __m128i u0 = _mm_unpacklo_epi8(t0, t1), u1 = _mm_unpackhi_epi8(t0, t1),
                  u2 = _mm_unpacklo_epi8(t2, t3), u3 = _mm_unpackhi_epi8(t2, t3);
    const __m128i w0 = _mm_unpacklo_epi8(u0, u1), w1 = _mm_unpackhi_epi8(u0, u1),
                  w2 = _mm_unpacklo_epi8(u2, u3), w3 = _mm_unpackhi_epi8(u2, u3);
    const __m128i samples[4] = {_mm_unpacklo_epi64(w0, w2), _mm_unpackhi_epi64(w0, w2),
                                _mm_unpacklo_epi64(w1, w3), _mm_unpackhi_epi64(w1, w3)};
    for (const SampleLane& l : lanes)
      _mm_storeu_si128(reinterpret_cast<__m128i*>(l.dst + at + i),
                       _mm_xor_si128(samples[l.sample], _mm_set1_epi8(static_cast<char>(l.flip))));
  }
#endif
  for (; i < n; ++i)
    for (const SampleLane& l : lanes)
      l.dst[at + i] = static_cast<std::uint8_t>(pixel[i * 4 + l.sample] ^ l.flip);
}

// How many tile rows ahead of the one split its successor's pixels are asked for: each tile is
// a block of its own, whose rows the processor's own prefetching does not follow across pages.
constexpr std::int32_t kRowsAhead = 4;

// Asks for the `bytes` bytes from `row` on to be brought into the cache.
inline void prefetch_row(const std::uint8_t* row, std::size_t bytes) {
#if defined(__SSE2__)
  for (std::size_t at = 0; at < bytes; at += 64)
    _mm_prefetch(reinterpret_cast<const char*>(row + at), _MM_HINT_T0);
#else
  (void)row;
  (void)bytes;
#endif
}

// Rows [y0, y1) of the 8-bit samples of 32-bit pixels over `rect`, read from the tiles once for
// all the lanes, each lane's into its rows of rect's width, row `origin` first. The tile rows are
// read tile by tile, each tile's rows of the tile row in turn; the row kRowsAhead after the one
// split in that order is fetched meanwhile.
void split_rows(const Surface& surface, const corvanthel_raster::Rect& rect, std::int32_t y0,
                std::int32_t y1, std::int32_t origin, std::span<const SampleLane> lanes) {
  const auto row_len = static_cast<std::size_t>(rect.width());
  const auto absent = surface.default_bytes();
  const auto& tiles = surface.tiles();
  // Pixel (x, y) of a tile.
  const auto at_pixel = [](const corvanthel_raster::Tile& tile, std::int32_t x, std::int32_t y) {
    return tile.data.data() +
           (static_cast<std::size_t>(y & 255) * 256 + static_cast<std::size_t>(x & 255)) * 4;
  };
  for (std::int32_t top = y0; top < y1;) {
    const std::int32_t ty = top >> corvanthel_geom::kTileShift;
    const std::int32_t bottom = std::min(y1, (ty + 1) * corvanthel_geom::kTileSize);
    auto it = tiles.find({rect.x0 >> corvanthel_geom::kTileShift, ty});
    for (std::int32_t x = rect.x0; x < rect.x1;) {
      const std::int32_t tx = x >> corvanthel_geom::kTileShift;
      const std::int32_t end = std::min(rect.x1, (tx + 1) * corvanthel_geom::kTileSize);
      const auto n = static_cast<std::size_t>(end - x);
      const auto next = end < rect.x1 ? tiles.find({tx + 1, ty}) : tiles.end();
      const auto next_n =
          static_cast<std::size_t>(std::min(rect.x1, end + corvanthel_geom::kTileSize) - end);
      for (std::int32_t y = top; y < bottom; ++y) {
        const std::int32_t ahead = y + kRowsAhead;
        if (ahead < bottom) {
          if (it != tiles.end()) prefetch_row(at_pixel(*it->second, x, ahead), n * 4);
        } else if (next != tiles.end() && top + (ahead - bottom) < bottom) {
          prefetch_row(at_pixel(*next->second, end, top + (ahead - bottom)), next_n * 4);
        }
        const std::size_t at =
            static_cast<std::size_t>(y - origin) * row_len + static_cast<std::size_t>(x - rect.x0);
        if (it != tiles.end()) {
          split_samples(at_pixel(*it->second, x, y), n, lanes, at);
        } else {
          for (const SampleLane& l : lanes) std::memset(l.dst + at, absent[l.sample] ^ l.flip, n);
        }
      }
      it = next;
      x = end;
    }
    top = bottom;
  }
}

// The RLE data of `height` rows of `row_len` bytes, row r from `row(r)`, appended to `out`, or
// the raw rows when they do not fit RLE; returns which.
template <typename Row>
psd::Compression encode_rows_into(std::uint64_t row_len, std::uint64_t height, bool psb, Row&& row,
                                  Bytes& out) {
  const std::size_t start = out.size();
  // Planes past the decoded limit are stored raw, as encode_planes refuses them.
  if (row_len * height <= psd::MAX_DECODED_BYTES) {
    const auto packed = psd::encode_rle_rows_into(
        height, row_len, psb, [&](std::uint64_t r, std::span<std::uint8_t>) { return row(r); },
        out);
    if (packed) return psd::Compression::Rle;
  }
  out.resize(start);
  out.reserve(start + static_cast<std::size_t>(row_len * height));
  for (std::uint64_t r = 0; r < height; ++r) {
    const std::span<const std::uint8_t> bytes = row(r);
    out.insert(out.end(), bytes.begin(), bytes.end());
  }
  return psd::Compression::Uncompressed;
}

// The RLE data of one sample of the surface over `rect` appended to `out`, packed from its rows
// as they are read from the tiles, or the raw rows when they do not fit RLE; returns which.
psd::Compression encode_sample_into(const Surface& surface, const corvanthel_raster::Rect& rect,
                                    std::size_t sample, bool invert, bool psb, Bytes& out) {
  PlaneRows rows(surface, rect, sample, invert);
  return encode_rows_into(
      static_cast<std::uint64_t>(rect.width()) * pixels::bytes_per_sample(surface.format().sample),
      static_cast<std::uint64_t>(rect.height()), psb,
      [&](std::uint64_t r) { return rows.row(rect.y0 + static_cast<std::int32_t>(r)); }, out);
}

psd::ChannelData encode_sample(const Surface& surface, const corvanthel_raster::Rect& rect,
                               std::size_t sample, bool invert, bool psb, std::int16_t id) {
  psd::ChannelData out;
  out.id = id;
  Bytes data;
  out.compression = encode_sample_into(surface, rect, sample, invert, psb, data);
  out.data = std::move(data);
  return out;
}

// Whether every pixel of the surface over `rect` has an opaque `sample`.
bool sample_opaque(const Surface& surface, const corvanthel_raster::Rect& rect,
                   std::size_t sample) {
  PlaneRows rows(surface, rect, sample, false);
  for (std::int32_t y = rect.y0; y < rect.y1; ++y) {
    const auto row = rows.row(y);
    if (std::any_of(row.begin(), row.end(), [](std::uint8_t v) { return v != 0xFF; }))
      return false;
  }
  return true;
}

// The parts of one layer's record, in the order the record holds them: the pixel channels, the
// layer mask data, the flags and blending fields, then the tagged blocks.
struct RecordParts {
  Ex& ex;
  const Layer& layer;
  psd::LayerRecord& rec;

  // The colour and alpha channels of the layer's pixels in the file's format (the background's
  // alpha dropped when it covers the canvas opaquely), or empty channels.
  void pixel_channels(const Surface* pixels) {
    if (!pixels) {
      rec.channels = ex.empty_channels();
      return;
    }
    const PixelFormat& format = ex.format;
    const std::size_t channels = ex.channels;
    std::optional<Surface> converted;
    const Surface* surface = pixels;
    if (pixels->format() != format) {
      ex.layer_notice(layer.name, fmt::format("pixels converted from {} to {}",
                                              corvanthel_color::debug_string(pixels->format()),
                                              corvanthel_color::debug_string(format)));
      converted = pixels->convert(format);
      surface = &*converted;
    }
    const auto b = ex.bounds_of(*surface);
    if (b.is_empty()) {
      rec.channels = ex.empty_channels();
      return;
    }
    const auto w = static_cast<std::uint64_t>(b.width()),
               h = static_cast<std::uint64_t>(b.height());
    const bool psb = ex.psb;
    rec.rect = {b.y0, b.x0, b.y1, b.x1};
    const bool lab16 =
        format.mode == corvanthel_color::ColorMode::Lab && format.sample == SampleType::U16;
    if (format.sample != SampleType::F32 && !lab16) {
      // Integer samples pack into RLE row by row, straight from the tiles.
      const bool keep_alpha = !(ex.background == layer.id && b == ex.bounds &&
                                sample_opaque(*surface, b, channels));
      std::vector<std::pair<std::int16_t, std::size_t>> entries;
      if (keep_alpha) entries.emplace_back(-1, channels);
      for (std::size_t c = 0; c < channels; ++c)
        entries.emplace_back(static_cast<std::int16_t>(c), c);
      const bool invert = ex.invert;
      if (ex.defer_channels && format.sample == SampleType::U8 &&
          pixels == layer.content.as_raster() && surface == pixels) {
        // The document's own pixels outlive the file model: their channels are encoded when the
        // file is written, straight into its bytes.
        for (const auto& e : entries) {
          psd::ChannelData c;
          c.id = e.first;
          c.compression = psd::Compression::Rle;
          rec.channels.push_back(std::move(c));
        }
        ex.deferred.push_back(DeferredChannels{ex.records.size(), surface, b, entries, invert});
        return;
      }
      rec.channels = pixels::par_map(
          std::span<const std::pair<std::int16_t, std::size_t>>(entries),
          [&](const std::pair<std::int16_t, std::size_t>& e) {
            return encode_sample(*surface, b, e.second, invert && e.first >= 0, psb, e.first);
          });
      return;
    }
    auto samples = surface->to_interleaved(b);
    if (lab16) pixels::lab16_chroma(samples, channels + 1, false);
    std::vector<bool> inv(channels + 1, ex.invert);
    inv[channels] = false;
    auto planes = pixels::deinterleave(samples, channels + 1, format.sample, inv);
    samples = {};
    const bool keep_alpha = !(ex.background == layer.id && b == ex.bounds &&
                              all_opaque(planes[channels], format.sample));
    std::vector<std::pair<std::int16_t, const Bytes*>> entries;
    if (keep_alpha) entries.emplace_back(-1, &planes[channels]);
    for (std::size_t c = 0; c < channels; ++c)
      entries.emplace_back(static_cast<std::int16_t>(c), &planes[c]);
    rec.channels =
        pixels::par_map(std::span<const std::pair<std::int16_t, const Bytes*>>(entries),
                        [&](const std::pair<std::int16_t, const Bytes*>& e) {
                          return encode_channel(format.sample, psb, e.first, *e.second, w, h);
                        });
  }

  // Whether the vector mask's density is written even when full. A solid or gradient fill
  // with a vector mask and no shape blocks is how other programs keep a shape, and reads back
  // as one; a fill layer with a vector mask says it is not a shape by a density parameter (255
  // when the mask is opaque, which changes nothing for any reader).
  [[nodiscard]] bool density_marks_fill() const {
    const auto* fill = std::get_if<corvanthel_doc::Fill>(&layer.content.kind);
    return fill && layer.vector_mask &&
           !std::holds_alternative<corvanthel_doc::Fill::Pattern>(fill->kind);
  }

  // The layer mask channel and its mask data with the density and feather parameters of both
  // masks; a vector mask alone writes mask data only when it has parameters.
  void mask_data() {
    const bool vector_density =
        layer.vector_mask && (layer.vector_mask->density < 1.0f || density_marks_fill());
    std::optional<psd::MaskParameters> params;
    const auto add_param = [&](auto setter) {
      if (!params) params.emplace();
      setter(*params);
    };
    if (layer.mask) {
      const auto& m = *layer.mask;
      std::optional<Surface> converted;
      const Surface* surface = &m.surface;
      if (surface->format() != ex.mask_format) {
        converted = surface->convert(ex.mask_format);
        surface = &*converted;
      }
      psd::LayerMask lm;
      const auto def = surface->default_pixel();
      lm.default_color = unit_byte(def.empty() ? 0.0f : def[0]);
      const auto b = surface->content_bounds();
      Bytes plane;
      std::uint64_t w = 0, h = 0;
      if (!b.is_empty()) {
        plane = surface->to_interleaved(b);
        auto planes = pixels::deinterleave(plane, 1, ex.mask_format.sample, {false});
        plane = std::move(planes[0]);
        lm.rect = {b.y0, b.x0, b.y1, b.x1};
        w = static_cast<std::uint64_t>(b.width());
        h = static_cast<std::uint64_t>(b.height());
      }
      rec.channels.push_back(encode_channel(ex.format.sample, ex.psb, -2, plane, w, h));
      if (m.density < 1.0f) add_param([&](auto& p) { p.user_density = unit_byte(m.density); });
      if (m.feather != 0.0f)
        add_param([&](auto& p) { p.user_feather = static_cast<double>(m.feather); });
      lm.flags = static_cast<std::uint8_t>((m.linked ? 0 : 1) | (m.enabled ? 0 : 2));
      lm.real_first = false;
      if (layer.vector_mask) {
        const auto& vm = *layer.vector_mask;
        if (vector_density) add_param([&](auto& p) { p.vector_density = unit_byte(vm.density); });
        if (vm.feather != 0.0f)
          add_param([&](auto& p) { p.vector_feather = static_cast<double>(vm.feather); });
      }
      if (params) {
        lm.flags |= 16;
        params->flags = static_cast<std::uint8_t>(
            (params->user_density ? 1 : 0) | (params->user_feather ? 2 : 0) |
            (params->vector_density ? 4 : 0) | (params->vector_feather ? 8 : 0));
        lm.parameters = params;
      } else {
        lm.trailing = {0, 0};
      }
      rec.mask.value = std::move(lm);
    } else if (layer.vector_mask && (vector_density || layer.vector_mask->feather != 0.0f)) {
      const auto& vm = *layer.vector_mask;
      psd::LayerMask lm;
      lm.default_color = 255;
      lm.flags = 16;
      lm.real_first = false;
      psd::MaskParameters p;
      if (vector_density) p.vector_density = unit_byte(vm.density);
      if (vm.feather != 0.0f) p.vector_feather = static_cast<double>(vm.feather);
      p.flags = static_cast<std::uint8_t>((p.vector_density ? 4 : 0) | (p.vector_feather ? 8 : 0));
      lm.parameters = p;
      rec.mask.value = std::move(lm);
    }
  }

  // The flags, blend mode, opacity, clipping, blending ranges and the legacy name.
  void flags_and_blending() {
    const bool group = layer.is_group();
    const auto* smart = std::get_if<corvanthel_doc::LayerContent::Smart>(&layer.content.kind);
    std::uint8_t flags =
        !layer.effects.items.empty() || (smart && !smart->smart_filters.empty()) ? 40 : 8;
    if (group || std::holds_alternative<corvanthel_doc::adjust::Adjustment>(layer.content.kind) ||
        std::holds_alternative<corvanthel_doc::Fill>(layer.content.kind) ||
        std::holds_alternative<corvanthel_doc::vector::ShapeLayer>(layer.content.kind))
      flags += 16;
    if (layer.locks.transparency) flags += 1;
    if (!layer.visible) flags += 2;
    rec.flags = flags;

    rec.blend_mode = group && layer.blend == corvanthel_doc::BlendMode::PassThrough
                         ? psd::BlendKey::of(corvanthel_doc::BlendMode::Normal)
                         : psd::BlendKey::of(layer.blend);
    rec.opacity = unit_byte(layer.opacity);
    rec.clipping = layer.clipped ? 1 : 0;
    rec.blending_ranges.bytes = blocks::ranges_from_blend_if(layer.blend_if.ranges, ex.channels);
    rec.pascal_name = legacy_name(layer.name);
  }

  // The blocks every record opens with: the Unicode name, the layer id, the locks, the sheet
  // colour and the fill opacity below 100%.
  void identity_blocks() {
    auto& out = rec.blocks;
    out.push_back(psd::TaggedBlock::unicode_name(layer.name));
    Bytes id;
    psd::put_u32(id, ex.kept_ids.contains(layer.id) ? ex.kept_ids.at(layer.id) : ex.fresh_id());
    out.push_back(tagged("lyid", std::move(id)));
    Bytes locks;
    psd::put_u32(locks, (layer.locks.transparency ? 1u : 0u) | (layer.locks.pixels ? 2u : 0u) |
                            (layer.locks.position ? 4u : 0u) | (layer.locks.artboard ? 8u : 0u) |
                            (layer.locks.all ? 0x80000000u : 0u));
    out.push_back(tagged("lspf", std::move(locks)));
    out.push_back(psd::TaggedBlock::sheet_color(static_cast<std::uint16_t>(layer.label)));
    if (const std::uint8_t fill = unit_byte(layer.fill_opacity); fill < 255)
      out.push_back(tagged("iOpa", {fill, 0, 0, 0}));
  }

  // The effects block: the stored one written back while the effects still equal it (or
  // nothing tells whether they do), else generated over the stored multi-effects block or the
  // stored effects block where there is one.
  void effects_block() {
    auto& out = rec.blocks;
    const psd::Key fx_key = psd::key_of(layer.is_group() ? "lfxs" : "lfx2");
    const KeptBlock* lmfx = find_kept(layer, "lmfx");
    const auto stored = layer.effects.psd_raw;
    const auto generate = [&](std::optional<std::span<const std::uint8_t>> base) {
      auto [data, multi] =
          effects_map::write_lfx2_onto(base, layer.effects.enabled, layer.effects.items);
      psd::TaggedBlock b;
      b.key = multi ? psd::key_of("lmfx") : fx_key;
      b.data = std::move(data);
      out.push_back(std::move(b));
    };
    const auto write_stored = [&] {
      psd::TaggedBlock b;
      b.key = fx_key;
      b.data.assign(stored->begin(), stored->end());
      out.push_back(std::move(b));
    };
    const auto changed = [&] {
      if (layer.effects.items.empty()) return;
      if (lmfx && lmfx->data)
        generate(std::span<const std::uint8_t>(*lmfx->data));
      else if (stored)
        generate(std::span<const std::uint8_t>(*stored));
      else
        generate(std::nullopt);
    };
    switch (effects_unchanged(layer)) {
      case EffectsState::Unchanged:
        if (stored)
          write_stored();
        else if (!layer.effects.items.empty() && !lmfx)
          generate(std::nullopt);
        break;
      case EffectsState::NoBasis:
        if (stored)
          write_stored();
        else
          changed();
        break;
      case EffectsState::Changed: changed(); break;
    }
  }

  // The content blocks, the default blend options a layer (not a group) always carries, and
  // every block padded to an even length under the "8BIM" signature.
  void closing_blocks(std::vector<psd::TaggedBlock> content) {
    auto& out = rec.blocks;
    for (auto& b : content) out.push_back(std::move(b));
    if (!layer.is_group()) {
      const auto has = [&](std::string_view key) {
        return std::any_of(out.begin(), out.end(),
                           [&](const auto& b) { return key_is(b.key, key); });
      };
      if (!has("clbl")) out.push_back(tagged("clbl", {1, 0, 0, 0}));
      if (!has("infx")) out.push_back(tagged("infx", {0, 0, 0, 0}));
      if (!has("knko")) out.push_back(tagged("knko", {0, 0, 0, 0}));
    }
    for (auto& b : out) {
      if (b.data.size() % 2 != 0) b.data.push_back(0);
      b.signature = psd::key_of("8BIM");
    }
  }
};

}  // namespace

// The most bytes of planes a layer's channels are packed band by band from, and the rows of a
// band gathered at a time: the strip of a 3000-pixel layer's four channels fits in L2.
constexpr std::uint64_t kGatheredPlanesBytes = std::uint64_t{128} << 20;
constexpr std::int32_t kStripRows = 64;

// The strip of the tile grid that row y lies in (strips are kStripRows high from row 0).
constexpr std::int32_t floor_strip(std::int32_t y) {
  return y >= 0 ? y / kStripRows : -((kStripRows - 1 - y) / kStripRows);
}

psd::ChannelWriter channel_writer(const Converted& converted) {
  psd::ChannelWriter writer;
  const bool psb = converted.file.header.psb;
  for (const DeferredChannels& d : converted.deferred) {
    const auto w = static_cast<std::uint64_t>(d.rect.width()),
               h = static_cast<std::uint64_t>(d.rect.height());
    const std::uint64_t most = std::max(psd::rle_rows_bound(h, w, psb), w * h);
    writer.size_bound += d.samples.size() * std::min(most, psd::MAX_DECODED_BYTES);
  }
  // 8-bit layer info in the layer section, padded to 4 bytes as the conversion pads it.
  writer.body_alignment = converted.deferred.empty() ? 0 : 4;
  // What one band of rows is packed with, kept from record to record.
  // A band's packed rows of one channel, packed straight into room that is never cleared first
  // (a vector would clear it, or copy each row in from a scratch row).
  struct Packed {
    std::unique_ptr<std::uint8_t[]> room;
    std::size_t capacity = 0, size = 0;
    [[nodiscard]] std::span<const std::uint8_t> bytes() const { return {room.get(), size}; }
  };
  struct Band {
    Bytes strip;
    std::vector<Packed> packed;  // per channel
  };
  struct Scratch {
    std::vector<Band> bands;
    std::vector<std::vector<std::uint64_t>> counts;  // per channel, each row's packed length
    std::vector<Bytes> packed;
  };
  const auto scratch = std::make_shared<Scratch>();
  writer.write = [&converted, scratch, psb](
                     std::size_t record, psd::Output& output,
                     std::span<std::uint64_t> lengths) -> psd::Result<std::size_t> {
    const auto& all = converted.deferred;
    const auto it = std::lower_bound(
        all.begin(), all.end(), record,
        [](const DeferredChannels& d, std::size_t r) { return d.record < r; });
    if (it == all.end() || it->record != record) return 0;
    const DeferredChannels& d = *it;
    const std::size_t n = std::min(d.samples.size(), lengths.size());
    if (n == 0) return 0;
    Bytes& out = output.bytes();
    const auto w = static_cast<std::uint64_t>(d.rect.width()),
               h = static_cast<std::uint64_t>(d.rect.height());
    const std::uint64_t row_len = w * pixels::bytes_per_sample(d.surface->format().sample);
    // The code and data of channel i appended to `buffer`, packed from its rows as they are read
    // from the tiles; the code is patched once known.
    const auto encode = [&](std::size_t i, Bytes& buffer) {
      const std::size_t at = buffer.size();
      psd::put_u16(buffer, 0);
      const auto& [id, sample] = d.samples[i];
      const auto code =
          encode_sample_into(*d.surface, d.rect, sample, d.invert && id >= 0, psb, buffer).code;
      buffer[at] = static_cast<std::uint8_t>(code >> 8);
      buffer[at + 1] = static_cast<std::uint8_t>(code);
      lengths[i] = buffer.size() - at;
    };
    if (row_len * h * n <= kGatheredPlanesBytes && row_len * h <= psd::MAX_DECODED_BYTES) {
      // Up to a bound, the channels are packed in bands of rows on threads of their own: a
      // band's rows are gathered from its tiles a strip at a time, each tile row's samples one
      // after another while its tiles are in the cache, and packed while the strip is, so that
      // the pixels are read from memory once rather than once per channel and no whole plane is
      // written out. The bands are cut from the strips of the tile grid (which lie inside one
      // tile row each) in as many equal runs as there are processors, so that no thread waits
      // long for the slowest: in whole tile rows, a layer 2000 rows high over nine of them
      // would keep only three of four threads busy. Each channel's data is then its rows' byte
      // counts and its bands' rows in order, the bytes one thread packing the plane would give.
      auto& counts = scratch->counts;
      if (counts.size() < n) counts.resize(n);
      for (std::size_t i = 0; i < n; ++i) counts[i].resize(static_cast<std::size_t>(h));
      static_assert(corvanthel_geom::kTileSize % kStripRows == 0);
      const std::int32_t s0 = floor_strip(d.rect.y0), s1 = floor_strip(d.rect.y1 - 1) + 1;
      const auto bands = pixels::bands(static_cast<std::size_t>(s1 - s0));
      if (scratch->bands.size() < bands.size()) scratch->bands.resize(bands.size());
      // In memory, the file's bytes are made room for at the channels' longest while the bands
      // are packed, as one more task beside them: the room's pages are faulted in and cleared
      // while the other threads pack, not after them.
      const std::size_t entry = psb ? 4 : 2, base = out.size();
      const std::size_t longest = psd::packbits::max_packed(static_cast<std::size_t>(row_len));
      // With one processor the bands are appended one after another as below.
      const bool lay_out = !output.streaming() && corvanthel_base::usable_processors() > 1;
      std::size_t room = 0;
      if (lay_out) {
        room = n * (2 + static_cast<std::size_t>(h) * (entry + longest));
        if (room > out.capacity() - base) room = 0;
      }
      std::vector<std::size_t> index(bands.size() + (room > 0 ? 1 : 0));
      for (std::size_t k = 0; k < index.size(); ++k) index[k] = k;
      const std::size_t strip_plane = static_cast<std::size_t>(row_len) * kStripRows;
      (void)pixels::par_map(std::span<const std::size_t>(index), [&](std::size_t k) {
        if (k == bands.size()) {
          psd::fault_in_room(out, room);
          out.resize(base + room);
          return true;
        }
        Band& band = scratch->bands[k];
        band.strip.resize(strip_plane * n);
        if (band.packed.size() < n) band.packed.resize(n);
        const std::int32_t y0 =
            std::max(d.rect.y0, (s0 + static_cast<std::int32_t>(bands[k].first)) * kStripRows);
        const std::int32_t y1 =
            std::min(d.rect.y1, (s0 + static_cast<std::int32_t>(bands[k].second)) * kStripRows);
        // Room for the band's rows packed at their longest.
        for (std::size_t i = 0; i < n; ++i) {
          Packed& p = band.packed[i];
          p.size = 0;
          const std::size_t need = static_cast<std::size_t>(y1 - y0) * longest;
          if (p.capacity < need) {
            p.room.reset(new std::uint8_t[need]);
            p.capacity = need;
          }
        }
        const auto plane = [&](std::size_t i) { return band.strip.data() + i * strip_plane; };
        for (std::int32_t top = y0; top < y1;) {
          const std::int32_t bottom = std::min(y1, (floor_strip(top) + 1) * kStripRows);
          if (d.surface->format().bytes_per_pixel() == 4) {
            std::vector<SampleLane> lanes;
            for (std::size_t i = 0; i < n; ++i)
              lanes.push_back(
                  {d.samples[i].second,
                   static_cast<std::uint8_t>(d.invert && d.samples[i].first >= 0 ? 0xFF : 0),
                   plane(i)});
            split_rows(*d.surface, d.rect, top, bottom, top, lanes);
          } else {
            for (std::size_t i = 0; i < n; ++i) {
              const auto& [id, sample] = d.samples[i];
              PlaneRows rows(*d.surface, d.rect, sample, d.invert && id >= 0);
              for (std::int32_t y = top; y < bottom; ++y)
                std::memcpy(plane(i) + static_cast<std::size_t>(y - top) * row_len,
                            rows.row(y).data(), static_cast<std::size_t>(row_len));
            }
          }
          for (std::size_t i = 0; i < n; ++i)
            for (std::int32_t y = top; y < bottom; ++y) {
              const std::span<const std::uint8_t> row(
                  plane(i) + static_cast<std::size_t>(y - top) * row_len,
                  static_cast<std::size_t>(row_len));
              Packed& p = band.packed[i];
              const std::size_t m = psd::packbits::encode_row(row, p.room.get() + p.size);
              p.size += m;
              counts[i][static_cast<std::size_t>(y - d.rect.y0)] = m;
            }
          top = bottom;
        }
        return true;
      });
      if (!output.streaming() && room == 0)
        psd::fault_in_room(out, static_cast<std::size_t>(std::min<std::uint64_t>(
                                    n * (2 + std::max(psd::rle_rows_bound(h, w, psb), w * h)),
                                    psd::MAX_DECODED_BYTES)));
      const std::uint64_t most = psb ? 0xFFFFFFFFull : 0xFFFF;
      std::vector<char> too_long(n);
      for (std::size_t i = 0; i < n; ++i)
        too_long[i] =
            std::any_of(counts[i].begin(), counts[i].begin() + static_cast<std::ptrdiff_t>(h),
                        [&](std::uint64_t m) { return m > most; });
      const bool fits = std::find(too_long.begin(), too_long.end(), 1) == too_long.end();
      if (!fits) out.resize(base);
      if (lay_out && fits) {
        // In memory, the channels' bytes are laid out at once and their bands copied into place
        // on the pool's threads: the bytes of the appends below, not all copied by one thread.
        const std::size_t parts = bands.size();
        std::vector<std::size_t> heads(n), starts(n * parts);
        std::size_t end = base;
        for (std::size_t i = 0; i < n; ++i) {
          heads[i] = end;
          end += 2 + static_cast<std::size_t>(h) * entry;
          for (std::size_t k = 0; k < parts; ++k) {
            starts[i * parts + k] = end;
            end += scratch->bands[k].packed[i].size;
          }
          lengths[i] = end - heads[i];
        }
        out.resize(end);
        const auto code = psd::Compression(psd::Compression::Rle).code;
        corvanthel_base::pool_for(std::size_t(0), n * (parts + 1), [&](std::size_t j) {
          const std::size_t i = j / (parts + 1), k = j % (parts + 1);
          if (k < parts) {
            const auto part = scratch->bands[k].packed[i].bytes();
            if (!part.empty())
              std::memcpy(out.data() + starts[i * parts + k], part.data(), part.size());
            return;
          }
          // The channel's code and its rows' byte counts, big-endian.
          std::uint8_t* at = out.data() + heads[i];
          *at++ = static_cast<std::uint8_t>(code >> 8);
          *at++ = static_cast<std::uint8_t>(code);
          for (std::uint64_t r = 0; r < h; ++r) {
            const std::uint64_t m = counts[i][static_cast<std::size_t>(r)];
            for (std::size_t b = entry; b-- > 0;) *at++ = static_cast<std::uint8_t>(m >> (8 * b));
          }
        });
        return n;
      }
      for (std::size_t i = 0; i < n; ++i) {
        const auto& rows = counts[i];
        if (too_long[i]) {
          // A row too long for its count: the plane is stored as encode_rows_into stores it.
          auto& packed = scratch->packed;
          if (packed.empty()) packed.resize(1);
          packed[0].clear();
          encode(i, packed[0]);
          CORVANTHEL_TRY(output.put(packed[0]));
          continue;
        }
        Bytes& head = output.bytes();
        std::uint64_t length = 2 + h * (psb ? 4 : 2);
        psd::put_u16(head, psd::Compression(psd::Compression::Rle).code);
        for (std::uint64_t r = 0; r < h; ++r) {
          if (psb)
            psd::put_u32(head, static_cast<std::uint32_t>(rows[static_cast<std::size_t>(r)]));
          else
            psd::put_u16(head, static_cast<std::uint16_t>(rows[static_cast<std::size_t>(r)]));
        }
        for (std::size_t k = 0; k < bands.size(); ++k) {
          const auto part = scratch->bands[k].packed[i].bytes();
          length += part.size();
          CORVANTHEL_TRY(output.put(part));
        }
        lengths[i] = length;
      }
      return n;
    }
    if (corvanthel_base::usable_processors() < 2) {
      // One processor: the channels are packed one after another straight into the file's bytes.
      for (std::size_t i = 0; i < n; ++i) encode(i, out);
      return n;
    }
    // The first channel is packed straight into the file's bytes while the others are packed
    // into reused buffers on their own threads, then appended after it (handed to a sink as they
    // are, when the file streams). Nothing but the first channel's thread touches `out` until
    // every thread is joined.
    psd::fault_in_room(
        out, static_cast<std::size_t>(std::min<std::uint64_t>(
                 2 + std::max(psd::rle_rows_bound(h, w, psb), w * h), psd::MAX_DECODED_BYTES)));
    auto& packed = scratch->packed;
    if (packed.size() < n) packed.resize(n);
    std::vector<std::size_t> index(n);
    for (std::size_t i = 0; i < n; ++i) index[i] = i;
    (void)pixels::par_map(std::span<const std::size_t>(index), [&](std::size_t i) {
      Bytes& buffer = i == 0 ? out : packed[i];
      if (i != 0) buffer.clear();
      encode(i, buffer);
      return true;
    });
    if (!output.streaming()) {
      std::size_t total = 0;
      for (std::size_t i = 1; i < n; ++i) total += packed[i].size();
      psd::fault_in_room(out, total);
    }
    for (std::size_t i = 1; i < n; ++i) CORVANTHEL_TRY(output.put(packed[i]));
    return n;
  };
  return writer;
}

psd::LayerRecord Ex::record(const Layer& layer, std::vector<psd::TaggedBlock> content,
                            const Surface* pixels) {
  psd::LayerRecord rec;
  RecordParts parts{*this, layer, rec};
  parts.pixel_channels(pixels);
  parts.mask_data();
  parts.flags_and_blending();
  parts.identity_blocks();
  parts.effects_block();
  parts.closing_blocks(std::move(content));
  return rec;
}

}  // namespace corvanthel_io::psd_export
