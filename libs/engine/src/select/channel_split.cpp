// Split Channels and Merge Channels: documents made from channels and channels from documents.
// Neither edits an open document, so neither records an undo step; every check that can fail
// comes before the first document is added or closed.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>

#include <fmt/format.h>

#include "core/memory_budget.hpp"
#include "corvanthel_base/pool_for.hpp"
#include "corvanthel_base/try.hpp"
#include "corvanthel_compose/compose.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_raster/pixel.hpp"
#include "select/channel_cmds.hpp"
#include "select/channel_params.hpp"
#include "select/channel_split_rows.hpp"

namespace corvanthel_engine::channel_cmds {

namespace {

using corvanthel_color::ColorMode;
using corvanthel_color::PixelFormat;
using corvanthel_geom::TileCoord;
using corvanthel_raster::Tile;

constexpr std::int32_t kSide = 256;

constexpr std::string_view kMergeId = "channel.merge";

char upper_ascii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool same_size(const Document& a, const Document& b) {
  return a.size.width == b.size.width && a.size.height == b.size.height;
}

// Surfaces built tile by tile: the canvas is read one band of whole tile rows at a time, and the
// tiles of a band are encoded in parallel. Tiles whose pixels are all alike are kept once and
// shared by every place that holds the same pixel.
class TileAssembler {
 public:
  TileAssembler(std::size_t count, const PixelFormat& format)
      : format_(format), surfaces_(count, Surface(format)), uniform_(count) {}

  // Encodes `values` (samples per pixel values a pixel over `rect`, inside one tile) as the
  // tile of surface `index`; thread-safe for distinct (index, tile) pairs once `begin_band` ran.
  void encode(std::size_t index, std::size_t column, const Rect& rect,
              std::span<const float> values) {
    Surface one(format_);
    one.write_region(rect, values);
    if (one.tiles().empty()) return;
    band_[index][column] = one.tiles().begin()->second;
  }
  void begin_band(std::size_t columns) {
    band_.assign(surfaces_.size(), std::vector<std::shared_ptr<Tile>>(columns));
  }
  // Places the band's tiles at tile row `ty`, sharing uniform tiles.
  void end_band(std::int32_t ty) {
    const std::size_t bpp = format_.bytes_per_pixel();
    for (std::size_t i = 0; i < surfaces_.size(); ++i)
      for (std::size_t col = 0; col < band_[i].size(); ++col) {
        std::shared_ptr<Tile> tile = std::move(band_[i][col]);
        if (!tile) continue;
        const std::uint8_t* b = tile->data.data();
        bool same = true;
        for (std::size_t k = bpp; same && k < tile->data.size(); k += bpp)
          same = std::memcmp(b, b + k, bpp) == 0;
        if (same) {
          auto [it, fresh] = uniform_[i].try_emplace(std::vector<std::uint8_t>(b, b + bpp), tile);
          if (!fresh) tile = it->second;
        }
        surfaces_[i].set_tile(TileCoord{static_cast<std::int32_t>(col), ty}, std::move(tile));
      }
  }
  // Places `tile` (already in this format) as the band's tile of surface `index` at `column`.
  void put(std::size_t index, std::size_t column, std::shared_ptr<Tile> tile) {
    band_[index][column] = std::move(tile);
  }
  Surface take(std::size_t index) {
    surfaces_[index].prune();
    return std::move(surfaces_[index]);
  }

 private:
  PixelFormat format_;
  std::vector<Surface> surfaces_;
  std::vector<std::vector<std::shared_ptr<Tile>>> band_;
  std::vector<std::map<std::vector<std::uint8_t>, std::shared_ptr<Tile>>> uniform_;
};

// Runs `tile(band, tile_rect, column)` for every tile of the canvas `r` (origin 0, 0), after
// `band_start(band_rect)` and before `band_end(tile_row)`, band by band.
template <class Start, class PerTile, class End>
void by_tiles(const Rect& r, Start&& band_start, PerTile&& per_tile, End&& band_end) {
  const std::int32_t columns = (r.x1 + kSide - 1) / kSide;
  for (std::int32_t ty = 0; ty * kSide < r.y1; ++ty) {
    const Rect band{r.x0, ty * kSide, r.x1, std::min(r.y1, (ty + 1) * kSide)};
    band_start(band, static_cast<std::size_t>(columns));
    corvanthel_base::pool_for(std::int32_t{0}, columns, [&](std::int32_t col) {
      const Rect t{col * kSide, band.y0, std::min(r.x1, (col + 1) * kSide), band.y1};
      per_tile(band, t, static_cast<std::size_t>(col));
    });
    band_end(ty);
  }
}

// The 8-bit pixel layer of `doc` whose stored bytes are the document's composite wherever the
// layer is opaque: the only layer, a visible pixel layer in `mode`, Normal at full opacity and
// fill, with no mask, clipping, effects, blending ranges, knockout or excluded channel. Split
// and Merge read such a layer's bytes instead of compositing it; null for every other document.
const Surface* plain_layer(const Document& doc, ColorMode mode) {
  if (doc.mode != mode || doc.depth != corvanthel_color::SampleType::U8) return nullptr;
  if (doc.layers.size() != 1) return nullptr;
  const corvanthel_doc::Layer& l = doc.layers[0];
  const Surface* s = l.content.as_raster();
  const bool plain = s && l.visible && l.blend == corvanthel_doc::BlendMode::Normal &&
                     l.opacity == 1.0f && l.fill_opacity == 1.0f && !l.clipped && !l.mask &&
                     !l.vector_mask && (l.effects.items.empty() || !l.effects.enabled) &&
                     l.excluded_channels == 0 && l.blend_if.is_default() &&
                     l.knockout == corvanthel_doc::Knockout::None && !l.video;
  if (!plain || s->format() != PixelFormat{mode, corvanthel_color::SampleType::U8, true})
    return nullptr;
  return s;
}

// The bytes of `surface`'s tile at (`column`, `row`) and the byte step between its pixels: the
// tile's own bytes, or its default pixel repeated (step 0) where no tile is stored.
struct TileBytes {
  const std::uint8_t* data;
  std::size_t step;
};
TileBytes tile_bytes(const Surface& surface, std::size_t column, std::int32_t row) {
  const auto it = surface.tiles().find(TileCoord{static_cast<std::int32_t>(column), row});
  if (it != surface.tiles().end()) return {it->second->data.data(), surface.format().bytes_per_pixel()};
  return {surface.default_bytes().data(), 0};
}

// Whether every pixel of `t` (inside one tile) is fully opaque in `b`, whose pixels have `bpp`
// bytes with alpha last.
bool opaque_in(const TileBytes& b, const Rect& t, std::size_t bpp) {
  const std::uint8_t* alpha = b.data + bpp - 1;
  if (b.step == 0) return *alpha == 0xff;
  for (std::int32_t y = t.y0; y < t.y1; ++y) {
    const std::uint8_t* p = alpha + (static_cast<std::size_t>(y % kSide) * kSide +
                                     static_cast<std::size_t>(t.x0 % kSide)) * bpp;
    for (std::int32_t x = t.x0; x < t.x1; ++x, p += bpp)
      if (*p != 0xff) return false;
  }
  return true;
}

// A tile of `bpp` bytes a pixel whose pixels outside `t` (the part of the tile on the canvas) are
// zero, as the general path leaves them, and whose pixels inside are about to be written.
std::shared_ptr<Tile> fresh_tile(const Rect& t, std::size_t bpp) {
  const std::size_t size = bpp * kSide * kSide;
  if (t.width() == kSide && t.height() == kSide) {
    auto tile = std::make_shared<Tile>();
    tile->data = corvanthel_raster::TileData::for_overwrite(size);
    return tile;
  }
  return std::make_shared<Tile>(size);
}

// Copies byte `in_offset` of every pixel of `t` from `src` (pixels `src.step` bytes apart) to
// byte `out_offset` of the pixels of `dst` (`out_bpp` bytes a pixel).
void copy_sample(const TileBytes& src, std::size_t in_offset, const Rect& t, std::uint8_t* dst,
                 std::size_t out_bpp, std::size_t out_offset) {
  for (std::int32_t y = t.y0; y < t.y1; ++y) {
    const std::size_t first = static_cast<std::size_t>(y % kSide) * kSide +
                              static_cast<std::size_t>(t.x0 % kSide);
    const std::uint8_t* in = src.data + first * src.step + in_offset;
    std::uint8_t* out = dst + first * out_bpp + out_offset;
    for (std::int32_t x = t.x0; x < t.x1; ++x, in += src.step, out += out_bpp) *out = *in;
  }
}

// Sets byte `offset` of every pixel of `t` in `dst` (`bpp` bytes a pixel) to `value`.
void fill_sample(const Rect& t, std::uint8_t* dst, std::size_t bpp, std::size_t offset,
                 std::uint8_t value) {
  for (std::int32_t y = t.y0; y < t.y1; ++y) {
    std::uint8_t* out = dst + (static_cast<std::size_t>(y % kSide) * kSide +
                               static_cast<std::size_t>(t.x0 % kSide)) * bpp + offset;
    for (std::int32_t x = t.x0; x < t.x1; ++x, out += bpp) *out = value;
  }
}

// A Grayscale document like `like` holding `surface` as its one "Background" layer.
Document gray_document_of(std::string name, const Document& like, Surface surface) {
  Document doc(std::move(name), like.size.width, like.size.height, ColorMode::Grayscale,
               like.depth);
  doc.resolution_dpi = like.resolution_dpi;
  doc.layers.emplace_back("Background", corvanthel_doc::LayerContent::raster(std::move(surface)));
  return doc;
}

float unit(float v) { return std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f); }

}  // namespace

std::vector<std::size_t> mergeable(const Session& session) {
  std::vector<std::size_t> out;
  const DocState* d = session.active_doc();
  if (!d) return out;
  const std::size_t active = *session.active;
  if (d->doc->mode == ColorMode::Grayscale) out.push_back(active);
  for (std::size_t i = 0; i < session.documents.size(); ++i) {
    if (i == active) continue;
    const Document& doc = *session.documents[i].doc;
    if (doc.mode == ColorMode::Grayscale && same_size(doc, *d->doc)) out.push_back(i);
  }
  return out;
}

std::optional<std::string> can_split(const Session& session) {
  const DocState* d = session.active_doc();
  if (!d) return "no document open";
  if (color_count(*d->doc) + d->doc->channels.size() > 1) return std::nullopt;
  return "only one channel to split";
}

std::optional<std::string> can_merge(const Session& session) {
  if (!session.active_doc()) return "no document open";
  if (mergeable(session).size() >= 2) return std::nullopt;
  return "Merge Channels needs at least two open grayscale documents of the same size";
}

Result<json::Value> split(Session& session, const json::Value& params, const RunCtx&) {
  const DocState* d = session.active_doc();
  if (!d) return std::unexpected(EngineError::no_document());
  const Document& src = *d->doc;
  const std::size_t source_index = *session.active;
  const Rect r = canvas(src);
  const auto [composite, names] = display_names(src.mode);
  (void)composite;
  std::vector<Document> made;
  const std::size_t colors = color_count(src);
  const PixelFormat native{native_mode(src.mode), src.depth, true};
  const std::size_t spp = native.samples_per_pixel();
  CORVANTHEL_TRY(
      memory::fits(r, static_cast<double>(colors + src.channels.size()) * 2.0 * sizeof(float),
                   "splitting the channels", "of"));
  // The composite is rendered one band of tile rows at a time, and each colour channel becomes
  // the grey of its own document with an opaque alpha.
  TileAssembler out(colors, PixelFormat{ColorMode::Grayscale, src.depth, true});
  corvanthel_compose::Buffer merged;
  // Opaque tiles of a plain RGB layer are split byte by byte; the band is composited only for
  // the tiles that need it.
  const Surface* plain = plain_layer(src, ColorMode::Rgb);
  std::vector<char> direct;
  std::int32_t row = 0;
  by_tiles(
      r,
      [&](const Rect& band, std::size_t columns) {
        row = band.y0 / kSide;
        direct.assign(columns, 0);
        if (plain)
          corvanthel_base::pool_for(std::size_t{0}, columns, [&](std::size_t col) {
            const Rect t{static_cast<std::int32_t>(col) * kSide, band.y0,
                         std::min(band.x1, static_cast<std::int32_t>(col + 1) * kSide), band.y1};
            direct[col] = opaque_in(tile_bytes(*plain, col, row), t, 4);
          });
        if (std::count(direct.begin(), direct.end(), 1) != static_cast<std::ptrdiff_t>(columns))
          merged = corvanthel_compose::render_tiled(src, band, kSide);
        out.begin_band(columns);
      },
      [&](const Rect& band, const Rect& t, std::size_t col) {
        if (direct[col]) {
          const TileBytes in = tile_bytes(*plain, col, row);
          if (in.step == 4 && colors == 3) {
            // Stored RGBA bytes: all three planes from one read of each row.
            std::shared_ptr<Tile> planes[3] = {fresh_tile(t, 2), fresh_tile(t, 2),
                                               fresh_tile(t, 2)};
            const auto w = static_cast<std::size_t>(t.width());
            for (std::int32_t y = t.y0; y < t.y1; ++y) {
              const std::size_t first = static_cast<std::size_t>(y % kSide) * kSide +
                                        static_cast<std::size_t>(t.x0 % kSide);
              split_rgba_row(in.data + first * 4, w, planes[0]->data.data() + first * 2,
                             planes[1]->data.data() + first * 2,
                             planes[2]->data.data() + first * 2);
            }
            for (std::size_t c = 0; c < 3; ++c) out.put(c, col, std::move(planes[c]));
            return;
          }
          for (std::size_t c = 0; c < colors; ++c) {
            std::shared_ptr<Tile> tile = fresh_tile(t, 2);
            copy_sample(in, c, t, tile->data.data(), 2, 0);
            fill_sample(t, tile->data.data(), 2, 1, 0xff);
            out.put(c, col, std::move(tile));
          }
          return;
        }
        const auto w = static_cast<std::size_t>(t.width());
        const std::size_t n = w * static_cast<std::size_t>(t.height());
        std::vector<float> native_px(n * spp);
        float px[5];
        for (std::int32_t y = t.y0; y < t.y1; ++y)
          for (std::int32_t x = t.x0; x < t.x1; ++x) {
            const std::size_t i =
                static_cast<std::size_t>(y - t.y0) * w + static_cast<std::size_t>(x - t.x0);
            const auto& rgba = merged.pixels[static_cast<std::size_t>(y - band.y0) *
                                                 static_cast<std::size_t>(band.width()) +
                                             static_cast<std::size_t>(x - band.x0)];
            const std::size_t k = corvanthel_raster::from_rgba_into(native, rgba, px);
            for (std::size_t c = 0; c < spp; ++c) native_px[i * spp + c] = c < k ? px[c] : 0.0f;
          }
        std::vector<float> values(n * 2, 1.0f);
        for (std::size_t c = 0; c < colors; ++c) {
          for (std::size_t i = 0; i < n; ++i)
            values[i * 2] = unit(c < spp ? native_px[i * spp + c] : 0.0f);
          out.encode(c, col, t, values);
        }
      },
      [&](std::int32_t ty) { out.end_band(ty); });
  for (std::size_t c = 0; c < colors; ++c) {
    const std::string_view name = c < names.size() ? names[c] : std::string_view("Gray");
    made.push_back(
        gray_document_of(fmt::format("{}_{}", src.name, upper_ascii(name.empty() ? 'G' : name[0])),
                         src, out.take(c)));
  }
  for (const auto& ch : src.channels)
    made.push_back(
        gray_document(fmt::format("{}_{}", src.name, ch.name), src, read_plane(ch.surface, r)));
  if (params::read_flag(params, decls::kSplit[0])) (void)session.close(source_index);
  json::Array indices;
  for (Document& doc : made)
    indices.push_back(json::Value(
        static_cast<std::uint64_t>(session.add_document(std::move(doc), std::nullopt))));
  return json::Value(json::Object{{"documents", json::Value(std::move(indices))}});
}

Result<json::Value> merge(Session& session, const json::Value& params, const RunCtx&) {
  ColorMode mode = ColorMode::Rgb;
  std::string_view mode_name = "Rgb";
  std::size_t needed = 3;
  const auto& [mode_d, documents_d, name_d] = decls::kMerge;
  if (const json::Value* m = params::value_of(params, mode_d); m && m->is_string()) {
    const std::string& t = m->as_string();
    if (t == "lab") {
      mode = ColorMode::Lab, mode_name = "Lab";
    } else if (t == "cmyk") {
      mode = ColorMode::Cmyk, mode_name = "Cmyk", needed = 4;
    } else if (t != "rgb") {
      return std::unexpected(bad(kMergeId, fmt::format("unknown mode `{}`", t)));
    }
  }
  std::vector<std::size_t> list;
  if (const json::Value* docs = params::value_of(params, documents_d); docs && docs->is_array()) {
    for (const json::Value& e : docs->as_array()) {
      std::optional<std::uint64_t> index;
      if (e.kind() == json::Kind::UInt) index = e.as_uint();
      if (e.kind() == json::Kind::Int && e.as_int() >= 0)
        index = static_cast<std::uint64_t>(e.as_int());
      if (!index || *index >= session.documents.size())
        return std::unexpected(bad(kMergeId, "bad document index"));
      list.push_back(static_cast<std::size_t>(*index));
    }
  } else {
    list = mergeable(session);
    if (list.size() > needed) list.resize(needed);
  }
  if (list.size() < needed)
    return std::unexpected(bad(kMergeId, fmt::format("{} needs {} grayscale documents, got {}",
                                                     mode_name, needed, list.size())));
  const Document& first = *session.documents[list[0]].doc;
  for (const std::size_t i : list) {
    const Document& doc = *session.documents[i].doc;
    if (doc.mode != ColorMode::Grayscale || !same_size(doc, first))
      return std::unexpected(bad(
          kMergeId, fmt::format("\"{}\" is not a grayscale document of the same size", doc.name)));
  }
  // Documents past the colour channels become alpha channels.
  std::vector<Plane> extra;
  for (std::size_t k = needed; k < list.size(); ++k) {
    const DocState& state = session.documents[list[k]];
    CORVANTHEL_TRY_ASSIGN(Plane p,
                          gray_plane(*state.doc, std::nullopt, state.active_layer(), ChannelRef{}));
    extra.push_back(std::move(p));
  }
  std::string name = "Untitled";
  if (const json::Value* v = params::value_of(params, name_d); v && v->is_string())
    name = v->as_string();
  Document out(std::move(name), first.size.width, first.size.height, mode, first.depth);
  out.resolution_dpi = first.resolution_dpi;
  const Rect r = canvas(out);
  CORVANTHEL_TRY(memory::fits(Rect{r.x0, r.y0, r.x1, std::min(r.y1, r.y0 + kSide)},
                              static_cast<double>(needed) * sizeof(corvanthel_raster::Rgba),
                              "merging the channels", "of"));
  // Each document's image is rendered one band of tile rows at a time; its grey (the luminance
  // of the rendered colour) becomes one colour channel of an opaque image.
  const PixelFormat gray_format{ColorMode::Grayscale, first.depth, true};
  TileAssembler tiles(1, PixelFormat{mode, first.depth, true});
  std::vector<corvanthel_compose::Buffer> bands(needed);
  // Where every source is a plain grey layer, opaque over the tile, an RGB tile is joined byte
  // by byte; the sources are composited only for the tiles that need it.
  std::vector<const Surface*> plain;
  if (mode == ColorMode::Rgb)
    for (std::size_t c = 0; c < needed; ++c)
      if (const Surface* p = plain_layer(*session.documents[list[c]].doc, ColorMode::Grayscale))
        plain.push_back(p);
  if (plain.size() != needed) plain.clear();
  std::vector<char> direct;
  std::int32_t row = 0;
  by_tiles(
      r,
      [&](const Rect& band, std::size_t columns) {
        row = band.y0 / kSide;
        direct.assign(columns, 0);
        if (!plain.empty())
          corvanthel_base::pool_for(std::size_t{0}, columns, [&](std::size_t col) {
            const Rect t{static_cast<std::int32_t>(col) * kSide, band.y0,
                         std::min(band.x1, static_cast<std::int32_t>(col + 1) * kSide), band.y1};
            direct[col] = std::all_of(plain.begin(), plain.end(), [&](const Surface* p) {
              return opaque_in(tile_bytes(*p, col, row), t, 2);
            });
          });
        if (std::count(direct.begin(), direct.end(), 1) != static_cast<std::ptrdiff_t>(columns))
          for (std::size_t c = 0; c < needed; ++c)
            bands[c] =
                corvanthel_compose::render_tiled(*session.documents[list[c]].doc, band, kSide);
        tiles.begin_band(columns);
      },
      [&](const Rect& band, const Rect& t, std::size_t col) {
        if (direct[col]) {
          std::shared_ptr<Tile> tile = fresh_tile(t, needed + 1);
          for (std::size_t c = 0; c < needed; ++c)
            copy_sample(tile_bytes(*plain[c], col, row), 0, t, tile->data.data(), needed + 1, c);
          fill_sample(t, tile->data.data(), needed + 1, needed, 0xff);
          tiles.put(0, col, std::move(tile));
          return;
        }
        const auto w = static_cast<std::size_t>(t.width());
        const std::size_t n = w * static_cast<std::size_t>(t.height());
        std::vector<float> values(n * (needed + 1), 1.0f);
        float px[5];
        for (std::int32_t y = t.y0; y < t.y1; ++y)
          for (std::int32_t x = t.x0; x < t.x1; ++x) {
            const std::size_t i =
                static_cast<std::size_t>(y - t.y0) * w + static_cast<std::size_t>(x - t.x0);
            const std::size_t at =
                static_cast<std::size_t>(y - band.y0) * static_cast<std::size_t>(band.width()) +
                static_cast<std::size_t>(x - band.x0);
            for (std::size_t c = 0; c < needed; ++c) {
              corvanthel_raster::from_rgba_into(gray_format, bands[c].pixels[at], px);
              values[i * (needed + 1) + c] = unit(px[0]);
            }
          }
        tiles.encode(0, col, t, values);
      },
      [&](std::int32_t ty) { tiles.end_band(ty); });
  out.layers.emplace_back("Background", corvanthel_doc::LayerContent::raster(tiles.take(0)));
  for (std::size_t k = 0; k < extra.size(); ++k) {
    corvanthel_doc::AlphaChannel ch = blank_channel();
    ch.name = fmt::format("Alpha {}", k + 1);
    ch.surface = plane_surface(extra[k], r, channel_format(out));
    out.channels.push_back(std::move(ch));
  }
  std::vector<std::size_t> closing = list;
  std::sort(closing.begin(), closing.end());
  closing.erase(std::unique(closing.begin(), closing.end()), closing.end());
  for (auto it = closing.rbegin(); it != closing.rend(); ++it) (void)session.close(*it);
  const std::size_t index = session.add_document(std::move(out), std::nullopt);
  return json::Value(json::Object{{"document", json::Value(static_cast<std::uint64_t>(index))}});
}

}  // namespace corvanthel_engine::channel_cmds
