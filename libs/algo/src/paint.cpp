/*
 * Composites a flat colour or a gradient onto a surface, tile by tile. The fill and the gradient
 * each supply a colour per pixel and a coverage per pixel, the latter combining opacity, selection
 * and, for the fill, the matched region. The shared compositor blends each tile into a private
 * buffer in parallel and writes to the surface only once all tiles are done, so every tile reads
 * the surface as it was before the call.
 */
#include "corvanthel_algo/paint.hpp"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "corvanthel_algo/selection.hpp"

namespace corvanthel_algo::paint {

namespace {

using corvanthel_raster::PixelFormat;

// Must stay equal to 1 << 8, since `area_tiles` finds tile numbers by shifting by 8.
constexpr std::int64_t kTile = 256;

// The selection's coverage over one tile rectangle, read the first time a pixel asks: its first
// sample, 1 everywhere without a selection.
class SelectionTile {
 public:
  // Keeps a pointer into the caller's optional, which must outlive this object.
  SelectionTile(const std::optional<Surface>& selection, const Rect& rect)
      : selection_(selection ? &*selection : nullptr), rect_(rect) {}
  // The pixel must lie inside `rect_`, as the index is not checked. The first call changes the
  // object, so each tile needs its own instance.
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
template <class Source, class MakeCoverage>
void composite_tiles(Surface& target, std::span<const Rect> tiles, const Source& source,
                     const MakeCoverage& make_coverage, BlendMode mode, bool preserve_alpha) {
  const PixelFormat& format = target.format();
  const std::size_t spp = format.samples_per_pixel();
  // One slot per tile, filled only by that tile's task, so no lock is needed. An empty slot means
  // that no pixel had coverage and the tile is not written.
  std::vector<std::optional<std::vector<float>>> results(tiles.size());
  const Surface& backdrop = target;
  tbb::parallel_for(std::size_t(0), tiles.size(), [&](std::size_t t) {
    const Rect& r = tiles[t];
    auto coverage = make_coverage(r);
    std::vector<float> buffer;
    bool read = false;
    std::array<float, 8> out{};
    const std::size_t w = std::size_t(r.width());
    for (std::int32_t y = r.y0; y < r.y1; ++y) {
      for (std::int32_t x = r.x0; x < r.x1; ++x) {
        const float c = coverage(x, y);
        // Written as a negated test so that NaN coverage is skipped too.
        if (!(c > 0.0f)) continue;
        if (!read) {
          backdrop.read_region_into(r, buffer);
          read = true;
        }
        float* px = buffer.data() + (std::size_t(y - r.y0) * w + std::size_t(x - r.x0)) * spp;
        const Rgba b = corvanthel_raster::to_rgba(format, std::span<const float>(px, spp));
        const Rgba s = source(x, y);
        const float as = s[3] * c;
        if (!(as > 0.0f)) continue;
        const auto blended =
            corvanthel_color::blend::blend_rgb(mode, {b[0], b[1], b[2]}, {s[0], s[1], s[2]});
        const float ab = b[3];
        // Source-over alpha. With as = ab = 0.5, ao is 0.75 and backdrop, source and blended
        // colour each weigh 0.25; dividing by ao makes each a third and leaves the colour
        // unpremultiplied.
        const float ao = as + (1.0f - as) * ab;
        Rgba o{0.0f, 0.0f, 0.0f, 0.0f};
        if (ao > 0.0f) {
          for (std::size_t k = 0; k < 3; ++k)
            o[k] = ((1.0f - as) * ab * b[k] + as * (1.0f - ab) * s[k] + as * ab * blended[k]) / ao;
          o[3] = ao;
        }
        // Only alpha is put back; the colour keeps the mix worked out with `ao`.
        if (preserve_alpha) o[3] = ab;
        const std::size_t n = corvanthel_raster::from_rgba_into(format, o, out);
        std::copy_n(out.begin(), std::min(n, spp), px);
      }
    }
    if (read) results[t] = std::move(buffer);
  });
  for (std::size_t t = 0; t < tiles.size(); ++t)
    if (results[t]) target.write_region(tiles[t], *results[t]);
}

}  // namespace

// Cuts the area along a fixed 256-pixel grid into disjoint parts. An x range of 200 to 600 gives
// 200–256, 256–512 and 512–600.
std::vector<Rect> area_tiles(const Rect& area) {
  std::vector<Rect> out;
  if (area.is_empty()) return out;
  // The last tile's far edge would be 2^31, one more than an int32 holds, hence the 64-bit
  // arithmetic and this cap.
  constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
  // The shift rounds down for negative coordinates too: -10 falls in tile -1, which spans -256 to
  // 0. As y1 is exclusive, y1 - 1 keeps an area ending at 256 out of the next tile.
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

// All tiles share the one `coverage` and `source`, by reference, so both must allow calls from
// several threads at once.
void composite_area(Surface& target, const Rect& area, const Source& source,
                    const Coverage& coverage, BlendMode mode, bool preserve_alpha) {
  const std::vector<Rect> tiles = area_tiles(area);
  composite_tiles(
      target, tiles, source, [&](const Rect&) { return std::cref(coverage); }, mode,
      preserve_alpha);
}

// Returns false only when the seed pixel lies outside `area`; a fill that finds no region still
// returns true.
bool bucket_fill(Surface& target, const Rect& area, std::int32_t x, std::int32_t y, bool contiguous,
                 bool anti_alias, const Rgba& color, const std::optional<Surface>& selection,
                 float tolerance, float opacity, bool preserve_alpha) {
  if (x < area.x0 || x >= area.x1 || y < area.y0 || y >= area.y1) return false;
  const auto pixels = selection::rgba8_image(target, area);
  const auto region = selection::wand_region(pixels, area, x, y, contiguous, anti_alias, tolerance);
  if (!region) return true;
  const Rect& m = region->rect;
  const std::size_t mw = std::size_t(m.width());
  // Tiles cover only the region's rectangle, not the whole area.
  const std::vector<Rect> tiles = area_tiles(m);
  composite_tiles(
      target, tiles, [&](std::int32_t, std::int32_t) { return color; },
      [&](const Rect& r) {
        // `mutable` lets the tile's own selection cache fill on first use; the region is shared
        // and only read.
        return [&region, m, mw, opacity, sel = SelectionTile(selection, r)](
                   std::int32_t px, std::int32_t py) mutable {
          const std::uint8_t v = region->data[std::size_t(py - m.y0) * mw + std::size_t(px - m.x0)];
          if (v == 0) return 0.0f;
          // A region byte of 128 at opacity 0.5 gives about 0.25. The selection is consulted only
          // if this is above zero.
          const float c = float(v) / 255.0f * opacity;
          return c > 0.0f ? c * sel.at(px, py) : 0.0f;
        };
      },
      BlendMode::Normal, preserve_alpha);
  return true;
}

// Maps a pixel's centre to a position from 0 to 1. `a` is its distance along the start-to-end axis
// and `b` its distance across it. For a linear gradient from (0, 0) to (10, 0), pixel x = 2 has a
// = 2.5 and t = 0.25.
float gradient_t(GradientShape shape, std::array<float, 2> start, std::array<float, 2> end,
                 bool reverse, std::int32_t x, std::int32_t y) {
  const float px = float(x) + 0.5f - start[0], py = float(y) + 0.5f - start[1];
  const float dx = end[0] - start[0], dy = end[1] - start[1];
  // The floor avoids dividing by zero when start and end coincide.
  const float len = std::max(std::sqrt(dx * dx + dy * dy), 0.000001f);
  const float ux = dx / len, uy = dy / len;
  const float a = px * ux + py * uy;
  const float b = py * ux - px * uy;
  float t = 0.0f;
  switch (shape) {
    case GradientShape::Linear: t = a / len; break;
    case GradientShape::Radial: t = std::sqrt(px * px + py * py) / len; break;
    case GradientShape::Angle:
      // atan2 gives -0.5 to 0.5 of a turn; adding 1 to negatives makes it one sweep, so -0.25
      // becomes 0.75.
      t = std::atan2(b, a) / 6.2831855f;
      if (t < 0.0f) t += 1.0f;
      break;
    case GradientShape::Reflected: t = std::abs(a) / len; break;
    default: t = (std::abs(a) + std::abs(b)) / len; break;
  }
  t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
  return reverse ? 1.0f - t : t;
}

// Expects stops in ascending position. Values before the first stop take its colour and those past
// the last take the last's; a NaN fails each comparison and also ends at the last.
Rgba gradient_color(std::span<const GradientStop> stops, float t) {
  if (stops.empty()) return {0.0f, 0.0f, 0.0f, 0.0f};
  if (stops.size() == 1 || t <= stops.front().position) return stops.front().color;
  for (std::size_t k = 1; k < stops.size(); ++k) {
    const GradientStop& lo = stops[k - 1];
    const GradientStop& hi = stops[k];
    // Picks the first segment whose end reaches t. With two stops at 0.5, t = 0.5 takes the first
    // one's colour and anything just above starts from the second's, giving a hard edge.
    if (!(t <= hi.position)) continue;
    const float f =
        hi.position > lo.position ? (t - lo.position) / (hi.position - lo.position) : 0.0f;
    Rgba out;
    for (std::size_t c = 0; c < 4; ++c) out[c] = lo.color[c] + f * (hi.color[c] - lo.color[c]);
    return out;
  }
  return stops.back().color;
}

void paint_gradient(Surface& target, const Rect& area, GradientShape shape,
                    std::span<const GradientStop> stops, bool reverse, BlendMode mode, bool dither,
                    std::array<float, 2> start, std::array<float, 2> end, float opacity,
                    const std::optional<Surface>& selection, bool preserve_alpha) {
  const std::vector<Rect> tiles = area_tiles(area);
  composite_tiles(
      target, tiles,
      [&](std::int32_t x, std::int32_t y) {
        Rgba c = gradient_color(stops, gradient_t(shape, start, end, reverse, x, y));
        // One noise value shifts all three colour channels alike; alpha is left alone.
        if (dither) {
          const float noise = corvanthel_color::blend::dither_noise(x, y);
          for (std::size_t k = 0; k < 3; ++k) c[k] = std::clamp(c[k] + noise, 0.0f, 1.0f);
        }
        return c;
      },
      [&](const Rect& r) {
        return
            [opacity, sel = SelectionTile(selection, r)](std::int32_t x, std::int32_t y) mutable {
              // Testing opacity first means a fully transparent gradient reads neither the
              // selection nor the surface's pixels.
              return opacity > 0.0f ? opacity * sel.at(x, y) : 0.0f;
            };
      },
      mode, preserve_alpha);
}

}  // namespace corvanthel_algo::paint
