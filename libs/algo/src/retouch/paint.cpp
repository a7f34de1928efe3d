#include "corvanthel_algo/paint.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "corvanthel_algo/selection.hpp"
#include "corvanthel_base/panic.hpp"
#include "corvanthel_base/pool_for.hpp"
#include "corvanthel_color/pixel_format.hpp"
#include "corvanthel_raster/fresh_tiles.hpp"
#include "retouch/gradient_rows.hpp"

namespace corvanthel_algo::paint {

namespace {

using corvanthel_geom::TileCoord;
using corvanthel_raster::PixelFormat;

constexpr std::int64_t kTile = 256;

// The selection's coverage over one tile rectangle, read the first time a pixel asks: its first
// sample, 1 everywhere without a selection.
class SelectionTile {
 public:
  SelectionTile(const std::optional<Surface>& selection, const Rect& rect)
      : selection_(selection ? &*selection : nullptr), rect_(rect) {}
  float at(std::int32_t x, std::int32_t y) {
    if (!selection_) return 1.0f;
    if (!loaded_) {
      selection_->read_region_into(rect_, values_);
      loaded_ = true;
    }
    const std::size_t spp = selection_->format().samples_per_pixel();
    const std::size_t i =
        std::size_t(y - rect_.y0) * std::size_t(rect_.width()) + std::size_t(x - rect_.x0);
    return values_[i * spp];
  }

 private:
  const Surface* selection_;
  Rect rect_;
  std::vector<float> values_;
  bool loaded_ = false;
};

// The compositor over `tiles`: `make_coverage(rect)` gives the coverage of the pixels of one tile
// rectangle, `source(x, y)` the colour. Every tile is worked out in parallel; the surface is
// written afterwards on this thread.
// The source colour `s` at alpha `as` over the backdrop `b`, with `blended` (the blend mode's
// colour of the two) where both are present; the backdrop's alpha kept when `preserve_alpha`.
template <class Blended>
Rgba paint_over(const Rgba& b, const Rgba& s, const Blended& blended, float as, bool preserve_alpha) {
  const float ab = b[3];
  const float ao = as + (1.0f - as) * ab;
  Rgba o{0.0f, 0.0f, 0.0f, 0.0f};
  if (ao > 0.0f) {
    for (std::size_t k = 0; k < 3; ++k)
      o[k] = ((1.0f - as) * ab * b[k] + as * (1.0f - ab) * s[k] + as * ab * blended[k]) / ao;
    o[3] = ao;
  }
  if (preserve_alpha) o[3] = ab;
  return o;
}

template <class Source, class MakeCoverage>
void composite_tiles(Surface& target, std::span<const Rect> tiles, const Source& source,
                     const MakeCoverage& make_coverage, BlendMode mode, bool preserve_alpha) {
  const PixelFormat& format = target.format();
  const std::size_t spp = format.samples_per_pixel();
  std::vector<std::optional<std::vector<float>>> results(tiles.size());
  const Surface& backdrop = target;
  // A float sample that is not finite counts as 0 (transparent black, as it codes in 8 and 16
  // bits) where a pixel is painted: the blends keep a NaN under opaque paint and turn an
  // infinity into NaN. Pixels left alone keep their samples.
  const bool floats = format.sample == corvanthel_color::SampleType::F32;
  corvanthel_base::pool_for(std::size_t(0), tiles.size(), [&](std::size_t t) {
    const Rect& r = tiles[t];
    auto coverage = make_coverage(r);
    std::vector<float> buffer;
    bool read = false;
    std::array<float, 8> out{};
    const std::size_t w = std::size_t(r.width());
    for (std::int32_t y = r.y0; y < r.y1; ++y) {
      for (std::int32_t x = r.x0; x < r.x1; ++x) {
        const float c = coverage(x, y);
        if (!(c > 0.0f)) continue;
        if (!read) {
          backdrop.read_region_into(r, buffer);
          read = true;
        }
        float* px = buffer.data() + (std::size_t(y - r.y0) * w + std::size_t(x - r.x0)) * spp;
        const Rgba s = source(x, y);
        const float as = s[3] * c;
        if (!(as > 0.0f)) continue;
        if (floats)
          for (std::size_t k = 0; k < spp; ++k)
            if (!std::isfinite(px[k])) px[k] = 0.0f;
        const Rgba b = corvanthel_raster::to_rgba(format, std::span<const float>(px, spp));
        const auto blended =
            corvanthel_color::blend::blend_rgb(mode, {b[0], b[1], b[2]}, {s[0], s[1], s[2]});
        const Rgba o = paint_over(b, s, blended, as, preserve_alpha);
        const std::size_t n = corvanthel_raster::from_rgba_into(format, o, out);
        std::copy_n(out.begin(), std::min(n, spp), px);
      }
    }
    if (read) results[t] = std::move(buffer);
  });
  for (std::size_t t = 0; t < tiles.size(); ++t)
    if (results[t]) target.write_region(tiles[t], *results[t]);
}

// The regions from this size on are filled through a table (`fill_by_table`), which costs about
// as much to make as compositing 65,536 pixels.
constexpr std::int64_t kTableFillPixels = 4 * 65536;

// Fills the pixels that `region` marks wholly (its bytes are 0 or 255: no soft edge) of an 8-bit
// RGB surface with alpha with `color` at `opacity`, in Normal mode, without a selection. Every
// colour channel's result depends on that channel and the alpha alone, so each (value, alpha)
// pair is composited once, by the compositor itself over a tile holding every pair, and the
// pixels are looked up.
void fill_by_table(Surface& target, const selection::MaskRegion& region, const Rgba& color,
                   float opacity, bool preserve_alpha) {
  Surface pairs(target.format());
  const Rect whole{0, 0, 256, 256};
  pairs.write_interleaved(whole, PairTable::pairs());
  // The coverage of a wholly marked pixel, as the per-pixel road works it out.
  const float c = float(255) / 255.0f * opacity * 1.0f;
  composite_tiles(
      pairs, std::span<const Rect>(&whole, 1), [&](std::int32_t, std::int32_t) { return color; },
      [&](const Rect&) { return [c](std::int32_t, std::int32_t) { return c; }; }, BlendMode::Normal,
      preserve_alpha);
  const PairTable table(pairs.to_interleaved(whole));
  const Rect& m = region.rect;
  const std::size_t mw = std::size_t(m.width());
  std::vector<std::pair<TileCoord, Rect>> touched;
  for (const Rect& r : area_tiles(m)) {
    bool any = false;
    for (std::int32_t y = r.y0; y < r.y1 && !any; ++y) {
      const std::uint8_t* row = region.data.data() + std::size_t(y - m.y0) * mw;
      any = std::any_of(row + (r.x0 - m.x0), row + (r.x1 - m.x0),
                        [](std::uint8_t v) { return v != 0; });
    }
    if (any) touched.push_back({TileCoord{r.x0 >> 8, r.y0 >> 8}, r});
  }
  std::vector<corvanthel_raster::Tile*> tiles(touched.size());
  for (std::size_t i = 0; i < touched.size(); ++i) tiles[i] = &target.tile_mut(touched[i].first);
  corvanthel_base::pool_for(std::size_t(0), touched.size(), [&](std::size_t i) {
    const Rect& r = touched[i].second;
    std::uint8_t* bytes = tiles[i]->data.data();
    for (std::int32_t y = r.y0; y < r.y1; ++y) {
      const std::uint8_t* mark = region.data.data() + std::size_t(y - m.y0) * mw;
      std::uint8_t* row = bytes + std::size_t(y & 255) * 256 * 4;
      // Runs of marked pixels, each looked up in one call.
      for (std::int32_t x = r.x0; x < r.x1;) {
        if (mark[x - m.x0] == 0) {
          ++x;
          continue;
        }
        std::int32_t end = x + 1;
        while (end < r.x1 && mark[end - m.x0] != 0) ++end;
        std::uint8_t* p = row + std::size_t(x & 255) * 4;
        table.apply(p, p, std::size_t(end - x));
        x = end;
      }
    }
  });
}

}  // namespace

std::vector<std::uint8_t> PairTable::pairs() {
  std::vector<std::uint8_t> px(std::size_t(65536) * 4);
  for (std::size_t a = 0; a < 256; ++a)
    for (std::size_t v = 0; v < 256; ++v) {
      std::uint8_t* p = px.data() + (a * 256 + v) * 4;
      p[0] = p[1] = p[2] = std::uint8_t(v);
      p[3] = std::uint8_t(a);
    }
  return px;
}

PairTable::PairTable(std::vector<std::uint8_t> results) : results_(std::move(results)) {
  if (results_.size() != std::size_t(65536) * 4)
    corvanthel_base::panic("pair table of the wrong size");
}

void PairTable::apply(const std::uint8_t* src, std::uint8_t* dst, std::size_t n) const {
  const std::uint8_t* t = results_.data();
  for (std::size_t i = 0; i < n; ++i, src += 4, dst += 4) {
    const std::size_t a = std::size_t(src[3]) * 256;
    // Every byte of the pixel is read before any is written: `dst` may be `src`.
    const std::uint8_t o0 = t[(a + src[0]) * 4], o1 = t[(a + src[1]) * 4 + 1],
                       o2 = t[(a + src[2]) * 4 + 2], o3 = t[a * 4 + 3];
    dst[0] = o0;
    dst[1] = o1;
    dst[2] = o2;
    dst[3] = o3;
  }
}

std::vector<Rect> area_tiles(const Rect& area) {
  std::vector<Rect> out;
  if (area.is_empty()) return out;
  constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
  for (std::int64_t ty = area.y0 >> 8; ty <= (std::int64_t(area.y1) - 1) >> 8; ++ty) {
    for (std::int64_t tx = area.x0 >> 8; tx <= (std::int64_t(area.x1) - 1) >> 8; ++tx) {
      const Rect tile{std::int32_t(tx * kTile), std::int32_t(ty * kTile),
                      std::int32_t(std::min(tx * kTile + kTile, kMax)),
                      std::int32_t(std::min(ty * kTile + kTile, kMax))};
      const Rect part = tile.intersect(area);
      if (!part.is_empty()) out.push_back(part);
    }
  }
  return out;
}

void composite_area(Surface& target, const Rect& area, const Source& source,
                    const Coverage& coverage, BlendMode mode, bool preserve_alpha) {
  const std::vector<Rect> tiles = area_tiles(area);
  composite_tiles(
      target, tiles, source, [&](const Rect&) { return std::cref(coverage); }, mode,
      preserve_alpha);
}

bool bucket_fill(Surface& target, const Rect& area, std::int32_t x, std::int32_t y, bool contiguous,
                 bool anti_alias, const Rgba& color, const std::optional<Surface>& selection,
                 float tolerance, float opacity, bool preserve_alpha) {
  if (x < area.x0 || x >= area.x1 || y < area.y0 || y >= area.y1) return false;
  const auto region = selection::wand_region(target, area, x, y, contiguous, anti_alias, tolerance);
  if (!region) return true;
  const Rect& m = region->rect;
  const std::size_t mw = std::size_t(m.width());
  const auto& f = target.format();
  if (!selection && !anti_alias && f.mode == corvanthel_color::ColorMode::Rgb && f.alpha &&
      f.sample == corvanthel_color::SampleType::U8 && f.bytes_per_pixel() == 4 &&
      m.area() >= kTableFillPixels) {
    fill_by_table(target, *region, color, opacity, preserve_alpha);
    return true;
  }
  const std::vector<Rect> tiles = area_tiles(m);
  composite_tiles(
      target, tiles, [&](std::int32_t, std::int32_t) { return color; },
      [&](const Rect& r) {
        return [&region, m, mw, opacity, sel = SelectionTile(selection, r)](
                   std::int32_t px, std::int32_t py) mutable {
          const std::uint8_t v = region->data[std::size_t(py - m.y0) * mw + std::size_t(px - m.x0)];
          if (v == 0) return 0.0f;
          const float c = float(v) / 255.0f * opacity;
          return c > 0.0f ? c * sel.at(px, py) : 0.0f;
        };
      },
      BlendMode::Normal, preserve_alpha);
  return true;
}

float gradient_t(GradientShape shape, std::array<float, 2> start, std::array<float, 2> end,
                 bool reverse, std::int32_t x, std::int32_t y) {
  const float px = float(x) + 0.5f - start[0], py = float(y) + 0.5f - start[1];
  const float dx = end[0] - start[0], dy = end[1] - start[1];
  const float len = std::max(std::sqrt(dx * dx + dy * dy), 0.000001f);
  const float ux = dx / len, uy = dy / len;
  const float a = px * ux + py * uy;
  const float b = py * ux - px * uy;
  float t = 0.0f;
  switch (shape) {
    case GradientShape::Linear: t = a / len; break;
    case GradientShape::Radial: t = std::sqrt(px * px + py * py) / len; break;
    case GradientShape::Angle:
      t = std::atan2(b, a) / 6.2831855f;
      if (t < 0.0f) t += 1.0f;
      break;
    case GradientShape::Reflected: t = std::abs(a) / len; break;
    default: t = (std::abs(a) + std::abs(b)) / len; break;
  }
  t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
  return reverse ? 1.0f - t : t;
}

Rgba gradient_color(std::span<const GradientStop> stops, float t) {
  if (stops.empty()) return {0.0f, 0.0f, 0.0f, 0.0f};
  if (stops.size() == 1 || t <= stops.front().position) return stops.front().color;
  for (std::size_t k = 1; k < stops.size(); ++k) {
    const GradientStop& lo = stops[k - 1];
    const GradientStop& hi = stops[k];
    if (!(t <= hi.position)) continue;
    const float f =
        hi.position > lo.position ? (t - lo.position) / (hi.position - lo.position) : 0.0f;
    Rgba out;
    for (std::size_t c = 0; c < 4; ++c) out[c] = lo.color[c] + f * (hi.color[c] - lo.color[c]);
    return out;
  }
  return stops.back().color;
}

namespace detail {

GradientGeometry gradient_geometry(GradientShape shape, std::array<float, 2> start,
                                   std::array<float, 2> end, bool reverse) {
  GradientGeometry g;
  g.shape = shape > GradientShape::Diamond ? RowShape::Diamond : RowShape(std::uint8_t(shape));
  g.sx = start[0];
  g.sy = start[1];
  const float dx = end[0] - start[0], dy = end[1] - start[1];
  g.len = std::max(std::sqrt(dx * dx + dy * dy), 0.000001f);
  g.ux = dx / g.len;
  g.uy = dy / g.len;
  g.reverse = reverse;
  return g;
}

namespace {

// The parameters of pixels (x0 + i, y) into `t`, as `gradient_t` gives them.
template <RowShape S>
void gradient_row_t(const GradientGeometry& g, std::int32_t x0, std::int32_t y, std::size_t n,
                    float* t) {
  const float py = float(y) + 0.5f - g.sy;
  for (std::size_t i = 0; i < n; ++i) {
    const float px = float(x0 + std::int32_t(i)) + 0.5f - g.sx;
    const float a = px * g.ux + py * g.uy;
    float v;
    if constexpr (S == RowShape::Linear) {
      v = a / g.len;
    } else if constexpr (S == RowShape::Radial) {
      v = std::sqrt(px * px + py * py) / g.len;
    } else if constexpr (S == RowShape::Angle) {
      v = std::atan2(py * g.ux - px * g.uy, a) / 6.2831855f;
      if (v < 0.0f) v += 1.0f;
    } else if constexpr (S == RowShape::Reflected) {
      v = std::abs(a) / g.len;
    } else {
      v = (std::abs(a) + std::abs(py * g.ux - px * g.uy)) / g.len;
    }
    v = v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
    t[i] = g.reverse ? 1.0f - v : v;
  }
}

}  // namespace

// The portable versions of the AVX2 row loops.
void source_row(const GradientGeometry& geo, std::span<const GradientStop> stops, bool dither,
                std::int32_t x0, std::int32_t y, std::size_t n, SourceRow& out) {
  float t[256];
  switch (geo.shape) {
    case RowShape::Linear: gradient_row_t<RowShape::Linear>(geo, x0, y, n, t); break;
    case RowShape::Radial: gradient_row_t<RowShape::Radial>(geo, x0, y, n, t); break;
    case RowShape::Angle: gradient_row_t<RowShape::Angle>(geo, x0, y, n, t); break;
    case RowShape::Reflected: gradient_row_t<RowShape::Reflected>(geo, x0, y, n, t); break;
    default: gradient_row_t<RowShape::Diamond>(geo, x0, y, n, t); break;
  }
  for (std::size_t i = 0; i < n; ++i) {
    Rgba c = gradient_color(stops, t[i]);
    if (dither) {
      const float noise = corvanthel_color::blend::dither_noise(x0 + std::int32_t(i), y);
      for (std::size_t k = 0; k < 3; ++k) c[k] = std::clamp(c[k] + noise, 0.0f, 1.0f);
    }
    out.r[i] = c[0];
    out.g[i] = c[1];
    out.b[i] = c[2];
    out.a[i] = c[3];
  }
}

void encode_opaque_row(const SourceRow& row, std::size_t n, std::uint8_t* out) {
  for (std::size_t i = 0; i < n; ++i) {
    out[i * 4] = corvanthel_color::encode_u8(row.r[i]);
    out[i * 4 + 1] = corvanthel_color::encode_u8(row.g[i]);
    out[i * 4 + 2] = corvanthel_color::encode_u8(row.b[i]);
    out[i * 4 + 3] = 255;
  }
}

}  // namespace detail

namespace {

// The gradient in Normal mode over 8-bit RGBA, straight on the stored bytes: the compositor's
// arithmetic for every pixel, without its per-pixel conversions, the source worked out a row at
// a time. A pixel the source covers whole takes the source itself, which is what the
// compositing formula gives for a source alpha of 1; a tile covered whole by an opaque gradient
// is written without reading what it held.
void gradient_rgba8(Surface& target, std::span<const Rect> tiles,
                    const detail::GradientGeometry& geo, std::span<const GradientStop> stops,
                    bool dither, float opacity, const std::optional<Surface>& selection,
                    bool preserve_alpha) {
  const bool opaque_stops = std::all_of(stops.begin(), stops.end(),
                                        [](const GradientStop& s) { return s.color[3] == 1.0f; });
  // Without a selection every pixel has the same coverage.
  const float uniform = opacity > 0.0f ? opacity : 0.0f;
  if (!selection && !(uniform > 0.0f)) return;
  const bool blind =
      !selection && uniform == 1.0f && opaque_stops && !stops.empty() && !preserve_alpha;
  const bool simd = detail::gradient_has_avx2() && geo.shape != detail::RowShape::Angle &&
                    stops.size() <= detail::kRowStopsAvx2;
  std::vector<detail::RowStop> plain;
  for (const GradientStop& s : stops)
    plain.push_back({s.position, {s.color[0], s.color[1], s.color[2], s.color[3]}});
  std::vector<std::optional<std::vector<std::uint8_t>>> results(tiles.size());
  // Whole tiles that the blind road paints from scratch, without reading or filling them first;
  // their memory is had at once, so that the blocks of dead tiles are reused instead of
  // faulting in new pages on the workers.
  const auto whole = [](const Rect& r) {
    return r.width() == kTile && r.height() == kTile && (r.x0 & 255) == 0 && (r.y0 & 255) == 0;
  };
  std::vector<std::size_t> fresh_index(tiles.size(), tiles.size());
  std::size_t wholes = 0;
  if (blind)
    for (std::size_t n = 0; n < tiles.size(); ++n)
      if (whole(tiles[n])) fresh_index[n] = wholes++;
  std::vector<std::shared_ptr<corvanthel_raster::Tile>> fresh =
      corvanthel_raster::fresh_tiles(wholes, corvanthel_raster::kTilePixels * 4);
  corvanthel_base::pool_for(std::size_t(0), tiles.size(), [&](std::size_t n) {
    const Rect& r = tiles[n];
    const std::size_t w = std::size_t(r.width());
    const auto source = [&](std::int32_t y, detail::SourceRow& row) {
      if (simd) {
        detail::source_row_avx2(geo, plain.data(), plain.size(), dither, r.x0, y, w, row);
      } else {
        detail::source_row(geo, stops, dither, r.x0, y, w, row);
      }
    };
    detail::SourceRow row;
    std::vector<std::uint8_t> bytes;
    if (blind) {
      const std::size_t f = fresh_index[n];
      std::uint8_t* to = nullptr;
      if (f < wholes) {
        to = fresh[f]->data.data();
      } else {
        bytes.resize(w * std::size_t(r.height()) * 4);
        to = bytes.data();
      }
      for (std::int32_t y = r.y0; y < r.y1; ++y) {
        source(y, row);
        std::uint8_t* out = to + std::size_t(y - r.y0) * w * 4;
        if (simd) {
          detail::encode_opaque_row_avx2(row, w, out);
        } else {
          detail::encode_opaque_row(row, w, out);
        }
      }
      if (f >= wholes) results[n] = std::move(bytes);
      return;
    }
    SelectionTile sel(selection, r);
    bool read = false;
    for (std::int32_t y = r.y0; y < r.y1; ++y) {
      bool row_done = false;
      for (std::int32_t x = r.x0; x < r.x1; ++x) {
        const float c = selection ? (opacity > 0.0f ? opacity * sel.at(x, y) : 0.0f) : uniform;
        if (!(c > 0.0f)) continue;
        if (!read) {
          bytes = target.to_interleaved(r);
          read = true;
        }
        if (!row_done) {
          source(y, row);
          row_done = true;
        }
        const std::size_t i = std::size_t(x - r.x0);
        std::uint8_t* px = bytes.data() + (std::size_t(y - r.y0) * w + i) * 4;
        const Rgba s{row.r[i], row.g[i], row.b[i], row.a[i]};
        const float as = s[3] * c;
        if (!(as > 0.0f)) continue;
        if (as == 1.0f && !preserve_alpha) {
          for (std::size_t k = 0; k < 3; ++k) px[k] = corvanthel_color::encode_u8(s[k]);
          px[3] = 255;
          continue;
        }
        Rgba b;
        for (std::size_t k = 0; k < 4; ++k) b[k] = corvanthel_color::decode_u8(px[k]);
        const Rgba o = paint_over(b, s, s, as, preserve_alpha);
        for (std::size_t k = 0; k < 4; ++k) px[k] = corvanthel_color::encode_u8(o[k]);
      }
    }
    if (read) results[n] = std::move(bytes);
  });
  for (std::size_t n = 0; n < tiles.size(); ++n) {
    if (fresh_index[n] < wholes)
      target.set_tile(TileCoord{tiles[n].x0 >> 8, tiles[n].y0 >> 8},
                      std::move(fresh[fresh_index[n]]));
    if (results[n]) target.write_interleaved(tiles[n], *results[n]);
  }
}

// The gradient's source colour at pixel (x, y), dithered when asked.
Rgba gradient_source(std::span<const GradientStop> stops, float t, bool dither, std::int32_t x,
                     std::int32_t y) {
  Rgba c = gradient_color(stops, t);
  if (dither) {
    const float noise = corvanthel_color::blend::dither_noise(x, y);
    for (std::size_t k = 0; k < 3; ++k) c[k] = std::clamp(c[k] + noise, 0.0f, 1.0f);
  }
  return c;
}

}  // namespace

void paint_gradient(Surface& target, const Rect& area, GradientShape shape,
                    std::span<const GradientStop> stops, bool reverse, BlendMode mode, bool dither,
                    std::array<float, 2> start, std::array<float, 2> end, float opacity,
                    const std::optional<Surface>& selection, bool preserve_alpha) {
  const std::vector<Rect> tiles = area_tiles(area);
  const PixelFormat& format = target.format();
  if (mode == BlendMode::Normal && format.mode == corvanthel_color::ColorMode::Rgb &&
      format.sample == corvanthel_color::SampleType::U8 && format.alpha) {
    gradient_rgba8(target, tiles, detail::gradient_geometry(shape, start, end, reverse), stops,
                   dither, opacity, selection, preserve_alpha);
    return;
  }
  composite_tiles(
      target, tiles,
      [&](std::int32_t x, std::int32_t y) {
        return gradient_source(stops, gradient_t(shape, start, end, reverse, x, y), dither, x, y);
      },
      [&](const Rect& r) {
        return
            [opacity, sel = SelectionTile(selection, r)](std::int32_t x, std::int32_t y) mutable {
              return opacity > 0.0f ? opacity * sel.at(x, y) : 0.0f;
            };
      },
      mode, preserve_alpha);
}

}  // namespace corvanthel_algo::paint
