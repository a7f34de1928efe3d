/*
 * Renders one tile of an image through four stylising effects, each returning the tile's samples
 * as interleaved floats. Crystallize and pointillize share a jittered grid: a cell's seed point
 * comes from hashing its column, row and seed, and the grid starts at the corner of the context's
 * bounds, so tiles rendered separately place the same cells alike. Crystallize averages the pixels
 * nearest to each seed point, while pointillize paints a dot around it. Facet and fragment use no
 * grid and read a fixed neighbourhood of each pixel. Nothing is kept between calls.
 */
#include "corvanthel_algo/pixelate.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "corvanthel_algo/fxutil.hpp"
#include "corvanthel_base/saturating.hpp"
#include "corvanthel_raster/pixel.hpp"

namespace corvanthel_algo::pixelate {

namespace {

// The seed point of the cell of key h at column i and row j, always inside the middle 80 % of
// the cell.
std::array<float, 2> seed_point(float ox, float oy, float g, std::uint32_t h, std::int64_t i,
                                std::int64_t j) {
  // Two different constants are mixed into the one key so that the two axes get separate jitter.
  // With ox = 0, g = 10, i = 3 and jx = 0.5 the x coordinate is (3 + 0.1 + 0.4) × 10 = 35, inside
  // the cell's span of 30 to 40.
  const float jx = fxutil::unit_hash(h ^ 0xba25b255u);
  const float jy = fxutil::unit_hash(h ^ 0x85406574u);
  return {ox + (float(i) + 0.1f + 0.8f * jx) * g, oy + (float(j) + 0.1f + 0.8f * jy) * g};
}

// The cell size of Crystallize and Pointillize: at least 2, and 2 for a size that is not a number.
float cell_edge(float cell_size) {
  return std::isnan(cell_size) ? 2.0f : std::max(cell_size, 2.0f);
}

// The cell of a coordinate along one axis from the grid's origin.
std::int64_t cell_of(float v, float origin, float g) {
  // Floor, not truncation, keeps cells evenly wide left of and above the origin: with origin 0 and
  // g = 10, v = -1 falls in cell -1, where truncation would put it in cell 0. The saturating cast
  // bounds quotients too large for the integer type.
  return corvanthel_base::saturating_cast<std::int64_t>(std::floor((v - origin) / g));
}

}  // namespace

// Finds the cell whose seed point lies closest to the centre of pixel (px, py), among the pixel's
// own cell and its eight neighbours. The result is therefore at most one cell away from the
// pixel's own on each axis, which crystallize relies on to size its accumulators.
std::pair<std::int64_t, std::int64_t> nearest_cell(float ox, float oy, float g, std::uint32_t seed,
                                                   std::int64_t px, std::int64_t py) {
  const float cxf = float(px) + 0.5f;
  const float cyf = float(py) + 0.5f;
  const std::int64_t cx = cell_of(cxf, ox, g), cy = cell_of(cyf, oy, g);
  std::pair<std::int64_t, std::int64_t> best{cx, cy};
  float best_d = std::numeric_limits<float>::max();
  for (std::int64_t j = cy - 1; j <= cy + 1; ++j)
    for (std::int64_t i = cx - 1; i <= cx + 1; ++i) {
      const auto [sx, sy] = seed_point(ox, oy, g, fxutil::cell_key(i, j, seed), i, j);
      const float d = (sx - cxf) * (sx - cxf) + (sy - cyf) * (sy - cyf);
      // Strictly less, so on equal distances the first cell in row order wins; every tile scans in
      // this order and so settles a tie the same way.
      if (d < best_d) {
        best_d = d;
        best = {i, j};
      }
    }
  return best;
}

std::vector<float> crystallize(const Image& image, const corvanthel_geom::Rect& tile,
                               const TileContext& ctx, float cell_size, std::uint32_t seed,
                               const TileStop& stop) {
  std::vector<float> out = image.crop(tile);
  const std::size_t c = image.channels;
  const corvanthel_geom::Rect& b = ctx.bounds;
  if (c == 0 || c > 8 || tile.is_empty() || b.is_empty()) return out;
  const bool weighted = ctx.alpha;
  const float e = cell_edge(cell_size);
  const auto ox = float(b.x0), oy = float(b.y0);
  // Pixels of the tile lie in cells h to m, so their nearest cells lie in h - 1 to m + 1, and the
  // pixels belonging to those lie in h - 2 to m + 2. Scanning this wider range gives a cell cut by
  // a tile edge the same mean in both tiles, as far as the image's samples reach.
  const std::int64_t h = cell_of(float(tile.x0), ox, e), m = cell_of(float(tile.x1), ox, e);
  const std::int64_t l = cell_of(float(tile.y0), oy, e), o = cell_of(float(tile.y1), oy, e);
  // The accumulators: cells h − 2 .. m + 2 by l − 2 .. o + 2, each its channel sums and count.
  const std::int64_t c0 = h - 2, r0 = l - 2;
  // The count includes both ends: h = 3 and m = 5 give cells 1 to 7, which is 5 - 3 + 5 = 7.
  const auto cols = std::size_t(m - h + 5), rows = std::size_t(o - l + 5);
  const std::size_t stride = c + 1;
  std::vector<double> acc(cols * rows * stride, 0.0);
  const auto slot = [&](std::pair<std::int64_t, std::int64_t> cell) -> double* {
    const std::int64_t i = cell.first - c0, j = cell.second - r0;
    if (i < 0 || j < 0 || i >= std::int64_t(cols) || j >= std::int64_t(rows)) return nullptr;
    return acc.data() + (std::size_t(j) * cols + std::size_t(i)) * stride;
  };
  // The first pixel of cell `cells` (or, with `up`, the end of the cell before it) from origin.
  const auto edge_of = [&](std::int64_t cells, std::int32_t origin, bool up) {
    // Cell edges can fall between pixels, so the range is rounded outwards: with e = 2.5, three
    // cells end at 7.5, which gives 7 as a start and 8 as an end, and pixel 7 is scanned either
    // way.
    const double at = double(cells) * double(e);
    return corvanthel_base::saturating_cast<std::int64_t>(double(origin) +
                                                          (up ? std::ceil(at) : std::floor(at)));
  };
  const corvanthel_geom::Rect& ir = image.rect;
  const std::int64_t sx0 =
      std::max({edge_of(h - 2, b.x0, false), std::int64_t(ir.x0), std::int64_t(b.x0)});
  const std::int64_t sx1 =
      std::min({edge_of(m + 3, b.x0, true), std::int64_t(ir.x1), std::int64_t(b.x1)});
  const std::int64_t sy0 =
      std::max({edge_of(l - 2, b.y0, false), std::int64_t(ir.y0), std::int64_t(b.y0)});
  const std::int64_t sy1 =
      std::min({edge_of(o + 3, b.y0, true), std::int64_t(ir.y1), std::int64_t(b.y1)});
  const auto tw = std::size_t(tile.width());
  // The cell of each tile pixel met by the scan, so that it is not searched for again.
  std::vector<std::pair<std::int64_t, std::int64_t>> cell_of_pixel(std::size_t(tile.area()));
  std::vector<bool> met(std::size_t(tile.area()), false);
  for (std::int64_t y = sy0; y < sy1; ++y) {
    // Stopping here returns the plain crop, since nothing has been written to it yet; stopping in
    // the second loop returns a tile with only its upper rows done.
    if ((y - sy0) % 8 == 0 && stop()) return out;
    for (std::int64_t x = sx0; x < sx1; ++x) {
      const auto cell = nearest_cell(ox, oy, e, seed, x, y);
      if (x >= tile.x0 && x < tile.x1 && y >= tile.y0 && y < tile.y1) {
        const std::size_t at = std::size_t(y - tile.y0) * tw + std::size_t(x - tile.x0);
        cell_of_pixel[at] = cell;
        met[at] = true;
      }
      double* s = slot(cell);
      // Scanned pixels at the rim may belong to a cell beyond the accumulators. No pixel of the
      // tile has such a cell, so they can be dropped.
      if (s == nullptr) continue;
      const float* p = image.samples.data() + image.index(x, y);
      s[c] += 1.0;
      const float a = weighted ? p[c - 1] : 1.0f;
      // Colours are summed multiplied by alpha, while alpha itself, the last channel, is summed as
      // it is.
      for (std::size_t k = 0; k < c; ++k)
        s[k] += weighted && k + 1 < c ? double(a) * double(p[k]) : double(p[k]);
    }
  }
  for (std::int64_t y = tile.y0; y < tile.y1; ++y) {
    if ((y - tile.y0) % 8 == 0 && stop()) return out;
    for (std::int64_t x = tile.x0; x < tile.x1; ++x) {
      if (!b.contains(std::int32_t(x), std::int32_t(y))) continue;
      const std::size_t at = std::size_t(y - tile.y0) * tw + std::size_t(x - tile.x0);
      // A tile pixel outside the image's own rectangle was not scanned, so its cell is searched
      // for now; it can still take the mean of samples found elsewhere in that cell.
      const double* s = slot(met[at] ? cell_of_pixel[at] : nearest_cell(ox, oy, e, seed, x, y));
      // A cell that gathered no samples leaves the cropped value in place.
      if (s == nullptr || !(s[c] > 0.0)) continue;
      float* px = out.data() + at * c;
      for (std::size_t k = 0; k < c; ++k) px[k] = float(s[k] / s[c]);
      if (!weighted) continue;
      const float a = px[c - 1];
      // Dividing by the mean alpha undoes the weighting, so transparent pixels don't tint the
      // cell. Colour 0.8 at alpha 1 and colour 0.2 at alpha 0 give means of 0.4 and 0.5, hence 0.8
      // again. Near zero alpha the colours become 0 instead of being divided.
      for (std::size_t k = 0; k + 1 < c; ++k) px[k] = a > 1e-7f ? px[k] / a : 0.0f;
    }
  }
  return out;
}

// Starts each pixel from the background, picks the one dot that covers it most deeply, and blends
// that dot's colour over it. The colour is read at the dot's centre, which may lie outside the
// tile.
std::vector<float> pointillize(const Image& image, const corvanthel_geom::Rect& tile,
                               const TileContext& ctx, float cell_size, std::uint32_t seed,
                               const std::array<float, 4>& background, const TileStop& stop) {
  const std::size_t c = image.channels;
  const corvanthel_geom::Rect& b = ctx.bounds;
  // The per-pixel arrays below hold eight samples, so more channels than that must not get past
  // this line.
  if (c == 0 || c > 8 || tile.is_empty()) return image.crop(tile);
  const std::size_t colours = ctx.alpha ? c - 1 : c;
  std::array<float, 8> bg{};
  // With more than five channels the conversion is skipped and the background stays all zero.
  if (c <= 5)
    corvanthel_raster::from_rgba_into({ctx.mode, corvanthel_color::SampleType::F32, ctx.alpha},
                                      background, bg);
  const float e = cell_edge(cell_size);
  const auto ox = float(b.x0), oy = float(b.y0);
  const float sign = ctx.mode == corvanthel_color::ColorMode::Cmyk ? -1.0f : 1.0f;
  std::vector<float> out;
  out.reserve(std::size_t(tile.area()) * c);
  for (std::int64_t y = tile.y0; y < tile.y1; ++y) {
    if (stop()) break;
    for (std::int64_t x = tile.x0; x < tile.x1; ++x) {
      std::array<float, 8> px = bg;
      // The base alpha is the larger of the image's and the background's, the latter capped at 1:
      // 0.3 and 0.5 give 0.5.
      if (ctx.alpha) px[c - 1] = std::max(image.at(x, y, c - 1), std::min(background[3], 1.0f));
      const float cxf = float(x) + 0.5f, cyf = float(y) + 0.5f;
      const std::int64_t hc = cell_of(cxf, ox, e), hr = cell_of(cyf, oy, e);
      bool found = false;
      float best = 0.0f;
      std::array<float, 2> dot_at{};
      std::uint32_t dot_key = 0;
      for (std::int64_t j = hr - 1; j <= hr + 1; ++j)
        for (std::int64_t i = hc - 1; i <= hc + 1; ++i) {
          const std::uint32_t k = fxutil::cell_key(i, j, seed);
          const auto p = seed_point(ox, oy, e, k, i, j);
          // The radius runs from 0.45 to 0.8 of the cell size; with e = 10 and a hash of 0.5 it is
          // 6.25.
          const float radius = e * (0.45f + 0.35f * fxutil::unit_hash(k ^ 0x505b1893u));
          const float depth = radius - std::hypot(p[0] - cxf, p[1] - cyf);
          // Depth is positive inside a dot and negative outside. Dots more than half a pixel away
          // are ignored, and where dots overlap the deepest wins, the first one met on a tie.
          if (!(depth > -0.5f) || (found && !(depth > best))) continue;
          found = true;
          best = depth;
          dot_at = p;
          dot_key = k;
        }
      if (found) {
        const auto dx = corvanthel_base::saturating_cast<std::int64_t>(std::floor(dot_at[0]));
        const auto dy = corvanthel_base::saturating_cast<std::int64_t>(std::floor(dot_at[1]));
        // One shift of at most 0.04 either way serves all colours of a dot, and CMYK samples move
        // in the opposite direction.
        const float jitter = sign * (fxutil::unit_hash(dot_key ^ 0x7cc5e50fu) - 0.5f) * 0.08f;
        // Coverage ramps over one pixel across the dot's rim: depth -0.5 gives 0, depth 0 gives
        // 0.5, and 0.5 or more gives 1.
        const float cover = std::clamp(best + 0.5f, 0.0f, 1.0f);
        for (std::size_t k = 0; k < c; ++k) {
          float dot = image.at(dx, dy, k);
          if (k < colours) dot = std::clamp(dot + jitter, 0.0f, 1.0f);
          px[k] = px[k] + (dot - px[k]) * cover;
        }
      }
      out.insert(out.end(), px.begin(), px.begin() + std::ptrdiff_t(c));
    }
  }
  // A stopped tile's samples are never written; they keep the size of the tile.
  out.resize(std::size_t(tile.area()) * c);
  return out;
}

// Smooths while keeping edges: of the four 3 × 3 windows that have the pixel at a corner, the one
// with the least varied brightness supplies the mean of every channel.
std::vector<float> facet(const Image& image, const corvanthel_geom::Rect& tile,
                         corvanthel_color::ColorMode mode, bool alpha) {
  const std::size_t c = image.channels;
  if (c == 0 || c > 8 || tile.is_empty()) return image.crop(tile);
  const auto tw = std::size_t(tile.width()), th = std::size_t(tile.height());
  // The tile grown by the two pixels its windows reach, and each of its pixels' brightness.
  const corvanthel_geom::Rect grown{tile.x0 - 2, tile.y0 - 2, tile.x1 + 2, tile.y1 + 2};
  const std::vector<float> px = image.crop(grown);
  const std::size_t gw = tw + 4;
  std::vector<float> g(gw * (th + 4));
  for (std::size_t i = 0; i < g.size(); ++i)
    g[i] = fxutil::luma(mode, alpha, std::span<const float>(px.data() + i * c, c));
  std::vector<float> out(tw * th * c);
  // Window corners relative to the pixel, in the order they are compared.
  constexpr std::array<std::array<std::size_t, 2>, 4> kCorners{{{0, 0}, {2, 0}, {0, 2}, {2, 2}}};
  for (std::size_t y = 0; y < th; ++y)
    for (std::size_t x = 0; x < tw; ++x) {
      std::array<float, 8> best{};
      float best_var = std::numeric_limits<float>::infinity();
      bool found = false;
      for (const auto& [cx, cy] : kCorners) {
        std::array<float, 8> sums{};
        float sg = 0.0f, sg2 = 0.0f;
        for (std::size_t dy = 0; dy < 3; ++dy)
          for (std::size_t dx = 0; dx < 3; ++dx) {
            // The grown crop starts two pixels before the tile, so pixel (x, y) sits at (x + 2, y
            // + 2) in it. Corner 0 thus covers offsets -2 to 0 and corner 2 covers 0 to 2.
            const std::size_t at = (y + cy + dy) * gw + (x + cx + dx);
            for (std::size_t k = 0; k < c; ++k) sums[k] += px[at * c + k];
            sg += g[at];
            sg2 += g[at] * g[at];
          }
        const float mean = sg / 9.0f;
        // Variance as the mean of squares less the squared mean: six values of 0 and three of 1
        // give 0.333 - 0.111 = 0.222. Rounding may take it just below zero, which is harmless as
        // it is only compared.
        const float var = sg2 / 9.0f - mean * mean;
        // The first window is taken whatever its variance; a later one must be strictly lower, so
        // flat areas keep the upper left window.
        if (!found || var < best_var) {
          found = true;
          best_var = var;
          best = sums;
        }
      }
      float* o = out.data() + (y * tw + x) * c;
      for (std::size_t k = 0; k < c; ++k) o[k] = best[k] / 9.0f;
    }
  return out;
}

// Averages four copies of the image shifted by four pixels left, right, up and down; the pixel's
// own sample takes no part. With alpha, colours are weighted by it and divided by the summed alpha
// afterwards.
std::vector<float> fragment(const Image& image, const corvanthel_geom::Rect& tile, bool alpha) {
  const std::size_t c = image.channels;
  if (c == 0 || c > 8 || tile.is_empty()) return image.crop(tile);
  const bool weighted = alpha && c >= 1;
  const std::size_t colours = weighted ? c - 1 : c;
  constexpr std::array<std::array<std::int64_t, 2>, 4> kShifts{{{-4, 0}, {4, 0}, {0, -4}, {0, 4}}};
  std::vector<float> out;
  out.reserve(std::size_t(tile.width()) * std::size_t(tile.height()) * c);
  for (std::int64_t y = tile.y0; y < tile.y1; ++y)
    for (std::int64_t x = tile.x0; x < tile.x1; ++x) {
      std::array<float, 8> acc{};
      for (const auto& [dx, dy] : kShifts) {
        const std::int64_t sx = x + dx, sy = y + dy;
        if (!weighted) {
          for (std::size_t k = 0; k < c; ++k) acc[k] += 0.25f * image.at(sx, sy, k);
          continue;
        }
        const float a = image.at(sx, sy, c - 1);
        for (std::size_t k = 0; k < colours; ++k) acc[k] += 0.25f * a * image.at(sx, sy, k);
        acc[c - 1] += 0.25f * a;
      }
      if (weighted) {
        const float a = acc[c - 1];
        // If only one of the four samples is opaque, with colour 0.8, the sums are 0.2 and 0.25
        // and the quotient is 0.8: the colour survives and only alpha drops.
        for (std::size_t k = 0; k < colours; ++k) acc[k] = a > 1e-7f ? acc[k] / a : 0.0f;
      }
      out.insert(out.end(), acc.begin(), acc.begin() + std::ptrdiff_t(c));
    }
  return out;
}

}  // namespace corvanthel_algo::pixelate
