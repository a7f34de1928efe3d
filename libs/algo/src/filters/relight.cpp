/*
 * Relights a tile by treating blurred luminance as a height field. Luminance is gathered over the
 * tile plus a margin, blurred along rows and then columns, and its slope at each pixel gives a
 * surface normal. That normal against the light direction gives a shade, which multiplies the
 * pixel's colour after division by the local blurred level. The field is complete before a pixel
 * is written, so lighting in place never feeds back into neighbouring pixels.
 */
#include "corvanthel_algo/relight.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <span>

#include "core/render_shared.hpp"
#include "corvanthel_algo/blur.hpp"
#include "corvanthel_raster/pixel.hpp"

namespace corvanthel_algo::relight {

namespace {

using corvanthel_geom::Rect;

// Bounds the tile plus its margins, not the tile alone: at the widest blur the margin is 288 + 32
// = 320 pixels a side. Past this limit the tile is returned unlit.
constexpr std::uint64_t kMaxWorkPixels = 8'000'000;
// What a blurred level reads where there is none, and the least level a pixel is divided by.
constexpr float kFloor = 0.04f;

using render_shared::clamp_or;

Rect grown(const Rect& r, std::int32_t by) {
  return {corvanthel_geom::saturating_add(r.x0, -by), corvanthel_geom::saturating_add(r.y0, -by),
          corvanthel_geom::saturating_add(r.x1, by), corvanthel_geom::saturating_add(r.y1, by)};
}

// The light's colour from the warmth in −1..1: warmer reddens, cooler blues.
std::array<float, 3> warmth_gains(float w) {
  // Both branches give 1 at w = 0, so the tint has no jump there. At w = 1 the gains are 1.15,
  // 0.95, 0.75; at w = -1 they are 0.8, 0.9, 1.15.
  if (w >= 0.0f) return {1.0f + 0.15f * w, 1.0f - 0.05f * w, 1.0f - 0.25f * w};
  return {1.0f + 0.2f * w, 1.0f + 0.1f * w, 1.0f - 0.15f * w};
}

// Whether every sample of a pixel is finite and, with alpha, the pixel not transparent.
bool usable(const float* px, std::size_t c, bool alpha) {
  for (std::size_t k = 0; k < c; ++k)
    if (!std::isfinite(px[k])) return false;
  return !alpha || px[c - 1] > 0.0f;
}

}  // namespace

// Every early return, a stop included, hands back the plain crop. An intensity of exactly 0 turns
// the whole effect off, ambient and warmth too.
std::vector<float> relight(const Image& image, const Rect& tile, const TileContext& ctx,
                           const FilterParams::Relight& params, const TileStop& stop) {
  std::vector<float> out = image.crop(tile);
  const std::size_t c = image.channels;
  if (tile.is_empty() || c == 0 || !std::isfinite(params.intensity) || params.intensity == 0.0f ||
      c != corvanthel_color::channels(ctx.mode) + (ctx.alpha ? 1u : 0u))
    return out;
  const corvanthel_color::PixelFormat format{ctx.mode, corvanthel_color::SampleType::F32,
                                             ctx.alpha};
  const Rect& b = ctx.bounds;
  const float short_side = std::max(float(std::min(b.width(), b.height())), 1.0f);
  // Taken from the layer's bounds rather than the tile, so that all tiles share one blur. A short
  // side of 1000 with softness 25 gives 1000 × 0.25 × 0.08 = 20, hence a reach of 60 and a step of
  // 20.
  const float sigma = std::clamp(
      short_side * clamp_or(params.softness, 1.0f, 100.0f, 25.0f) / 100.0f * 0.08f, 2.0f, 96.0f);
  const auto reach = std::int32_t(std::ceil(3.0f * sigma));
  const auto step = std::int32_t(std::clamp(std::round(sigma), 1.0f, 32.0f));
  // The blurred field is needed at the tile's pixels and `step` beyond; its taps reach `reach`
  // further. Only those rows and columns are blurred.
  const Rect inner = grown(tile, step);
  const Rect region = grown(inner, reach);
  if (region.is_empty() || region.area() > kMaxWorkPixels) return out;
  const auto rw = std::size_t(region.width()), rh = std::size_t(region.height());
  std::vector<float> lum(rw * rh);
  std::array<float, 8> px{};
  for (std::size_t j = 0; j < rh; ++j)
    for (std::size_t i = 0; i < rw; ++i) {
      const std::int64_t x = region.x0 + std::int64_t(i), y = region.y0 + std::int64_t(j);
      for (std::size_t k = 0; k < c; ++k) px[k] = image.at(x, y, k);
      const auto p = corvanthel_raster::to_rgba(format, std::span<const float>(px.data(), c));
      const bool ok = std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]) &&
                      std::isfinite(p[3]) && (!ctx.alpha || p[3] > 0.0f);
      // NaN marks a pixel without data; the blur skips it, so colour under full transparency does
      // not leak into the field.
      lum[j * rw + i] = ok ? 0.2126f * p[0] + 0.7152f * p[1] + 0.0722f * p[2]
                           : std::numeric_limits<float>::quiet_NaN();
    }
  const std::vector<float> w = blur::gaussian_kernel(sigma);
  const auto half = std::int64_t(w.size() / 2);
  // A weighted mean of the taps that are inside the region and hold a value; `none` without.
  const auto mean = [&](const float* line, std::int64_t length, std::int64_t at, std::size_t stride,
                        float none) {
    double sum = 0.0, weight = 0.0;
    for (std::int64_t t = -half; t <= half; ++t) {
      const std::int64_t q = at + t;
      if (q < 0 || q >= length) continue;
      const float v = line[std::size_t(q) * stride];
      if (std::isnan(v)) continue;
      sum += double(w[std::size_t(t + half)]) * double(v);
      weight += double(w[std::size_t(t + half)]);
    }
    // Dividing by the weight actually met keeps edges from darkening: if half the kernel finds 0.8
    // and the rest nothing, 0.4 / 0.5 is still 0.8.
    return weight <= 1e-12 ? none : float(sum / weight);
  };
  const auto iw = std::size_t(inner.width()), ih = std::size_t(inner.height());
  const auto ix = std::size_t(inner.x0 - region.x0), iy = std::size_t(inner.y0 - region.y0);
  // Rows first, over every row of the region and the inner columns; then columns. A row mean
  // without data stays without, so that rows beyond the layer or wholly transparent are not
  // counted as mid grey by the columns; only a column without data reads 0.5.
  constexpr float kNone = std::numeric_limits<float>::quiet_NaN();
  std::vector<float> rows(iw * rh);
  for (std::size_t j = 0; j < rh; ++j) {
    // Stops are polled only in the two blur passes, before lighting starts, so a stopped tile is
    // wholly unlit, never half lit.
    if (stop()) return out;
    for (std::size_t i = 0; i < iw; ++i)
      rows[j * iw + i] =
          mean(lum.data() + j * rw, std::int64_t(rw), std::int64_t(ix + i), 1, kNone);
  }
  std::vector<float> field(iw * ih);
  for (std::size_t j = 0; j < ih; ++j) {
    if (stop()) return out;
    for (std::size_t i = 0; i < iw; ++i)
      field[j * iw + i] = mean(rows.data() + i, std::int64_t(rh), std::int64_t(iy + j), iw, 0.5f);
  }
  const auto blurred = [&](std::int64_t x, std::int64_t y) {
    const std::int64_t i = x - inner.x0, j = y - inner.y0;
    if (i < 0 || j < 0 || i >= std::int64_t(iw) || j >= std::int64_t(ih)) return kFloor;
    const float v = field[std::size_t(j) * iw + std::size_t(i)];
    return std::isnan(v) ? kFloor : v;
  };
  constexpr float kRad = 0.017453292f;
  const float a = params.angle * kRad;
  const float e = clamp_or(params.elevation, 0.0f, 90.0f, 0.0f) * kRad;
  // Rows count downwards, hence the minus: angle 90 at elevation 0 gives (0, -1, 0), light from
  // the top.
  std::array<float, 3> light{std::cos(a) * std::cos(e), -std::sin(a) * std::cos(e), std::sin(e)};
  const float len = std::sqrt(light[0] * light[0] + light[1] * light[1] + light[2] * light[2]);
  // An angle that is not finite ends here and lights the surface head on.
  if (!std::isfinite(len) || len < 1e-9f)
    light = {0.0f, 0.0f, 1.0f};
  else
    light = {light[0] / len, light[1] / len, light[2] / len};
  const float strength = std::clamp(params.intensity, 0.0f, 100.0f) / 100.0f;
  const float ambient = clamp_or(params.ambient, 0.0f, 100.0f, 0.0f) / 100.0f;
  const std::array<float, 3> gains =
      warmth_gains(clamp_or(params.warmth, -100.0f, 100.0f, 0.0f) / 100.0f);
  float* o = out.data();
  for (std::int64_t y = tile.y0; y < tile.y1; ++y)
    for (std::int64_t x = tile.x0; x < tile.x1; ++x, o += c) {
      if (!usable(o, c, ctx.alpha)) continue;
      const auto p = corvanthel_raster::to_rgba(format, std::span<const float>(o, c));
      if (!(std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]) &&
            std::isfinite(p[3])))
        continue;
      // The floor limits the gain in dark areas: 0.02 over a blurred 0.01 gives 0.5 instead of 2.
      const float base = std::max(blurred(x, y), kFloor);
      // The normal leans towards the darker side. With 0.6 on the left and 0.4 on the right gx is
      // 0.4, and a light at angle 0, elevation 45 yields about 0.92 against 0.71 on flat ground.
      const float gx = 2.0f * (blurred(x - step, y) - blurred(x + step, y));
      const float gy = 2.0f * (blurred(x, y - step) - blurred(x, y + step));
      const float n_len = std::sqrt(gx * gx + gy * gy + 1.0f);
      std::array<float, 3> n{0.0f, 0.0f, 1.0f};
      if (std::isfinite(n_len) && n_len >= 1e-9f) n = {gx / n_len, gy / n_len, 1.0f / n_len};
      const float dot = n[0] * light[0] + n[1] * light[1] + n[2] * light[2];
      // Slopes facing away from the light keep the ambient part alone.
      const float shade = std::max(dot, 0.0f) * strength + ambient;
      corvanthel_raster::Rgba lit{0.0f, 0.0f, 0.0f, p[3]};
      bool finite = true;
      for (std::size_t k = 0; k < 3; ++k) {
        lit[k] = gains[k] * shade * p[k] / base;
        finite = finite && std::isfinite(lit[k]);
      }
      if (!finite) continue;
      // The conversion back fills the whole pixel, so the stored alpha is saved and restored
      // exactly.
      const float alpha = o[c - 1];
      std::array<float, 8> back{};
      corvanthel_raster::from_rgba_into(format, lit, back);
      std::copy_n(back.begin(), c, o);
      if (ctx.alpha) o[c - 1] = alpha;
    }
  return out;
}

}  // namespace corvanthel_algo::relight
