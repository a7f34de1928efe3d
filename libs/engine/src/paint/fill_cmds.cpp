/*
 * Fills the selection, or the whole canvas, of a layer, mask or channel. `fill` reads the
 * parameters and reduces the contents to a `FillSource`, which is one colour or an image over a
 * rectangle, then opens an edit and takes the affected tiles out of the surface. `blend_into`
 * handles one tile at a time, in parallel, choosing the cheapest way that gives the right bytes: a
 * shared solid tile, copied rows, a lookup table, or compositing pixel by pixel. Which tiles are
 * held elsewhere is settled before the parallel pass, and the tiles go back into the surface at
 * its end.
 */
#include "paint/fill_cmds.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include <limits>
#include <map>

#include "core/memory_budget.hpp"
#include "corvanthel_algo/content_aware.hpp"
#include "corvanthel_algo/paint.hpp"
#include "corvanthel_base/pool_for.hpp"
#include "corvanthel_compose/pattern.hpp"
#include "corvanthel_engine/param_read.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_paint/finite.hpp"
#include "corvanthel_raster/fresh_tiles.hpp"
#include "paint/pattern_cmds.hpp"
#include "select/channel_cmds.hpp"

namespace corvanthel_engine::fill_cmds {

namespace {

using corvanthel_algo::paint::PairTable;
using corvanthel_color::SampleType;
using corvanthel_geom::TileCoord;
using corvanthel_raster::PixelFormat;
using corvanthel_raster::Tile;

constexpr std::string_view kId = "edit.fill";
constexpr std::string_view kEditMenu[] = {"Edit"};
// Tiles are 256 pixels square, and the row strides and pixel offsets below are built on this.
constexpr std::int64_t kSide = 256;
// The fills from this size on look their pixels up in a `PairTable`: making it costs about as
// much as compositing 65,536 pixels.
constexpr std::int64_t kTableFillPixels = 4 * 65536;

// The pixels of the tile at `coord`, cut at the largest coordinate.
Rect tile_square(TileCoord coord) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
  // Computed in 64 bits, since the far edge of the last tile does not fit in 32. For tx = 8388607
  // the left edge is 2147483392 and the right edge is cut to 2147483647, so that square is only
  // 255 wide.
  const std::int64_t x0 = std::int64_t(coord.tx) * kSide, y0 = std::int64_t(coord.ty) * kSide;
  return Rect{std::int32_t(x0), std::int32_t(y0), std::int32_t(std::min(x0 + kSide, kMax)),
              std::int32_t(std::min(y0 + kSide, kMax))};
}

EngineError bad(std::string message) {
  return EngineError::invalid_params(std::string(kId), std::move(message));
}

std::string json_text(const json::Value& v) { return json::write_compact(v); }

// The working value of one stored sample.
float decode(SampleType sample, const std::uint8_t* p) {
  // Multi-byte samples are put together low byte first, whatever the machine's own order. U8 and
  // U16 map to 0..1, so a stored 128 gives about 0.502; F32 is taken as it is and may lie outside
  // that range.
  switch (sample) {
    case SampleType::U8: return float(p[0]) / 255.0f;
    case SampleType::U16: return float(std::uint16_t(p[0] | (p[1] << 8))) / 65535.0f;
    case SampleType::F32: {
      float f = 0.0f;
      std::uint32_t bits = std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) |
                           (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
      // The bits are copied over because reading an integer through a float pointer is undefined
      // behaviour.
      std::memcpy(&f, &bits, sizeof f);
      return f;
    }
  }
  return 0.0f;
}

// The selection's coverage over one tile: its first sample per pixel, the default where it holds
// no tile.
class Coverage {
 public:
  Coverage(const std::optional<Surface>& selection, TileCoord coord) {
    if (!selection) return;
    format_ = selection->format();
    const auto it = selection->tiles().find(coord);
    if (it != selection->tiles().end()) {
      tile_ = it->second.get();
    } else {
      fixed_ = decode(format_.sample, selection->default_bytes().data());
    }
  }
  // Coverage of pixel (column, row) of the tile.
  [[nodiscard]] float at(std::size_t column, std::size_t row) const {
    if (!tile_) return fixed_;
    const std::size_t i = (row * std::size_t(kSide) + column) * format_.bytes_per_pixel();
    return decode(format_.sample, tile_->data.data() + i);
  }
  // Whether every pixel of the tile is covered at least wholly.
  [[nodiscard]] bool whole() const {
    // A uniform tile is answered at once. For a stored tile the scan stops at the first pixel
    // below 1, and the negated comparison makes a NaN count as not covered.
    if (!tile_) return fixed_ >= 1.0f;
    for (std::size_t row = 0; row < std::size_t(kSide); ++row)
      for (std::size_t column = 0; column < std::size_t(kSide); ++column)
        if (!(at(column, row) >= 1.0f)) return false;
    return true;
  }

 private:
  PixelFormat format_;
  // Null while `fixed_` speaks for the whole tile.
  const Tile* tile_ = nullptr;
  float fixed_ = 1.0f;
};

Rgba source_at(const FillSource& source, std::int32_t x, std::int32_t y) {
  // A single colour has no bounds and applies at every position. An image gives transparent black
  // outside its rectangle, and also where it holds fewer pixels than the rectangle asks for.
  if (!source.image) return source.color;
  const Rect& r = source.rect;
  if (x < r.x0 || x >= r.x1 || y < r.y0 || y >= r.y1) return {0.0f, 0.0f, 0.0f, 0.0f};
  const std::size_t i = std::size_t(y - r.y0) * std::size_t(r.width()) + std::size_t(x - r.x0);
  return i < source.pixels.size() ? source.pixels[i] : Rgba{0.0f, 0.0f, 0.0f, 0.0f};
}

// The opaque Normal colour encoded once: the bytes written over a wholly covered pixel.
std::vector<std::uint8_t> encoded_color(const PixelFormat& format, const FillSource& source,
                                        const FillOptions& options) {
  // An empty result tells blend_into that no ready bytes exist: an image, a translucent colour or
  // another mode depends on the position or on what lies beneath. Opacity is not looked at here,
  // so the caller must test coverage times opacity itself.
  if (source.image || !(source.color[3] >= 1.0f) || options.mode != BlendMode::Normal) return {};
  std::array<float, 8> values{};
  const std::size_t n = corvanthel_raster::from_rgba_into(format, source.color, values);
  std::vector<std::uint8_t> bytes(format.bytes_per_pixel());
  corvanthel_raster::encode_pixel(format, std::span<const float>(values.data(), n), bytes);
  // Alpha is the last sample, so cutting it off leaves bytes that overwrite the colour and spare
  // the alpha: 8-bit RGBA shrinks from 4 bytes to 3. A length below a full pixel also keeps
  // blend_into off its whole-tile path.
  if (options.keep_alpha && format.alpha)
    bytes.resize(bytes.size() - corvanthel_color::bytes(format.sample));
  return bytes;
}

// The document of history state `index` of the active document, or the current one.
Result<std::shared_ptr<const Document>> history_document(const DocState& state,
                                                         const json::Value& params) {
  // Past states are numbered from 0 and the current document comes right after them. With 3 past
  // states, 0 to 2 are history, 3 is the current document and 4 is refused.
  const std::size_t kept = state.history.past().size();
  const json::Value* given = params::value_of(params, decls::kState);
  if (!given || given->is_null()) {
    // Without an index the oldest state is meant, or the current document when there is no history
    // yet.
    if (kept == 0) return state.doc;
    return state.history.state(0);
  }
  const std::optional<std::uint64_t> index = params::given_unsigned(params, decls::kState);
  if (!index)
    return std::unexpected(
        bad(fmt::format("`state` must be a history state index, not {}", json_text(*given))));
  if (*index == kept) return state.doc;
  if (*index > kept)
    return std::unexpected(bad(fmt::format("no history state {} (0..={})", *index, kept)));
  return state.history.state(std::size_t(*index));
}

}  // namespace

// Absent and null both mean the fallback, while any other value that is not a boolean is refused,
// so a text such as "false" is not taken for a flag.
Result<bool> flag(const json::Value& params, std::string_view key, bool fallback) {
  const json::Value* v = params.is_object() ? params.find(key) : nullptr;
  if (!v || v->is_null()) return fallback;
  if (v->is_bool()) return v->as_bool();
  return std::unexpected(
      bad(fmt::format("`{}` must be true or false, not {}", key, json_text(*v))));
}

std::vector<Rgba> read_rgba(const Surface& surface, const Rect& rect) {
  // Sized from the rectangle, which must not be inverted. Pixels the read does not fill stay
  // transparent black.
  std::vector<Rgba> out(std::size_t(rect.width()) * std::size_t(rect.height()),
                        Rgba{0.0f, 0.0f, 0.0f, 0.0f});
  surface.read_rgba_with(rect, out, corvanthel_raster::to_rgba);
  return out;
}

// Completes the selected hole from its surroundings and returns RGBA values with the rectangle
// they cover, which is larger than the selection. The caller fills only the selected part of it.
// `layer` and `selection` are only read.
Result<std::pair<std::vector<Rgba>, Rect>> content_aware(const Surface& layer,
                                                         const Surface& selection,
                                                         const Rect& canvas, bool color_adaptation,
                                                         std::uint64_t seed) {
  const Rect b = selection.content_bounds().intersect(canvas);
  if (b.is_empty())
    return std::unexpected(EngineError::failed("the selection is outside the canvas"));
  // The surroundings grow with the hole: three quarters of its longer side, but at least 32
  // pixels. A side of 100 gives a margin of 75; for 43, 3 × 43 = 129 is not above 131, so it stays
  // 32.
  const std::int64_t m = std::max<std::int64_t>(b.width(), b.height());
  const std::int64_t margin = 3 * m > 131 ? 3 * m / 4 : 32;
  // The sums are made in 64 bits and clamped before narrowing, so a selection near the coordinate
  // limit cannot wrap around.
  const auto grow = [](std::int64_t v) {
    return std::int32_t(std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(),
                                                 std::numeric_limits<std::int32_t>::max()));
  };
  const Rect w =
      Rect{grow(b.x0 - margin), grow(b.y0 - margin), grow(b.x1 + margin), grow(b.y1 + margin)}
          .intersect(canvas);
  const std::size_t ww = std::size_t(w.width()), wh = std::size_t(w.height());
  // The product is taken in doubles, and both size tests stand before the first read, so a refused
  // request has allocated nothing large.
  if (double(ww) * double(wh) > 400000000.0)
    return std::unexpected(
        EngineError::failed("the selection is too large for Content-Aware fill"));
  const PixelFormat& format = layer.format();
  const std::size_t spp = format.samples_per_pixel();
  // The samples read, the completion's copy, the selection's samples, the two masks and the
  // RGBA values handed back, per pixel of the working rectangle.
  const double per_pixel = double(spp) * 8.0 + double(selection.format().samples_per_pixel()) * 4.0 + 2.0 + 16.0;
  if (auto refused = memory::refuse_beyond(double(ww) * double(wh) * per_pixel,
                                           "the content-aware fill"))
    return std::unexpected(*refused);
  const std::vector<float> samples = layer.read_region(w);
  const std::vector<float> sel = selection.read_region(w);
  const std::size_t sel_spp = selection.format().samples_per_pixel();
  std::vector<std::uint8_t> hole(ww * wh), allowed(ww * wh, 1);
  bool outside = false;
  for (std::size_t i = 0; i < hole.size(); ++i) {
    // Any coverage above 0 makes the pixel part of the hole, so even faintly selected edge pixels
    // are not sampled from. The soft edge itself comes back later, when the result is composited
    // by the selection's coverage.
    hole[i] = sel[i * sel_spp] > 0.0f ? 1 : 0;
    outside = outside || hole[i] == 0;
  }
  // When the hole fills the whole working rectangle there is nothing to copy from. This happens,
  // for example, when the whole canvas is selected, since the margin is cut at the canvas.
  if (!outside)
    return std::unexpected(EngineError::failed(
        "Content-Aware fill needs pixels outside the selection to sample from"));
  if (samples.size() != ww * wh * spp)
    return std::unexpected(EngineError::failed("could not read the layer pixels"));
  corvanthel_algo::content_aware::FillParams p;
  p.rotations = corvanthel_algo::content_aware::rotation_level("none");
  p.color = color_adaptation ? 0.35f : 0.0f;
  // The seed is handed through from the command's parameter, where it is 1 unless a usable one was
  // given.
  p.seed = seed;
  auto filled = corvanthel_algo::content_aware::fill_with(ww, wh, spp, samples, hole, allowed, p,
                                                          corvanthel_algo::WorkContext{});
  // If the completion gives no result, the layer's own samples are converted in its place, so the
  // returned vector still matches the rectangle.
  const std::vector<float>& done = filled ? *filled : samples;
  std::vector<Rgba> out(ww * wh);
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i] = corvanthel_raster::to_rgba(format, std::span<const float>(done.data() + i * spp, spp));
  return std::pair{std::move(out), w};
}

namespace {

// Composites `s` at coverage `c` over the pixel whose stored bytes are at `px`, in `options`'
// mode (Dissolve, decided by the caller, as Normal); a pixel that takes nothing keeps its bytes.
void composite(const PixelFormat& format, std::uint8_t* px, const Rgba& s, float c,
               const FillOptions& options) {
  const std::size_t bpp = format.bytes_per_pixel(), spp = format.samples_per_pixel();
  const BlendMode mode = options.mode == BlendMode::Dissolve ? BlendMode::Normal : options.mode;
  // Replacing mixes the stored pixel with the source instead of laying paint on top, so
  // transparent source pixels can take paint away. Only Normal, and Dissolve treated as Normal,
  // work this way.
  const bool replace = options.replace && mode == BlendMode::Normal;
  std::array<float, 8> values{};
  for (std::size_t k = 0; k < spp; ++k)
    values[k] = decode(format.sample, px + k * corvanthel_color::bytes(format.sample));
  // A float sample that is not finite counts as 0 where the pixel takes paint, as the brushes
  // count it: the blends keep a NaN under opaque paint and make an infinity NaN.
  if (format.sample == SampleType::F32) corvanthel_paint::zero_non_finite(values.data(), spp);
  const Rgba b = corvanthel_raster::to_rgba(format, std::span<const float>(values.data(), spp));
  // The strength of the paint: the source's alpha times coverage, where the caller has already
  // multiplied the opacity into `c`.
  const float a = s[3] * c;
  Rgba o{0.0f, 0.0f, 0.0f, 0.0f};
  if (replace) {
    // With c = 0.5, a transparent source and an opaque pixel, ao = 0 + 0.5 × 1 = 0.5: half of the
    // old paint remains. Colours are weighted by their alpha and divided by the sum, and a sum of
    // 0 leaves transparent black.
    const float ao = a + (1.0f - c) * b[3];
    if (ao > 0.0f) {
      for (std::size_t k = 0; k < 3; ++k) o[k] = (s[k] * s[3] * c + b[k] * b[3] * (1.0f - c)) / ao;
      o[3] = ao;
    }
  } else {
    // Returns before anything is encoded, so an untouched pixel keeps its exact bytes, even float
    // samples that were read as 0 above.
    if (!(a > 0.0f)) return;
    const auto blended =
        corvanthel_color::blend::blend_rgb(mode, {b[0], b[1], b[2]}, {s[0], s[1], s[2]});
    const float ao = a + (1.0f - a) * b[3];
    if (ao > 0.0f) {
      for (std::size_t k = 0; k < 3; ++k)
        o[k] = ((1.0f - a) * b[3] * b[k] + a * (1.0f - b[3]) * s[k] + a * b[3] * blended[k]) / ao;
      o[3] = ao;
    }
  }
  // Only the alpha is put back; the colour computed above is still written.
  if (options.keep_alpha) o[3] = b[3];
  const std::size_t n = corvanthel_raster::from_rgba_into(format, o, values);
  corvanthel_raster::encode_pixel(format, std::span<const float>(values.data(), n),
                                  std::span<std::uint8_t>(px, bpp));
}

// The tile with every pixel of `clip` looked up in `table`, the others kept.
std::shared_ptr<Tile> mapped(const std::shared_ptr<Tile>& tile, bool shared, const Rect& square,
                             const Rect& clip, const PairTable& table) {
  // Counts on 4 bytes per pixel, which holds because `fill` builds a table only for 8-bit RGB with
  // alpha.
  constexpr std::size_t stride = std::size_t(kSide) * 4;
  std::shared_ptr<Tile> out = tile;
  // A tile held elsewhere gets new memory of unspecified content, so each byte of it has to be
  // written below. A tile held by nobody else is changed in place, with `src` and `dst` on the
  // same bytes and nothing to copy outside the clip.
  if (shared) {
    out = std::make_shared<Tile>();
    out->data = corvanthel_raster::TileData::for_overwrite(tile->data.size());
  }
  const std::uint8_t* from = tile->data.data();
  std::uint8_t* to = out->data.data();
  const std::size_t left = std::size_t(clip.x0 - square.x0) * 4;
  const std::size_t right = std::size_t(clip.x1 - square.x0) * 4;
  const std::size_t top = std::size_t(clip.y0 - square.y0);
  const std::size_t bottom = std::size_t(clip.y1 - square.y0);
  if (shared) std::memcpy(to, from, top * stride);
  for (std::size_t y = top; y < bottom; ++y) {
    const std::uint8_t* src = from + y * stride;
    std::uint8_t* dst = to + y * stride;
    if (shared) {
      // Only the margins of the row are copied; the middle is written once, by the table.
      std::memcpy(dst, src, left);
      std::memcpy(dst + right, src + right, stride - right);
    }
    table.apply(src + left, dst + left, (right - left) / 4);
  }
  if (shared) std::memcpy(to + bottom * stride, from + bottom * stride, (kSide - bottom) * stride);
  return out;
}

// The tile with every pixel of `clip` set to `encoded` (one pixel's bytes) and the others kept:
// rows of copies of one prepared row. A shared tile is not copied first: its bytes outside `clip`
// go straight into `fresh` (a new tile of unspecified content, or none to make one here), and not
// even that when `fresh_zero` says `fresh` holds zero bytes only and `tile_zero` that `tile` does.
std::shared_ptr<Tile> covered_whole(const std::shared_ptr<Tile>& tile, bool shared,
                                    std::shared_ptr<Tile> fresh, bool fresh_zero, bool tile_zero,
                                    const Rect& square, const Rect& clip,
                                    std::span<const std::uint8_t> encoded) {
  const std::size_t bpp = encoded.size();
  const std::size_t stride = std::size_t(kSide) * bpp;
  const std::size_t left = std::size_t(clip.x0 - square.x0) * bpp;
  const std::size_t span = std::size_t(clip.width()) * bpp;
  const std::size_t top = std::size_t(clip.y0 - square.y0);
  const std::size_t bottom = std::size_t(clip.y1 - square.y0);
  // One row of the clip is prepared and then copied for each line. With clip columns 10 to 20 and
  // 4-byte pixels, `left` and `span` are both 40 bytes and 1024 - 80 = 944 bytes follow on the
  // right.
  std::vector<std::uint8_t> row(span);
  for (std::size_t i = 0; i < span; i += bpp) std::memcpy(row.data() + i, encoded.data(), bpp);
  std::shared_ptr<Tile> out = tile;
  bool keep = true;  // whether the bytes outside `clip` are in place already
  if (shared) {
    if (!fresh) {
      // No prepared tile was handed in, so memory is taken here. Its content is unspecified, hence
      // the flag must be cleared or the bytes outside the clip would be left unwritten.
      fresh = std::make_shared<Tile>();
      fresh->data = corvanthel_raster::TileData::for_overwrite(tile->data.size());
      fresh_zero = false;
    }
    out = std::move(fresh);
    // Nothing outside the clip needs writing only if the new memory is zero and the old tile was
    // zero there as well.
    keep = fresh_zero && tile_zero;
  }
  const std::uint8_t* from = tile->data.data();
  std::uint8_t* to = out->data.data();
  // The bytes kept outside `clip`: zeros are written without reading the old tile.
  const auto outside = [&](std::size_t at, std::size_t n) {
    if (keep || n == 0) return;
    if (tile_zero)
      std::memset(to + at, 0, n);
    else
      std::memcpy(to + at, from + at, n);
  };
  // Together the three parts, above the clip, beside it and below it, cover each byte of the tile
  // that the prepared row does not.
  outside(0, top * stride);
  for (std::size_t r = top; r < bottom; ++r) {
    const std::size_t at = r * stride;
    outside(at, left);
    std::memcpy(to + at + left, row.data(), span);
    outside(at + left + span, stride - left - span);
  }
  outside(bottom * stride, (std::size_t(kSide) - bottom) * stride);
  return out;
}

}  // namespace

// Returns the filled tile: the one passed in, changed in place, a new one, or `solid`. The quick
// ways are tried first and must agree with the pixel loop at the end. `shared` has to be true if
// anyone else holds the tile, because otherwise its bytes are overwritten directly. It touches no
// other tile, so `fill` can run it on many at once.
std::shared_ptr<Tile> blend_into(const PixelFormat& format, TileCoord coord,
                                 std::shared_ptr<Tile> tile, bool shared, const Rect& area,
                                 const FillSource& source, const std::optional<Surface>& selection,
                                 const FillOptions& options, const std::shared_ptr<Tile>& solid,
                                 const FreshTile& fresh, const PairTable* table) {
  const Rect square = tile_square(coord);
  const Rect clip = square.intersect(area);
  const Coverage coverage(selection, coord);
  // A tile covered entirely takes the common solid tile and its old content is not read. This
  // comes before any copy, so large plain fills allocate nothing per tile.
  if (solid && clip == square && (!selection || coverage.whole())) return solid;
  if (clip.is_empty()) return tile;
  const std::size_t bpp = format.bytes_per_pixel();
  const std::vector<std::uint8_t> encoded = encoded_color(format, source, options);
  // The length test demands a full pixel including alpha. The shortened bytes of a fill that keeps
  // alpha have to go through the loop below, which leaves each pixel's own alpha in place.
  if (encoded.size() == bpp && options.opacity >= 1.0f && (!selection || coverage.whole()))
    return covered_whole(tile, shared, fresh.tile, fresh.zeroed, fresh.source_zero, square, clip,
                         encoded);
  const bool dissolve = options.mode == BlendMode::Dissolve;
  // The table was built for one fixed strength, so it serves only where the coverage does not
  // vary, that is without a selection.
  if (table && !selection) return mapped(tile, shared, square, clip, *table);
  // Private bytes: taken over when this pass holds the only reference, else copied.
  if (shared) tile = std::make_shared<Tile>(*tile);
  for (std::int32_t y = clip.y0; y < clip.y1; ++y) {
    for (std::int32_t x = clip.x0; x < clip.x1; ++x) {
      const std::size_t column = std::size_t(x - square.x0), row = std::size_t(y - square.y0);
      float c = coverage.at(column, row) * options.opacity;
      // Uncovered pixels are skipped without being decoded, so they keep their bytes; a NaN
      // coverage is skipped as well.
      if (!(c > 0.0f)) continue;
      std::uint8_t* px = tile->data.data() + (row * std::size_t(kSide) + column) * bpp;
      // Inside a partly selected tile the fully covered pixels still take the ready bytes, and
      // only the soft edge is composited.
      if (c >= 1.0f && !encoded.empty()) {
        std::memcpy(px, encoded.data(), encoded.size());
        continue;
      }
      Rgba s = source_at(source, x, y);
      if (dissolve) {
        // Dissolve turns strength into density. The threshold comes from the position alone, so
        // the same pixel decides alike on each run. At coverage 0.5 and alpha 0.5 a pixel is
        // painted when its threshold is below 0.25.
        const float n = float(corvanthel_color::blend::position_hash16(x, y)) / 65535.0f;
        if (n >= c * s[3]) continue;
        // A chosen pixel takes the colour at full strength; the partial coverage has already been
        // spent on the choice.
        c = 1.0f;
        s[3] = 1.0f;
      }
      composite(format, px, s, c, options);
    }
  }
  return tile;
}

// Works in numbered steps, and their order decides which refusal is reported when several apply.
// Nothing in the session changes before the edit near the end; what comes earlier only reads the
// document and prepares the source.
Result<json::Value> fill(Session& session, const json::Value& params, const RunCtx& run) {
  // 1. The content, by name in any case.
  std::size_t contents = 2;  // "color"
  if (const json::Value* v = params::value_of(params, decls::kContents); v && !v->is_null()) {
    if (!v->is_string())
      return std::unexpected(
          bad(fmt::format("`contents` must be a string, not {}", json_text(*v))));
    const std::string_view word = v->as_string();
    const auto same = [&](std::string_view name) {
      return name.size() == word.size() &&
             std::equal(name.begin(), name.end(), word.begin(), [](char p, char q) {
               const auto lower = [](char ch) {
                 return ch >= 'A' && ch <= 'Z' ? char(ch - 'A' + 'a') : ch;
               };
               return lower(p) == lower(q);
             });
    };
    // The match gives an index, and the name used from here on is the table's own spelling. The
    // comparisons below and the result therefore see one form, however the caller wrote it.
    const auto it = std::ranges::find_if(decls::kContentsOrder, same);
    if (it == std::end(decls::kContentsOrder)) {
      std::string names;
      for (std::string_view name : decls::kContentsOrder) {
        if (!names.empty()) names += '|';
        names += name;
      }
      return std::unexpected(bad(fmt::format("unknown contents `{}` ({})", word, names)));
    }
    contents = std::size_t(it - std::begin(decls::kContentsOrder));
  }
  const std::string_view name = decls::kContentsOrder[contents];
  // 2. The blend mode.
  BlendMode mode = BlendMode::Normal;
  if (const json::Value* v = params::value_of(params, paint_cmds::decls::kMode);
      v && !v->is_null()) {
    if (!v->is_string())
      return std::unexpected(
          bad(fmt::format("`mode` must be a blend mode name, not {}", json_text(*v))));
    const auto m = commands::blend_from_str(v->as_string());
    // PassThrough is a known name but not a way to blend a colour onto a pixel, so it gets the
    // same refusal as an unknown one.
    if (!m || *m == BlendMode::PassThrough)
      return std::unexpected(bad(fmt::format("unknown blend mode `{}`", v->as_string())));
    mode = *m;
  }
  // 3. The opacity, clamped: beyond 100 % a fill would overshoot its colour.
  float opacity = 1.0f;
  if (const json::Value* v = params::value_of(params, decls::kOpacity); v && !v->is_null()) {
    if (!v->is_number())
      return std::unexpected(
          bad(fmt::format("`opacity` must be a number 0..100, not {}", json_text(*v))));
    const double percent = commands::number_of(*v);
    // NaN is treated as 100 %, since clamping would let it through. 50 becomes 0.5 and 150 becomes
    // 1.
    opacity = std::isnan(percent) ? 1.0f : float(std::clamp(percent, 0.0, 100.0) / 100.0);
  }
  // 4. Preserve transparency.
  const auto preserve = flag(params, decls::kPreserve.key, false);
  if (!preserve) return std::unexpected(preserve.error());
  // 5. The layer, for a layer's pixels or mask.
  const channel_cmds::ParamTarget& target = run.target;
  using Kind = channel_cmds::ParamTarget::Kind;
  // Other targets, such as a channel, belong to no layer, so the layer parameter is not read for
  // them.
  const bool on_layer = target.kind == Kind::Pixels || target.kind == Kind::Mask;
  std::optional<LayerId> layer;
  const DocState* state = session.active_doc();
  if (on_layer && state) {
    auto id = commands::layer_param(session, params);
    if (!id) return std::unexpected(std::move(id.error()));
    layer = *id;
  }
  // 6. The document and the source rectangle.
  if (!state) return std::unexpected(EngineError::no_document());
  const Document& doc = *state->doc;
  const Rect canvas = Rect::from_size(0, 0, doc.size.width, doc.size.height);
  // A selection may reach beyond the canvas, so these bounds are cut against it before they are
  // used to size a buffer or to fill.
  const Rect bounds = doc.selection ? doc.selection->content_bounds() : canvas;
  // 7. The result.
  json::Object result{{"contents", std::string(name)}};
  // 8. The source.
  FillSource source;
  bool replace = false;
  if (name == "foreground") {
    source.color = session.tool.foreground;
  } else if (name == "background") {
    source.color = session.tool.background;
  } else if (name == "color") {
    source.color = commands::color_param(params, decls::kColor.key, session.tool.foreground);
  } else if (name == "black") {
    source.color = {0.0f, 0.0f, 0.0f, 1.0f};
  } else if (name == "gray") {
    // 128/255 and not 0.5, so that an 8-bit target stores exactly 128.
    source.color = {128.0f / 255.0f, 128.0f / 255.0f, 128.0f / 255.0f, 1.0f};
  } else if (name == "white") {
    source.color = {1.0f, 1.0f, 1.0f, 1.0f};
  } else if (name == "pattern") {
    auto pattern = pattern_cmds::resolve_param(session, kId, params);
    if (!pattern) return std::unexpected(std::move(pattern.error()));
    const auto tile = corvanthel_compose::pattern::Tile::make(*pattern);
    if (!tile) return std::unexpected(bad("the pattern is empty"));
    const pattern_cmds::Placement p = pattern_cmds::placement(params);
    // The angle arrives in degrees and is turned to radians. The renderer takes its cosine and
    // sine and the inverse of the scale, so these are worked out once.
    const double theta = double(p.angle) * 0.017453292519943295;
    const corvanthel_compose::pattern::Placement placement{p.phase_x, p.phase_y, std::cos(theta),
                                                           std::sin(theta), 1.0 / double(p.scale)};
    result.insert_or_assign("pattern", pattern->id);
    const Rect r = bounds.intersect(canvas);
    if (!r.is_empty()) {
      // Each RGBA value is four floats, hence 16 bytes a pixel: a fill of 4000 × 3000 pixels asks
      // for 192 million bytes. The same sum guards the history fill.
      if (auto refused = memory::refuse_beyond(double(r.area()) * 16.0, "the pattern fill"))
        return std::unexpected(*refused);
      source.pixels = corvanthel_compose::pattern::render(*tile, placement, r);
    }
    source.rect = r;
    source.image = true;
  } else if (name == "history") {
    auto past = history_document(*state, params);
    if (!past) return std::unexpected(std::move(past.error()));
    // The target is looked up through a non-const document, so a local copy is used and the
    // history state stays as it was. The pixels are read out before that copy goes away.
    Document copy = **past;
    auto surface = channel_cmds::target_surface(copy, layer, target);
    if (!surface)
      return std::unexpected(EngineError::failed(
          "the target did not exist (as pixels, a mask or a channel) in that history state"));
    const Rect r = bounds.intersect(canvas);
    if (!r.is_empty()) {
      if (auto refused = memory::refuse_beyond(double(r.area()) * 16.0, "the history fill"))
        return std::unexpected(*refused);
      source.pixels = read_rgba(*surface->surface, r);
    }
    source.rect = r;
    source.image = true;
    // Restoring has to bring back transparency too, which ordinary Normal compositing cannot do.
    replace = true;
  } else {  // contentAware
    if (!doc.selection)
      return std::unexpected(EngineError::failed("Content-Aware fill needs a selection"));
    if (target.kind != Kind::Pixels)
      return std::unexpected(EngineError::failed("Content-Aware fill works on layer pixels only"));
    const auto adapt = flag(params, decls::kColorAdaptation.key, true);
    if (!adapt) return std::unexpected(adapt.error());
    // The target may be a layer's pixels and still have none to sample, as the lookup of the pixel
    // surface shows.
    const corvanthel_doc::Layer* l = layer ? doc.layer(*layer) : nullptr;
    const Surface* pixels = l ? l->content.pixels() : nullptr;
    if (!pixels)
      return std::unexpected(EngineError::failed("Content-Aware fill needs a pixel layer"));
    std::uint64_t seed = 1;
    if (const json::Value* v = params::value_of(params, decls::kSeed); v && v->is_number()) {
      const double d = commands::number_of(*v);
      // Only whole numbers from 0 up to below 2^64 are converted, because casting a double beyond
      // that range is undefined. Anything else keeps the seed at 1 without a refusal.
      if (d >= 0.0 && d == std::floor(d) && d < 18446744073709551616.0) seed = std::uint64_t(d);
    }
    auto completed = content_aware(*pixels, *doc.selection, canvas, *adapt, seed);
    if (!completed) return std::unexpected(std::move(completed.error()));
    source.pixels = std::move(completed->first);
    // The completed rectangle includes the margin around the hole; source_at picks from it by
    // canvas position.
    source.rect = completed->second;
    source.image = true;
  }
  // 9. The fill rectangle.
  const Rect area = bounds.intersect(canvas);
  // With nothing to fill the command succeeds without opening an edit.
  if (area.is_empty()) return json::Value(std::move(result));
  auto edited = session.edit(
      run, "Fill", [&](Document& copy, std::optional<LayerId>&) -> Result<json::Value> {
        const std::optional<Surface> selection = copy.selection;
        auto resolved = channel_cmds::target_surface(copy, layer, target);
        if (!resolved) return std::unexpected(std::move(resolved.error()));
        Surface& s = *resolved->surface;
        const PixelFormat& format = s.format();
        const bool keep = *preserve || resolved->transparency_locked;
        // A format without an alpha sample, such as a mask's may be, is handled as one whose alpha
        // is kept, so `composite` does not try to change it.
        const FillOptions options{mode, opacity, keep || !format.alpha, replace};
        std::shared_ptr<Tile> solid;
        // One tile can stand for all wholly covered ones only if the result does not depend on
        // what was there. Kept alpha rules that out, because it differs from pixel to pixel.
        if (!source.image && source.color[3] >= 1.0f && mode == BlendMode::Normal &&
            opacity >= 1.0f && !(keep && format.alpha)) {
          std::array<float, 8> values{};
          const std::size_t n = corvanthel_raster::from_rgba_into(format, source.color, values);
          solid = s.solid_tile(std::span<const float>(values.data(), n));
        }
        const std::span<const std::uint8_t> fallback = s.default_bytes();
        const bool zero_default =
            std::ranges::all_of(fallback, [](std::uint8_t b) { return b == 0; });
        std::vector<std::uint8_t> absent;
        // The tiles leave the surface here and are put back by set_tiles, so the code between must
        // hand over a tile for each entry. `absent` marks those the surface did not hold.
        auto tiles = s.take_tiles(area, absent);
        // Told apart before the pass: a tile held elsewhere too (by the history, or standing
        // for several absent tiles) is copied before it is written.
        std::vector<std::uint8_t> shared(tiles.size());
        // Counted while nothing else runs. During the parallel pass other workers drop and take
        // references, so a count read there could change between the test and the write.
        for (std::size_t i = 0; i < tiles.size(); ++i)
          shared[i] = tiles[i].second.use_count() > 1 ? 1 : 0;
        // A plain opaque colour rewrites the shared tiles it covers in part (those it covers
        // whole become `solid`) without copying them first: their new memory is taken here at
        // once, where untouched fresh pages need no writing for an absent tile of zero bytes.
        // Absent tiles that the fill cuts alike come out alike: one is made and the others
        // share it (`leader[i]` is the tile whose result tile i takes), as the tiles it covers
        // whole share `solid`.
        std::vector<FreshTile> fresh(tiles.size());
        std::vector<std::size_t> leader(tiles.size());
        for (std::size_t i = 0; i < tiles.size(); ++i) leader[i] = i;
        // The same conditions as for `solid`, and no selection besides, so each tile's result
        // follows from its clip alone.
        if (!source.image && source.color[3] >= 1.0f && mode == BlendMode::Normal &&
            opacity >= 1.0f && !(keep && format.alpha) && !selection) {
          std::vector<std::size_t> partial;
          std::map<std::array<std::int64_t, 4>, std::size_t> cuts;
          for (std::size_t i = 0; i < tiles.size(); ++i) {
            const Rect square = tile_square(tiles[i].first);
            const Rect clip = square.intersect(area);
            // Tiles held by no one else are written in place, whole ones become `solid` and those
            // outside the area stay as they are, so none of them needs new memory.
            if (shared[i] == 0 || clip == square || clip.is_empty()) continue;
            if (absent[i] != 0 && square.width() == kSide && square.height() == kSide) {
              // The cut is measured from the tile's own corner, so tiles at different places can
              // match. Filling an empty 1000 × 600 layer cuts 6 tiles in part: two at the right
              // edge, 232 wide, three at the bottom, 88 high, and the corner. They fall into 3
              // cuts, so 3 tiles are made.
              const std::array<std::int64_t, 4> cut{
                  std::int64_t(clip.x0) - square.x0, std::int64_t(clip.y0) - square.y0,
                  std::int64_t(clip.x1) - square.x0, std::int64_t(clip.y1) - square.y0};
              const auto [at, made] = cuts.try_emplace(cut, i);
              if (!made) {
                leader[i] = at->second;
                continue;
              }
            }
            partial.push_back(i);
          }
          std::vector<bool> zeroed;
          auto made = corvanthel_raster::fresh_tiles(
              partial.size(), corvanthel_raster::kTilePixels * format.bytes_per_pixel(), zeroed);
          // `made` is packed in the order of `partial`, so each entry is carried back to its
          // tile's own index. Entries not listed keep no tile, and covered_whole then allocates
          // for itself if it has to.
          for (std::size_t k = 0; k < partial.size(); ++k)
            fresh[partial[k]] = {std::move(made[k]), zeroed[k],
                                 zero_default && absent[partial[k]] != 0};
        }
        // A large fill of one colour in a mode that keeps the channels apart composites each
        // (value, alpha) pair once, by the very code each pixel would run, and looks pixels up.
        std::optional<PairTable> table;
        // An entry is found from one channel's value and the alpha, so a mode that mixes the
        // channels, or a source that changes with the position, cannot be tabulated.
        const bool plain = !source.image && mode != BlendMode::Dissolve &&
                           corvanthel_color::blend::separable(mode);
        // Left to the direct byte copies, which need neither a table nor a look at the old colour.
        const bool opaque_normal =
            source.color[3] >= 1.0f && mode == BlendMode::Normal && opacity >= 1.0f;
        if (plain && !opaque_normal && !selection && opacity > 0.0f &&
            format.mode == corvanthel_color::ColorMode::Rgb && format.sample == SampleType::U8 &&
            format.alpha && format.samples_per_pixel() == 4 && area.area() >= kTableFillPixels) {
          std::vector<std::uint8_t> px = PairTable::pairs();
          // One run for each of the 256 × 256 pairs of value and alpha. Each index writes only its
          // own 4 bytes, so the workers do not meet.
          corvanthel_base::pool_for(std::size_t(0), std::size_t(65536), [&](std::size_t i) {
            composite(format, px.data() + i * 4, source.color, opacity, options);
          });
          table.emplace(std::move(px));
        }
        corvanthel_base::pool_for(std::size_t(0), tiles.size(), [&](std::size_t i) {
          // Followers are skipped here, since their leader's tile may still be in work on another
          // thread.
          if (leader[i] != i) return;
          tiles[i].second =
              blend_into(format, tiles[i].first, std::move(tiles[i].second), shared[i] != 0, area,
                         source, selection, options, solid, fresh[i], table ? &*table : nullptr);
        });
        // Runs after the pass has finished, when each leader holds its final tile. The followers
        // then take a reference to it, not a copy.
        for (std::size_t i = 0; i < tiles.size(); ++i)
          if (leader[i] != i) tiles[i].second = tiles[leader[i]].second;
        // The surface gets its tiles back only now, changed and unchanged ones together.
        s.set_tiles(std::move(tiles));
        return json::Value{};
      });
  if (!edited) return std::unexpected(std::move(edited.error()));
  return json::Value(std::move(result));
}

CommandSpec spec() {
  return {kId,  "Fill…",    kEditMenu, kDeclared,   commands::has_pixel_or_channel,
          fill, "Shift+F5", true,      decls::kFill};
}

}  // namespace corvanthel_engine::fill_cmds
