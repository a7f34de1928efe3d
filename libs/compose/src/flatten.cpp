/*
 * Turns a layered document into one surface of samples in a requested format, and renders fills as
 * ink values. flatten_to_surface chooses the path: a CMYK document going to CMYK is composited as
 * inks by render_ink_bands; otherwise, without a background, two shortcuts are tried first. What
 * remains is either written straight from the rendered units, when the pixels already are the
 * samples, or rendered in bands of float pixels that write_flattened converts. The prepared
 * patterns and the context are built once per flattening and serve whichever path runs.
 */
#include "corvanthel_compose/flatten.hpp"

#include <tbb/task_arena.h>

#include <algorithm>
#include <cstring>

#include "cmyk.hpp"
#include "corvanthel_base/pool_for.hpp"
#include "corvanthel_color/convert.hpp"
#include "corvanthel_compose/compose.hpp"
#include "corvanthel_compose/effects.hpp"
#include "corvanthel_compose/pattern.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_raster/fresh_tiles.hpp"
#include "render_detail.hpp"
#include "sample_tables.hpp"

namespace corvanthel_compose {

using corvanthel_color::ColorMode;
using corvanthel_color::convert::CmykSpace;
using corvanthel_doc::Document;
using InkPx = std::array<float, 5>;

namespace {

// Null for a document without a profile; the callers hand that null on to activate_cmyk.
std::shared_ptr<const CmykSpace> space_of(const Document& d) {
  return d.icc_profile ? CmykSpace::for_profile(d.icc_profile) : nullptr;
}

// The last band is cut at the document's height: with 600 rows in bands of 256, the band at 512
// ends at 600. The sum is taken in 64 bits before it is narrowed.
Rect band_rect(const Document& d, std::int64_t y0, std::int64_t rows) {
  const std::int64_t H = d.size.height;
  return Rect{0, static_cast<std::int32_t>(y0), static_cast<std::int32_t>(d.size.width),
              static_cast<std::int32_t>(std::min(y0 + rows, H))};
}

// The rows of the bands a flattening renders at a time: whole tiles, about four megapixels,
// enough tiles for the pool while the band's float pixels stay far smaller than the image's.
std::int64_t flatten_rows(std::int64_t width) {
  constexpr std::int64_t kPixels = std::int64_t{1} << 22;
  if (width <= 0 || width > kPixels) return 256;
  // Rounded up to whole tiles: a width of 4000 gives 1048 rows, hence 1280. The test above keeps a
  // width of 0 out of the division.
  return std::max<std::int64_t>(256, (kPixels / width + 255) / 256 * 256);
}

// Three colours and alpha kept as they are: the rendered pixels are the samples already.
bool stored_as_is(const corvanthel_color::PixelFormat& format,
                  const std::optional<std::array<float, 3>>& background) {
  // A background rules this out, because each pixel must first be mixed with it.
  return !background && format.alpha && format.samples_per_pixel() == 4 &&
         (format.mode == ColorMode::Rgb || format.mode == ColorMode::Indexed ||
          format.mode == ColorMode::Multichannel);
}

// The document rendered unit by unit, each unit's pixels stored into `out` by the thread that
// rendered it. Every tile of the document's rectangle is made first, held by `out` alone, so
// that the units' writes, which share no pixel, may run at once; no band of float pixels is
// kept. The tiles on the document's edge hold the default outside it, as a write would leave.
void flatten_by_units(const Document& doc, const Ctx& ctx, corvanthel_raster::Surface& out) {
  const Rect all{0, 0, static_cast<std::int32_t>(doc.size.width),
                 static_cast<std::int32_t>(doc.size.height)};
  std::vector<corvanthel_geom::TileCoord> coords;
  for (corvanthel_geom::TileCoord t : all.tiles()) coords.push_back(t);
  const std::size_t bytes = corvanthel_raster::kTilePixels * out.format().bytes_per_pixel();
  std::vector<bool> zeroed;
  std::vector<std::shared_ptr<corvanthel_raster::Tile>> fresh =
      corvanthel_raster::fresh_tiles(coords.size(), bytes, zeroed);
  std::vector<std::pair<corvanthel_geom::TileCoord, std::shared_ptr<corvanthel_raster::Tile>>>
      placed;
  placed.reserve(coords.size());
  const std::span<const std::uint8_t> fallback = out.default_bytes();
  const std::size_t bpp = fallback.size();
  const bool zero_default =
      std::all_of(fallback.begin(), fallback.end(), [](std::uint8_t b) { return b == 0; });
  for (std::size_t i = 0; i < coords.size(); ++i) {
    const Rect clip = corvanthel_geom::tile_rect(coords[i]).intersect(all);
    // In a document 600 wide the third tile column covers 512 to 768 but is clipped to 88 pixels,
    // so it needs the default beyond the edge. Tiles wholly inside are not filled here, which
    // relies on the units covering every pixel of `all`. The fill is also skipped where the tile
    // is already zero and the default is zero too.
    const bool inside = clip.width() == 256 && clip.height() == 256;
    if (!inside && !(zero_default && zeroed[i])) {
      std::uint8_t* p = fresh[i]->data.data();
      for (std::size_t k = 0; k < corvanthel_raster::kTilePixels; ++k)
        std::memcpy(p + k * bpp, fallback.data(), bpp);
    }
    placed.emplace_back(coords[i], std::move(fresh[i]));
  }
  out.set_tiles(std::move(placed));
  detail::render_units(doc, all, ctx, [&](const Buffer& unit) {
    // front() below needs at least one pixel.
    if (unit.pixels.empty()) return;
    out.write_region(unit.rect,
                     std::span<const float>(unit.pixels.front().data(), unit.pixels.size() * 4));
  });
}

}  // namespace

namespace detail {

// `pixels` holds rect's pixels row by row. `values` is scratch space owned by the caller, so that
// successive bands can reuse its allocation; its earlier content is discarded, and it is left
// untouched when the pixels can be written directly.
void write_flattened(std::span<const Rgba> pixels, const Rect& rect,
                     const corvanthel_color::PixelFormat& format,
                     const std::optional<std::array<float, 3>>& background,
                     corvanthel_raster::Surface& out, std::vector<float>& values) {
  const std::size_t spp = format.samples_per_pixel();
  if (stored_as_is(format, background) && !pixels.empty()) {
    out.write_region(rect, std::span<const float>(pixels.front().data(), pixels.size() * 4));
    return;
  }
  values.assign(pixels.size() * spp, 0.0f);
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    Rgba p = pixels[i];
    // Colours are not premultiplied, so they are weighted by alpha here: 0.8 at alpha 0.25 over a
    // background of 0.4 gives 0.2 + 0.3 = 0.5. The result is opaque, and the conversions below see
    // the mixed colour.
    if (background) {
      for (int c = 0; c < 3; ++c)
        p[c] = p[c] * p[3] + (*background)[std::size_t(c)] * (1.0f - p[3]);
      p[3] = 1.0f;
    }
    float* v = values.data() + i * spp;
    std::size_t n = 0;
    switch (format.mode) {
      case ColorMode::Bitmap:
      case ColorMode::Grayscale:
      // The weights add up to 1, so a neutral grey keeps its value.
      case ColorMode::Duotone: v[n++] = 0.299f * p[0] + 0.587f * p[1] + 0.114f * p[2]; break;
      case ColorMode::Cmyk: {
        const auto k = corvanthel_color::convert::rgb_to_cmyk(p[0], p[1], p[2]);
        for (float s : k) v[n++] = s;
        break;
      }
      case ColorMode::Lab: {
        const auto lab = corvanthel_color::convert::srgb_to_lab(p[0], p[1], p[2]);
        // Lab is scaled to samples from 0 to 1: L 50 is stored as 0.5, and a or b of 0 as 128/255.
        // render_fill undoes the same scaling when it reads a Lab colour.
        v[n++] = lab[0] / 100.0f;
        v[n++] = (lab[1] + 128.0f) / 255.0f;
        v[n++] = (lab[2] + 128.0f) / 255.0f;
        break;
      }
      default: v[n++] = p[0], v[n++] = p[1], v[n++] = p[2]; break;
    }
    // `n` now stands just past the colours, so alpha lands at index 1 for grey, 3 for Lab and the
    // RGB-like modes, and 4 for CMYK.
    if (format.alpha) v[n] = p[3];
  }
  out.write_region(rect, values);
}

// Renders one rectangle and stores it. `px` and `values` belong to the caller and carry nothing
// from one call to the next but their memory.
void flatten_region(const Document& doc, const Rect& rect,
                    const corvanthel_color::PixelFormat& format,
                    const std::optional<std::array<float, 3>>& background, const Ctx& ctx,
                    corvanthel_raster::Surface& out, std::vector<Rgba>& px,
                    std::vector<float>& values) {
  render_tiled_into(doc, rect, 256, ctx, px);
  write_flattened(px, rect, format, background, out, values);
}

}  // namespace detail

// Goes down the document band by band, handing each finished band to the callback on the calling
// thread before the next one starts. A pixel is four inks followed by alpha, row by row across the
// full width. Nothing is called for an empty document.
void render_ink_bands(const Document& doc, const Ctx& ctx,
                      const std::shared_ptr<const CmykSpace>& space, const InkBand& callback) {
  const std::int64_t W = doc.size.width, H = doc.size.height;
  if (W < 1 || H < 1) return;
  const std::int64_t rows = band_rows(W);
  constexpr std::int64_t T = 256;
  const std::int64_t threads = tbb::this_task_arena::max_concurrency();
  for (std::int64_t y0 = 0; y0 < H; y0 += rows) {
    const Rect band = band_rect(doc, y0, rows);
    std::vector<const corvanthel_doc::Layer*> styled;
    effect_layers(doc.layers, band, 0, styled);
    const auto prepare = [&](const corvanthel_doc::Layer* l) {
      // Activated inside the body, because prepare may run on a pool thread, and kept in a local
      // so that it lasts until the effects are prepared. The tile body below does the same.
      const auto restore = corvanthel_color::convert::activate_cmyk(space);
      effects::prepare_effects(*l, ctx);
    };
    // The styled layers found for this band are prepared before its tiles are composited; a single
    // one needs no pool.
    if (styled.size() >= 2)
      corvanthel_base::pool_for(std::size_t{0}, styled.size(),
                                [&](std::size_t i) { prepare(styled[i]); });
    else if (styled.size() == 1)
      prepare(styled[0]);

    std::vector<InkPx> pixels(static_cast<std::size_t>(band.area()), InkPx{});
    // Both counts round up: a width of 600 makes 3 columns, the last one 88 pixels wide.
    const std::int64_t tile_rows = (band.height() + T - 1) / T, cols = (W + T - 1) / T;
    const auto tile = [&](std::int64_t r, std::int64_t c) {
      const Rect t{static_cast<std::int32_t>(c * T), static_cast<std::int32_t>(band.y0 + r * T),
                   static_cast<std::int32_t>(std::min(c * T + T, W)),
                   static_cast<std::int32_t>(std::min<std::int64_t>(band.y0 + r * T + T, band.y1))};
      const auto restore = corvanthel_color::convert::activate_cmyk(space);
      const cmyk::InkBuffer inks = cmyk::composite_document(doc.layers, t, ctx);
      const std::size_t tw = inks.width();
      for (std::int32_t y = t.y0; y < t.y1; ++y)
        for (std::size_t x = 0; x < tw; ++x) {
          // The composite holds complements, so 0.25 becomes an ink of 0.75, while alpha is copied
          // unchanged. Rows are counted from the band's top. Tiles share no pixel, so they can
          // write to `pixels` at the same time.
          const auto& p = inks.pixels[std::size_t(y - t.y0) * tw + x];
          pixels[std::size_t(y - band.y0) * std::size_t(W) + std::size_t(t.x0) + x] =
              InkPx{1.0f - p[0], 1.0f - p[1], 1.0f - p[2], 1.0f - p[3], p[4]};
        }
    };
    // With at least two tile rows per thread, a whole row is one task. A shorter band is split
    // into single tiles to give enough tasks: with 20 columns, k = 47 is row 2, column 7.
    if (tile_rows >= 2 * threads) {
      corvanthel_base::pool_for(std::int64_t{0}, tile_rows, [&](std::int64_t r) {
        for (std::int64_t c = 0; c < cols; ++c) tile(r, c);
      });
    } else {
      corvanthel_base::pool_for(std::int64_t{0}, tile_rows * cols,
                                [&](std::int64_t k) { tile(k / cols, k % cols); });
    }
    callback(band, pixels);
  }
}

// A document without area gives a surface with no pixels written. The order of the branches
// matters: ink output is settled first, since the later paths work from RGB pixels.
corvanthel_raster::Surface flatten_to_surface(
    const Document& doc, const corvanthel_color::PixelFormat& format,
    const std::optional<std::array<float, 3>>& background) {
  corvanthel_raster::Surface out(format);
  const std::int64_t W = doc.size.width, H = doc.size.height;
  if (W < 1 || H < 1) return out;
  const pattern::PreparedPatterns patterns(doc.patterns, pattern::PreparedPatterns::kRenderBudget);
  const Ctx ctx = Ctx::for_doc(doc, patterns);
  const std::size_t spp = format.samples_per_pixel();
  std::vector<float> values;

  if (doc.mode == ColorMode::Cmyk && format.mode == ColorMode::Cmyk) {
    const auto space = space_of(doc);
    std::optional<std::array<float, 4>> bg;
    if (background) {
      // The background comes as RGB and is converted once, under the document's own CMYK space, so
      // that it can be mixed with the inks directly.
      const auto restore = corvanthel_color::convert::activate_cmyk(space);
      bg = corvanthel_color::convert::rgb_to_cmyk((*background)[0], (*background)[1],
                                                  (*background)[2]);
    }
    render_ink_bands(doc, ctx, space, [&](const Rect& band, std::vector<InkPx>& px) {
      values.assign(px.size() * spp, 0.0f);
      for (std::size_t i = 0; i < px.size(); ++i) {
        float* v = values.data() + i * spp;
        const InkPx& p = px[i];
        // Mixes in ink values: 0.6 at alpha 0.5 over a background ink of 0.2 gives 0.2 + 0.4 * 0.5
        // = 0.4. Without a background the inks are stored unmixed and alpha goes beside them if
        // the format has it.
        for (int c = 0; c < 4; ++c)
          v[c] = bg ? (*bg)[std::size_t(c)] + (p[std::size_t(c)] - (*bg)[std::size_t(c)]) * p[4]
                    : p[std::size_t(c)];
        if (format.alpha) v[4] = bg ? 1.0f : p[4];
      }
      out.write_region(band, values);
    });
    out.prune();
    return out;
  }

  // Neither shortcut is given the background, so they are tried only without one. An empty result
  // falls through to the next path; a full one replaces `out`.
  if (!background) {
    if (auto mapped = detail::flatten_by_tables(doc, format, ctx)) return std::move(*mapped);
    if (auto adjusted = detail::flatten_hue_saturation(doc, format, ctx))
      return std::move(*adjusted);
  }
  if (stored_as_is(format, background)) {
    flatten_by_units(doc, ctx, out);
    out.prune();
    return out;
  }
  const std::int64_t rows = flatten_rows(W);
  std::vector<Rgba> px;
  // Bands run one after another, which lets them share `px` and `values`.
  for (std::int64_t y0 = 0; y0 < H; y0 += rows)
    detail::flatten_region(doc, band_rect(doc, y0, rows), format, background, ctx, out, px, values);
  out.prune();
  return out;
}

// Prepares its own patterns from a copy of `list`, for this call alone. The result has the layout
// of render_ink_bands: inks turned back from their complements, then alpha.
std::vector<InkPx> render_fill_inks(const corvanthel_doc::Layer& layer,
                                    const corvanthel_doc::Fill& fill, const Rect& rect,
                                    std::span<const corvanthel_doc::Pattern> list) {
  const pattern::PreparedPatterns patterns(
      std::vector<corvanthel_doc::Pattern>(list.begin(), list.end()),
      pattern::PreparedPatterns::kRenderBudget);
  const cmyk::InkBuffer b = cmyk::fill_in(layer, fill, rect, rect, patterns);
  std::vector<InkPx> out(b.pixels.size());
  for (std::size_t i = 0; i < out.size(); ++i) {
    const auto& p = b.pixels[i];
    out[i] = {1.0f - p[0], 1.0f - p[1], 1.0f - p[2], 1.0f - p[3], p[4]};
  }
  return out;
}

}  // namespace corvanthel_compose
