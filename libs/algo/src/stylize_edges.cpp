// Desaturate and the Stylize neighbourhood kernels: Find Edges, Emboss, Mosaic and Trace
// Contour.
#include <algorithm>
#include <array>
#include <cmath>

#include "corvanthel_algo/stylize.hpp"
#include "corvanthel_algo/stylize2.hpp"
#include "corvanthel_raster/pixel.hpp"

namespace corvanthel_algo {

namespace {

using corvanthel_color::ColorMode;

// The luminance of a pixel's straight RGBA (all zeros outside the image).
float pixel_luminance(const Image& image, const corvanthel_color::PixelFormat& format,
                      std::int64_t x, std::int64_t y) {
  // A position outside goes through the same format conversion as a real pixel, because samples of
  // zero need not mean black in every colour mode.
  if (!image.covers(x, y)) {
    std::array<float, 8> zeros{};
    // The span may not reach past the 8 zeros held here; emboss, which calls this, has already
    // turned away images of more than 8 channels.
    const auto rgba = corvanthel_raster::to_rgba(
        format, std::span<const float>(zeros.data(), std::min<std::size_t>(image.channels, 8)));
    return 0.299f * rgba[0] + 0.587f * rgba[1] + 0.114f * rgba[2];
  }
  const auto rgba = corvanthel_raster::to_rgba(
      format, std::span<const float>(image.samples.data() + image.index(x, y), image.channels));
  return 0.299f * rgba[0] + 0.587f * rgba[1] + 0.114f * rgba[2];
}

// A finite value rounded half away from zero as a countable integer.
std::int64_t rounded(float v) {
  // NaN passes through std::clamp unchanged, so it has to take the 0 branch together with the
  // infinities. The clamp itself keeps the cast defined, since converting a float beyond the range
  // of int64 is undefined. For example 2.5 gives 3 and -2.5 gives -3.
  const float r = std::round(v);
  return std::isfinite(r) ? std::int64_t(std::clamp(r, -1e9f, 1e9f)) : 0;
}

}  // namespace

// Replaces the colour by its weighted luminance, and converts back into the image's own mode so
// that the sample layout stays the same.
std::vector<float> stylize::desaturate(const Image& image, const corvanthel_geom::Rect& tile,
                                       ColorMode mode, bool alpha) {
  std::vector<float> out = image.crop(tile);
  const std::size_t c = image.channels;
  const corvanthel_color::PixelFormat format{mode, corvanthel_color::SampleType::F32, alpha};
  // `px` holds 8 samples and the format needs the colours of the mode plus alpha, so a pixel that
  // does not fit is returned as cropped. A three-colour mode with alpha needs at least 4 channels.
  if (c == 0 || c > 8 || c < corvanthel_color::channels(mode) + (alpha ? 1 : 0)) return out;
  std::array<float, 8> px{};
  for (float* o = out.data(); o < out.data() + out.size(); o += c) {
    const auto rgba = corvanthel_raster::to_rgba(format, std::span<const float>(o, c));
    const float l = 0.299f * rgba[0] + 0.587f * rgba[1] + 0.114f * rgba[2];
    // Alpha is the last sample of the pixel and is handed through. The copy stops at the smaller
    // of n and c, so samples beyond the converted ones keep their cropped values.
    const std::size_t n =
        corvanthel_raster::from_rgba_into(format, {l, l, l, alpha ? o[c - 1] : 1.0f}, px);
    std::copy_n(px.begin(), std::min(n, c), o);
  }
  return out;
}

// A Sobel gradient worked out per channel, dark lines on white. Neighbours are read from `image`
// and not from the crop, so pixels on a tile's border see across it and results do not depend on
// how the area was tiled.
std::vector<float> stylize::find_edges(const Image& image, const corvanthel_geom::Rect& tile,
                                       bool alpha) {
  std::vector<float> out = image.crop(tile);
  // Alpha is left out of the loop and keeps its cropped value. With no channels l is 0 and nothing
  // is read.
  const std::size_t c = image.channels, l = alpha && c > 0 ? c - 1 : c;
  float* o = out.data();
  for (std::int64_t y = tile.y0; y < tile.y1; ++y)
    for (std::int64_t x = tile.x0; x < tile.x1; ++x, o += c)
      for (std::size_t j = 0; j < l; ++j) {
        const auto v = [&](int dx, int dy) { return image.at(x + dx, y + dy, j); };
        const float gx = (v(1, -1) + 2 * v(1, 0) + v(1, 1)) - (v(-1, -1) + 2 * v(-1, 0) + v(-1, 1));
        const float gy = (v(-1, 1) + 2 * v(0, 1) + v(1, 1)) - (v(-1, -1) + 2 * v(0, -1) + v(1, -1));
        // A flat area has gradient 0 and gives 1. A vertical step from 0 to 1 gives gx = 1 + 2 + 1
        // = 4 and gy = 0, so 1 - 0.25 * 4 = 0; steeper diagonals go below 0 and are clamped.
        o[j] = std::clamp(1.0f - 0.25f * std::sqrt(gx * gx + gy * gy), 0.0f, 1.0f);
      }
  return out;
}

std::vector<float> stylize::emboss(const Image& image, const corvanthel_geom::Rect& tile,
                                   ColorMode mode, bool alpha, float angle, float height,
                                   float amount) {
  std::vector<float> out = image.crop(tile);
  const std::size_t c = image.channels;
  const corvanthel_color::PixelFormat format{mode, corvanthel_color::SampleType::F32, alpha};
  if (c == 0 || c > 8 || c < corvanthel_color::channels(mode) + (alpha ? 1 : 0)) return out;
  // With a finite angle and a finite height of at least 1, the larger of the two offsets is at
  // least 0.707 before rounding, so the two samples compared below never fall on the same pixel.
  const float t = std::isnan(height) ? 1.0f : std::max(height, 1.0f);
  const float a = angle * 0.017453292f;
  // The angle is turned from degrees to radians, and dy is negated because rows grow downwards.
  // Angle 90 with height 3 gives dx = 0 and dy = -3, three rows up.
  const std::int64_t dx = rounded(t * std::cos(a)), dy = rounded(-t * std::sin(a));
  const float k = amount / 100.0f;
  std::array<float, 8> px{};
  float* o = out.data();
  for (std::int64_t y = tile.y0; y < tile.y1; ++y)
    for (std::int64_t x = tile.x0; x < tile.x1; ++x, o += c) {
      // Equal luminance on both sides gives the middle grey 0.5. With amount 100, a difference of
      // 0.2 gives 0.7 and the opposite slope 0.3.
      const float v = std::clamp(k * (pixel_luminance(image, format, x + dx, y + dy) -
                                      pixel_luminance(image, format, x - dx, y - dy)) +
                                     0.5f,
                                 0.0f, 1.0f);
      const float al = alpha ? o[c - 1] : 1.0f;
      const std::size_t n = corvanthel_raster::from_rgba_into(format, {v, v, v, al}, px);
      std::copy_n(px.begin(), std::min(n, c), o);
    }
  return out;
}

// Averages square cells. The grid starts at the corner of ctx.bounds and not at the tile, so tiles
// that share a cell work out the same colour for it.
std::vector<float> stylize::mosaic(const Image& image, const corvanthel_geom::Rect& tile,
                                   const TileContext& ctx, float cell_size) {
  std::vector<float> out = image.crop(tile);
  const std::size_t c = image.channels;
  const corvanthel_geom::Rect& b = ctx.bounds;
  // An empty tile has to leave here, because the cell range below is taken from its last column
  // and row, x1 - 1 and y1 - 1.
  if (c == 0 || c > 8 || tile.is_empty()) return out;
  // Beyond any cell a command asks for (200) a size is cut to 65536 pixels, so that a hostile
  // value keeps its cell arithmetic countable.
  const std::int64_t cell =
      std::isnan(cell_size) ? 1 : std::clamp<std::int64_t>(rounded(cell_size), 1, 65536);
  const bool premul = ctx.alpha && c >= 2;
  // Integer division cuts towards zero, which would put positions just left of the bounds into
  // cell 0. Here -1 with cell size 10 gives -((1 + 9) / 10) = -1.
  const auto floor_div = [](std::int64_t a, std::int64_t d) {
    return a >= 0 ? a / d : -((-a + d - 1) / d);
  };
  // Each cell's colour into `colour` (c values).
  const auto cell_colour = [&](std::int64_t cx, std::int64_t cy, float* colour) {
    std::fill_n(colour, c, 0.0f);
    const std::int64_t x0 = std::max<std::int64_t>(b.x0 + cell * cx, b.x0);
    const std::int64_t x1 = std::min<std::int64_t>(b.x1, b.x0 + cell * (cx + 1));
    const std::int64_t y0 = std::max<std::int64_t>(b.y0 + cell * cy, b.y0);
    const std::int64_t y1 = std::min<std::int64_t>(b.y1, b.y0 + cell * (cy + 1));
    // A cell wholly outside the bounds keeps the zeros filled in above, and the division by its
    // area is avoided.
    if (!(x1 > x0 && y1 > y0)) return;
    // Only the part inside the image adds anything; every pixel of the cell counts.
    const std::int64_t ix0 = std::max<std::int64_t>(x0, image.rect.x0);
    const std::int64_t ix1 = std::min<std::int64_t>(x1, image.rect.x1);
    const std::int64_t iy0 = std::max<std::int64_t>(y0, image.rect.y0);
    const std::int64_t iy1 = std::min<std::int64_t>(y1, image.rect.y1);
    for (std::int64_t yy = iy0; yy < iy1; ++yy)
      for (std::int64_t xx = ix0; xx < ix1; ++xx) {
        const float* p = image.samples.data() + image.index(xx, yy);
        const float a = premul ? p[c - 1] : 1.0f;
        // Colours are summed weighted by alpha, so transparent pixels do not tint the cell.
        for (std::size_t j = 0; j < c; ++j) colour[j] += premul && j + 1 < c ? a * p[j] : p[j];
      }
    // The divisor is the cell's area cut to the bounds, including pixels the image does not cover.
    // If 50 of 100 pixels are covered by opaque colour 1, the alpha is 0.5 and the colour sum 0.5,
    // which the division by alpha below restores to 1.
    const float n = float(double(x1 - x0) * double(y1 - y0));
    for (std::size_t j = 0; j < c; ++j) colour[j] /= n;
    if (premul) {
      const float a = colour[c - 1];
      for (std::size_t j = 0; j + 1 < c; ++j) colour[j] = a > 1e-7f ? colour[j] / a : 0.0f;
    }
  };
  // The colours of the cells the tile meets, each worked out once: a cell spans many rows.
  const std::int64_t cx0 = floor_div(tile.x0 - b.x0, cell),
                     cx1 = floor_div(tile.x1 - 1 - b.x0, cell);
  const std::int64_t cy0 = floor_div(tile.y0 - b.y0, cell),
                     cy1 = floor_div(tile.y1 - 1 - b.y0, cell);
  // Both ends of the cell range are included, hence the + 1.
  const auto ncx = std::size_t(cx1 - cx0 + 1);
  std::vector<float> colours(ncx * std::size_t(cy1 - cy0 + 1) * c);
  for (std::int64_t cy = cy0; cy <= cy1; ++cy)
    for (std::int64_t cx = cx0; cx <= cx1; ++cx)
      cell_colour(cx, cy,
                  colours.data() + (std::size_t(cy - cy0) * ncx + std::size_t(cx - cx0)) * c);
  float* o = out.data();
  for (std::int64_t y = tile.y0; y < tile.y1; ++y) {
    const float* row = colours.data() + std::size_t(floor_div(y - b.y0, cell) - cy0) * ncx * c;
    for (std::int64_t x = tile.x0; x < tile.x1; ++x, o += c)
      std::copy_n(row + std::size_t(floor_div(x - b.x0, cell) - cx0) * c, c, o);
  }
  return out;
}

std::vector<float> stylize2::trace_contour(const Image& image, const corvanthel_geom::Rect& tile,
                                           const TileContext& ctx, float level, bool upper) {
  std::vector<float> out = image.crop(tile);
  const std::size_t c = image.channels, l = ctx.alpha && c > 0 ? c - 1 : c;
  // The level is given on a 0 to 255 scale and the samples run from 0 to 1.
  const float lv = (std::isnan(level) ? 0.0f : std::clamp(level, 0.0f, 255.0f)) / 255.0f;
  const bool cmyk = ctx.mode == ColorMode::Cmyk;
  const corvanthel_geom::Rect area = image.rect.intersect(ctx.bounds);
  // Ink samples are inverted, so that "above" means lighter in CMYK too. The test is strict: a
  // value equal to the level is not above it.
  const auto above = [&](float v) { return cmyk ? lv < 1.0f - v : lv < v; };
  constexpr std::array<std::array<int, 2>, 4> kNeighbours{{{1, 0}, {-1, 0}, {0, 1}, {0, -1}}};
  float* o = out.data();
  for (std::int64_t y = tile.y0; y < tile.y1; ++y)
    for (std::int64_t x = tile.x0; x < tile.x1; ++x, o += c)
      for (std::size_t j = 0; j < l; ++j) {
        const bool own = above(image.get_edge(x, y, j, kEdgeClamp, area));
        bool contour = false;
        // Only one side of a crossing is marked, which keeps the line from doubling. With level
        // 128 and neighbours of 200 and 100, `upper` marks the 200 and otherwise the 100 is
        // marked.
        if (own == upper)
          for (const auto& [dx, dy] : kNeighbours)
            if (above(image.get_edge(x + dx, y + dy, j, kEdgeClamp, area)) != own) {
              contour = true;
              break;
            }
        // A contour is dark on a light ground: sample 0 on 1 in most modes, but full ink 1 on 0 in
        // CMYK.
        o[j] = contour != cmyk ? 0.0f : 1.0f;
      }
  return out;
}

}  // namespace corvanthel_algo
