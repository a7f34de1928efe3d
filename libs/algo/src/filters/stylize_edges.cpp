// Desaturate and the Stylize neighbourhood kernels: Find Edges, Emboss, Mosaic and Trace
// Contour.
#include <emmintrin.h>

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
  // A missing pixel still goes through to_rgba, so its luminance is what the format makes of zero
  // samples rather than a fixed 0.
  if (!image.covers(x, y)) {
    std::array<float, 8> zeros{};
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
  const float r = std::round(v);
  // The clamp comes before the cast because converting a float beyond the integer's range is
  // undefined. NaN and infinity give 0, and −2.5 gives −3.
  return std::isfinite(r) ? std::int64_t(std::clamp(r, -1e9f, 1e9f)) : 0;
}

}  // namespace

std::vector<float> stylize::desaturate(const Image& image, const corvanthel_geom::Rect& tile,
                                       ColorMode mode, bool alpha) {
  std::vector<float> out = image.crop(tile);
  const std::size_t c = image.channels;
  const corvanthel_color::PixelFormat format{mode, corvanthel_color::SampleType::F32, alpha};
  // The pixel must hold the mode's colours, plus alpha if there is one, and fit the eight values
  // of px. Otherwise the crop goes back unchanged.
  if (c == 0 || c > 8 || c < corvanthel_color::channels(mode) + (alpha ? 1 : 0)) return out;
  std::array<float, 8> px{};
  for (float* o = out.data(); o < out.data() + out.size(); o += c) {
    const auto rgba = corvanthel_raster::to_rgba(format, std::span<const float>(o, c));
    const float l = 0.299f * rgba[0] + 0.587f * rgba[1] + 0.114f * rgba[2];
    // Alpha is read from o before the copy below overwrites the pixel, and the smaller of n and c
    // keeps that copy from running into the next pixel.
    const std::size_t n =
        corvanthel_raster::from_rgba_into(format, {l, l, l, alpha ? o[c - 1] : 1.0f}, px);
    std::copy_n(px.begin(), std::min(n, c), o);
  }
  return out;
}

namespace {

// One row of Find Edges over n samples (every channel, alpha too): `up`, `mid` and `down` are the
// rows above, at and below, each from the pixel left of the first, c samples a pixel. Four
// samples at a time in SSE lanes, each lane running the scalar operations in the scalar order.
void edge_row(const float* up, const float* mid, const float* down, std::size_t c, std::size_t n,
              float* o) {
  // The Sobel gradient, drawn dark on white. A flat area gives 1. A vertical step from 0 to 1
  // gives gx = 4 and gy = 0, so 1 − 0.25 × 4 = 0.
  const auto gradient = [](float ul, float ur, float ml, float mr, float dl, float dr, float uc,
                           float dc) {
    const float gx = (ur + 2 * mr + dr) - (ul + 2 * ml + dl);
    const float gy = (dl + 2 * dc + dr) - (ul + 2 * uc + ur);
    return std::clamp(1.0f - 0.25f * std::sqrt(gx * gx + gy * gy), 0.0f, 1.0f);
  };
  // Row pointers start at the left neighbour, so for sample i the left value is at i, the centre
  // at i + c and the right one at i + 2c.
  const std::size_t r = 2 * c;
  std::size_t i = 0;
  const __m128 two = _mm_set1_ps(2.0f), quarter = _mm_set1_ps(0.25f);
  const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
  // The furthest read is sample n + 2c − 1, so each row must hold n + 2c samples. The loads are
  // unaligned because i + c and i + r can fall on any float.
  for (; i + 4 <= n; i += 4) {
    const __m128 ul = _mm_loadu_ps(up + i), ur = _mm_loadu_ps(up + i + r);
    const __m128 ml = _mm_loadu_ps(mid + i), mr = _mm_loadu_ps(mid + i + r);
    const __m128 dl = _mm_loadu_ps(down + i), dr = _mm_loadu_ps(down + i + r);
    const __m128 uc = _mm_loadu_ps(up + i + c), dc = _mm_loadu_ps(down + i + c);
    const __m128 gx = _mm_sub_ps(_mm_add_ps(_mm_add_ps(ur, _mm_mul_ps(two, mr)), dr),
                                 _mm_add_ps(_mm_add_ps(ul, _mm_mul_ps(two, ml)), dl));
    const __m128 gy = _mm_sub_ps(_mm_add_ps(_mm_add_ps(dl, _mm_mul_ps(two, dc)), dr),
                                 _mm_add_ps(_mm_add_ps(ul, _mm_mul_ps(two, uc)), ur));
    const __m128 len = _mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(gx, gx), _mm_mul_ps(gy, gy)));
    const __m128 v = _mm_sub_ps(one, _mm_mul_ps(quarter, len));
    // std::clamp's order: below 0 gives 0, above 1 gives 1, NaN stays (the second operand of
    // MAXPS and MINPS is the one kept when a comparison fails).
    _mm_storeu_ps(o + i, _mm_min_ps(one, _mm_max_ps(zero, v)));
  }
  // The last n mod 4 samples, which a full vector would read and write past the end.
  for (; i < n; ++i)
    o[i] = gradient(up[i], up[i + r], mid[i], mid[i + r], down[i], down[i + r], up[i + c],
                    down[i + c]);
}

}  // namespace

std::vector<float> stylize::find_edges(const Image& image, const corvanthel_geom::Rect& tile,
                                       bool alpha) {
  std::vector<float> out = image.crop(tile);
  const std::size_t c = image.channels;
  if (out.empty()) return out;
  // The tile with its one-pixel ring: the image's own rows where it covers them, else a copy
  // with zeros where it does not.
  const std::int64_t gx0 = std::int64_t(tile.x0) - 1, gy0 = std::int64_t(tile.y0) - 1;
  // The coordinates are widened to 64 bits before the step, so growing the tile by one pixel
  // cannot overflow at the ends of their range.
  const std::int64_t gx1 = std::int64_t(tile.x1) + 1, gy1 = std::int64_t(tile.y1) + 1;
  std::vector<float> ring;
  const float* base = nullptr;
  std::size_t stride = 0;
  // An interior tile reads the image in place and skips the copy. The stride is then the image's
  // row length, not the ring's, and the loop below works with either.
  if (gx0 >= image.rect.x0 && gy0 >= image.rect.y0 && gx1 <= image.rect.x1 &&
      gy1 <= image.rect.y1) {
    base = image.samples.data() + image.index(gx0, gy0);
    stride = std::size_t(image.rect.width()) * c;
  } else {
    stride = std::size_t(gx1 - gx0) * c;
    // Zeros first, then the covered part over them. A tile 64 pixels wide with 4 channels gets
    // rows of 66 × 4 = 264 samples.
    ring.assign(stride * std::size_t(gy1 - gy0), 0.0f);
    const std::int64_t ix0 = std::max<std::int64_t>(gx0, image.rect.x0);
    const std::int64_t ix1 = std::min<std::int64_t>(gx1, image.rect.x1);
    // The test ix0 < ix1 matters when the ring misses the image sideways: a negative width cast to
    // size_t would become a huge copy count.
    for (std::int64_t y = std::max<std::int64_t>(gy0, image.rect.y0);
         y < std::min<std::int64_t>(gy1, image.rect.y1) && ix0 < ix1; ++y)
      std::copy_n(image.samples.data() + image.index(ix0, y), std::size_t(ix1 - ix0) * c,
                  ring.data() + std::size_t(y - gy0) * stride + std::size_t(ix0 - gx0) * c);
    base = ring.data();
  }
  const std::size_t n = std::size_t(tile.width()) * c;
  float* o = out.data();
  for (std::size_t y = 0; y < std::size_t(tile.height()); ++y, o += n) {
    // base lies one row above and one pixel left of the tile, hence y + 1 here. The tile's own
    // sample i is therefore mid[i + c], which is where alpha is read back from.
    const float* mid = base + (y + 1) * stride;
    edge_row(mid - stride, mid, mid + stride, c, n, o);
    // Alpha keeps the tile's own value.
    if (alpha)
      for (std::size_t i = c - 1; i < n; i += c) o[i] = mid[i + c];
  }
  return out;
}

// Turns each pixel into a grey from the luminance difference between two points on opposite sides
// of it. Both are read from the image, not from out, so pixels already written do not affect later
// ones.
std::vector<float> stylize::emboss(const Image& image, const corvanthel_geom::Rect& tile,
                                   ColorMode mode, bool alpha, float angle, float height,
                                   float amount) {
  std::vector<float> out = image.crop(tile);
  const std::size_t c = image.channels;
  const corvanthel_color::PixelFormat format{mode, corvanthel_color::SampleType::F32, alpha};
  if (c == 0 || c > 8 || c < corvanthel_color::channels(mode) + (alpha ? 1 : 0)) return out;
  // With a height of at least 1, the larger of the two offsets is at least 0.707 before rounding
  // and so becomes 1 or more. For finite input the two points thus never fall on the pixel itself,
  // which would leave plain grey.
  const float t = std::isnan(height) ? 1.0f : std::max(height, 1.0f);
  const float a = angle * 0.017453292f;
  // Rows grow downwards, so the sine is negated: angle 90 and height 3 give dx = 0 and dy = −3,
  // three rows up.
  const std::int64_t dx = rounded(t * std::cos(a)), dy = rounded(-t * std::sin(a));
  const float k = amount / 100.0f;
  std::array<float, 8> px{};
  float* o = out.data();
  for (std::int64_t y = tile.y0; y < tile.y1; ++y)
    for (std::int64_t x = tile.x0; x < tile.x1; ++x, o += c) {
      // Equal luminances give mid grey, 0.5. At amount 100, luminances of 0.7 and 0.4 give 0.3 +
      // 0.5 = 0.8.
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

// Fills each cell with its mean colour. Cells are counted from the corner of ctx.bounds, not of
// the tile, so neighbouring tiles share one grid. For them to agree on a shared cell's colour, the
// image must hold all of that cell within the bounds, as a part it lacks adds nothing but is still
// counted.
std::vector<float> stylize::mosaic(const Image& image, const corvanthel_geom::Rect& tile,
                                   const TileContext& ctx, float cell_size) {
  std::vector<float> out = image.crop(tile);
  const std::size_t c = image.channels;
  const corvanthel_geom::Rect& b = ctx.bounds;
  if (c == 0 || c > 8 || tile.is_empty()) return out;
  // Beyond any cell a command asks for (200) a size is cut to 65536 pixels, so that a hostile
  // value keeps its cell arithmetic countable.
  const std::int64_t cell =
      std::isnan(cell_size) ? 1 : std::clamp<std::int64_t>(rounded(cell_size), 1, 65536);
  const bool premul = ctx.alpha && c >= 2;
  // Rounds towards minus infinity. With d = 8, −1 gives −1, where plain division would give 0 and
  // merge the cells on both sides of the origin.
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
    // A cell wholly off the bounds keeps its zeros, and leaving here avoids dividing by an empty
    // area.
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
        for (std::size_t j = 0; j < c; ++j) colour[j] += premul && j + 1 < c ? a * p[j] : p[j];
      }
    // The area is that of the cell cut to the bounds. With cells of 8 in bounds 20 wide, the third
    // column spans only 4 pixels and is averaged over those.
    const float n = float(double(x1 - x0) * double(y1 - y0));
    for (std::size_t j = 0; j < c; ++j) colour[j] /= n;
    // Undoes the weighting by alpha, so clear pixels do not darken the cell. Red 1 at alpha 1
    // beside red 0 at alpha 0 averages to 0.5 over alpha 0.5, which gives red 1 again. Near zero
    // alpha the colour is set to 0 instead of dividing.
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
  // Both end cells are included. A tile from x = 10 to 30 with cells of 8 and bounds at 0 meets
  // cells 1 to 3, so ncx is 3.
  const auto ncx = std::size_t(cx1 - cx0 + 1);
  std::vector<float> colours(ncx * std::size_t(cy1 - cy0 + 1) * c);
  for (std::int64_t cy = cy0; cy <= cy1; ++cy)
    for (std::int64_t cx = cx0; cx <= cx1; ++cx)
      cell_colour(cx, cy,
                  colours.data() + (std::size_t(cy - cy0) * ncx + std::size_t(cx - cx0)) * c);
  float* o = out.data();
  for (std::int64_t y = tile.y0; y < tile.y1; ++y) {
    // The table starts at cell (cx0, cy0), so both indices are taken relative to it.
    const float* row = colours.data() + std::size_t(floor_div(y - b.y0, cell) - cy0) * ncx * c;
    for (std::int64_t x = tile.x0; x < tile.x1; ++x, o += c)
      std::copy_n(row + std::size_t(floor_div(x - b.x0, cell) - cx0) * c, c, o);
  }
  return out;
}

// Draws, for each colour channel by itself, a line where the channel crosses the level. Alpha is
// outside the channel loop and keeps the value from the crop.
std::vector<float> stylize2::trace_contour(const Image& image, const corvanthel_geom::Rect& tile,
                                           const TileContext& ctx, float level, bool upper) {
  std::vector<float> out = image.crop(tile);
  const std::size_t c = image.channels, l = ctx.alpha && c > 0 ? c - 1 : c;
  const float lv = (std::isnan(level) ? 0.0f : std::clamp(level, 0.0f, 255.0f)) / 255.0f;
  const bool cmyk = ctx.mode == ColorMode::Cmyk;
  // The same area governs the pixel's own read and its neighbours', so the bounds limit what can
  // count as a crossing.
  const corvanthel_geom::Rect area = image.rect.intersect(ctx.bounds);
  // Ink is turned into light before comparing: at level 51 (0.2), ink 0.3 counts as 0.7 and is
  // above. A value equal to the level is not above.
  const auto above = [&](float v) { return cmyk ? lv < 1.0f - v : lv < v; };
  constexpr std::array<std::array<int, 2>, 4> kNeighbours{{{1, 0}, {-1, 0}, {0, 1}, {0, -1}}};
  float* o = out.data();
  for (std::int64_t y = tile.y0; y < tile.y1; ++y)
    for (std::int64_t x = tile.x0; x < tile.x1; ++x, o += c)
      for (std::size_t j = 0; j < l; ++j) {
        // Only pixels on the side chosen by upper can carry the line. Without that test both sides
        // of a crossing would be marked and the line would double in width.
        const bool own = above(image.get_edge(x, y, j, kEdgeClamp, area));
        bool contour = false;
        if (own == upper)
          for (const auto& [dx, dy] : kNeighbours)
            if (above(image.get_edge(x + dx, y + dy, j, kEdgeClamp, area)) != own) {
              contour = true;
              break;
            }
        // A contour is dark and the rest light: 0 on 1 for light samples, and 1 on 0 for CMYK,
        // where full ink is dark.
        o[j] = contour != cmyk ? 0.0f : 1.0f;
      }
  return out;
}

}  // namespace corvanthel_algo
