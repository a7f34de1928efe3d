// Turning a refined region into pixels: edge colours pulled towards the fully selected colours
// nearby, masked copies with the region as transparency, and the region as a mask surface.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>

#include "core/tiling.hpp"
#include "corvanthel_algo/matting.hpp"
#include "corvanthel_algo/photo_util.hpp"
#include "corvanthel_algo/selection.hpp"
#include "corvanthel_base/saturating.hpp"
#include "corvanthel_raster/surface.hpp"

namespace corvanthel_algo::matting {
namespace {

using corvanthel_base::saturating_add;
using corvanthel_base::saturating_cast;
using corvanthel_raster::Surface;

// Both surface builders below cut the region's rectangle into tiles of this size, one parallel
// task each.
constexpr std::int32_t kTile = 256;

// Coverage of the region at a document pixel.
float alpha_at(const selection::MaskRegion& region, std::int64_t x, std::int64_t y) {
  const Rect& r = region.rect;
  // Row-major from the rectangle's own corner and unchecked, so (x, y) must lie inside it. With
  // the corner at (10, 20) and width 5, pixel (12, 21) reads byte 1 × 5 + 2 = 7.
  return float(region.data[std::size_t((y - r.y0) * r.width() + (x - r.x0))]) / 255.0f;
}

// In bytes this is 6 to 249: 5 / 255 is below 0.02 and 250 / 255 above 0.98. Pixels from 250 up
// are the ones `decontaminate_tile` takes colours from, so no pixel is both corrected and a
// source.
bool in_band(float a) { return a > 0.02f && a < 0.98f; }

// `box_mean` of radius `radius` over the context `c`, at the pixels of `t`, for a plane that is 0
// outside `d` (given as d.width × d.height values): the zeros outside `d` add nothing to the
// window sums, so only `d` is stored while the window counts follow `c`.
std::vector<float> context_means(const std::vector<float>& plane, const Rect& d, const Rect& c,
                                 const Rect& t, std::int64_t radius) {
  const auto dw = std::size_t(d.width()), dh = std::size_t(d.height());
  const auto tw = std::size_t(t.width()), th = std::size_t(t.height());
  // Window sums along `lines` lines of `len` values, at `outs` positions from `first`: the
  // window of each position clipped to lo..hi (the context), the stored part starting at d0.
  auto pass = [radius](std::size_t lines, std::size_t len, auto&& value, std::size_t outs,
                       std::int64_t first, std::int64_t lo_edge, std::int64_t hi_edge,
                       std::int64_t d0, auto&& store) {
    // s[k] is the sum of the line's first k values, so any window costs one subtraction whatever
    // the radius.
    std::vector<double> s(len + 1);
    for (std::size_t l = 0; l < lines; ++l) {
      s[0] = 0;
      for (std::size_t k = 0; k < len; ++k) s[k + 1] = s[k] + double(value(l, k));
      for (std::size_t i = 0; i < outs; ++i) {
        const std::int64_t at = first + std::int64_t(i);
        const std::int64_t lo = std::max(at - radius, lo_edge);
        const std::int64_t hi = std::min(at + radius + 1, hi_edge);
        // A window that misses the stored part clamps both ends to the same index and sums to 0.
        // With radius 3, at = 10, d0 = 12 and len = 5, the window 7..14 becomes 0..2: two stored
        // values, still divided by 7.
        const auto a = std::size_t(std::clamp<std::int64_t>(lo - d0, 0, std::int64_t(len)));
        const auto b = std::size_t(std::clamp<std::int64_t>(hi - d0, 0, std::int64_t(len)));
        store(l, i, float((s[b] - s[a]) / double(hi - lo)));
      }
    }
  };
  // The row pass keeps every row of `d` but only the columns of `t`, because the column pass reads
  // above and below the tile.
  std::vector<float> rows(dh * tw), out(tw * th);
  pass(
      dh, dw, [&](std::size_t l, std::size_t k) { return plane[l * dw + k]; }, tw, t.x0, c.x0,
      c.x1, d.x0, [&](std::size_t l, std::size_t i, float v) { rows[l * tw + i] = v; });
  pass(
      tw, dh, [&](std::size_t l, std::size_t k) { return rows[k * tw + l]; }, th, t.y0, c.y0,
      c.y1, d.y0, [&](std::size_t l, std::size_t i, float v) { out[i * tw + l] = v; });
  return out;
}

// The decontaminated values of one tile, or nothing when it holds no edge-band pixel.
std::optional<std::vector<float>> decontaminate_tile(const Surface& surface,
                                                     const selection::MaskRegion& region,
                                                     const Rect& t, std::int32_t radius,
                                                     float strength) {
  bool any = false;
  for (std::int64_t y = t.y0; y < t.y1 && !any; ++y)
    for (std::int64_t x = t.x0; x < t.x1 && !any; ++x) any = in_band(alpha_at(region, x, y));
  if (!any) return std::nullopt;
  // Four radii of margin give the wide window below its full reach around the tile's pixels,
  // unless the sum saturates; then the window is clipped to the context.
  const std::int32_t far =
      saturating_add(saturating_add(radius, radius), saturating_add(radius, radius));
  const Rect c = grown(t, far);
  // Trust is 0 outside the region, so only the region's part of the context is read.
  const Rect d = c.intersect(region.rect);
  const auto& format = surface.format();
  const std::size_t stride = format.samples_per_pixel();
  const std::size_t colours = corvanthel_color::channels(format.mode);
  std::vector<float> src;
  surface.read_region_into(d, src);
  const auto dw = std::size_t(d.width()), dn = std::size_t(d.area());
  std::vector<float> w(dn);
  for (std::size_t k = 0; k < dn; ++k) {
    const float a = alpha_at(region, d.x0 + std::int64_t(k % dw), d.y0 + std::int64_t(k / dw));
    // The trust of a pixel: its own opacity when fully selected, otherwise 0, so the colour of a
    // transparent pixel adds nothing. Alpha is the sample right after the colours.
    w[k] = a >= 0.98f ? (format.alpha ? src[k * stride + colours] : 1.0f) : 0.0f;
  }
  const std::int64_t far_r = std::int64_t(radius) * 4;
  const std::vector<float> w_r = context_means(w, d, c, t, radius);
  const std::vector<float> w_4r = context_means(w, d, c, t, far_r);
  std::vector<std::vector<float>> m_r(colours), m_4r(colours);
  std::vector<float> weighted(dn);
  for (std::size_t ch = 0; ch < colours; ++ch) {
    // Dividing the mean of trust × colour by the mean of trust cancels the window count. If two of
    // 49 pixels are trusted, with values 0.2 and 0.6, then (0.8 / 49) / (2 / 49) = 0.4.
    for (std::size_t k = 0; k < dn; ++k) weighted[k] = w[k] * src[k * stride + ch];
    m_r[ch] = context_means(weighted, d, c, t, radius);
    m_4r[ch] = context_means(weighted, d, c, t, far_r);
  }
  const auto tw = std::size_t(t.width()), th = std::size_t(t.height());
  std::vector<float> out(tw * th * stride);
  for (std::size_t y = 0; y < th; ++y)
    for (std::size_t x = 0; x < tw; ++x) {
      const std::size_t i = y * tw + x;
      const std::size_t k = (std::size_t(t.y0 - d.y0) + y) * dw + std::size_t(t.x0 - d.x0) + x;
      // The whole tile is written back later, so every pixel starts as a full copy, alpha
      // included, and only band colours change.
      std::copy_n(src.begin() + std::ptrdiff_t(k * stride), stride,
                  out.begin() + std::ptrdiff_t(i * stride));
      const float a = alpha_at(region, t.x0 + std::int64_t(x), t.y0 + std::int64_t(y));
      if (!in_band(a)) continue;
      // Full strength up to a = 0.75, then fading towards the selected side: a = 0.9 gives 0.4, or
      // 0.2 at half strength.
      const float s = std::clamp((1.0f - a) * 4.0f, 0.0f, 1.0f) * strength;
      if (s == 0) continue;
      for (std::size_t ch = 0; ch < colours; ++ch) {
        float& v = out[i * stride + ch];
        // The near mean comes first, then the wide one; with hardly any trust in either, the
        // pixel's own value makes the step below zero.
        const float e = w_r[i] > 0.0001f    ? m_r[ch][i] / w_r[i]
                        : w_4r[i] > 0.0001f ? m_4r[ch][i] / w_4r[i]
                                            : v;
        v = v + s * (e - v);
      }
    }
  return out;
}

// Whether a region's bytes cover its rectangle exactly.
bool well_formed(const selection::MaskRegion& region) {
  // `alpha_at` indexes without checks, so the public functions test this before any tile is made.
  return !region.rect.is_empty() && region.data.size() == region.rect.area();
}

}  // namespace

Surface decontaminate(const Surface& surface, const selection::MaskRegion& region, float radius,
                      float amount) {
  Surface result = surface;
  if (!well_formed(region)) return result;
  // `fmax` turns a NaN radius into 3, which is also the smallest radius used; 4.2 becomes 5.
  const auto r = std::max(saturating_cast<std::int32_t>(std::ceil(std::fmax(radius, 3.0f))), 3);
  // The amount is a percentage. NaN is handled apart because `clamp` would let it through.
  const float strength = (std::isnan(amount) ? 0.0f : std::clamp(amount, 0.0f, 100.0f)) / 100.0f;
  const std::vector<Rect> tiles = tiles_of(region.rect, kTile);
  std::vector<std::optional<std::vector<float>>> produced(tiles.size());
  // Tasks read the untouched `surface` and fill only their own slot. Writing starts after all have
  // finished, so no tile sees a neighbour's corrected colours and tile order cannot matter.
  photo_util::par_for(tiles.size(), [&](std::size_t i) {
    produced[i] = decontaminate_tile(surface, region, tiles[i], r, strength);
  });
  for (std::size_t i = 0; i < tiles.size(); ++i)
    if (produced[i]) result.write_region(tiles[i], *produced[i]);
  return result;
}

Surface masked_copy(const Surface& surface, const selection::MaskRegion& region) {
  const auto& format = surface.format();
  // The result has alpha even if the source has none; a malformed region returns it with nothing
  // written.
  Surface result(corvanthel_color::PixelFormat{format.mode, format.sample, true});
  if (!well_formed(region)) return result;
  const std::size_t src_stride = format.samples_per_pixel();
  const std::size_t colours = corvanthel_color::channels(format.mode);
  const std::size_t stride = colours + 1;
  const std::vector<Rect> tiles = tiles_of(region.rect, kTile);
  std::vector<std::optional<std::vector<float>>> produced(tiles.size());
  photo_util::par_for(tiles.size(), [&](std::size_t i) {
    const Rect& t = tiles[i];
    std::vector<float> src;
    surface.read_region_into(t, src);
    const auto tw = std::size_t(t.width()), n = std::size_t(t.area());
    std::vector<float> out(n * stride);
    bool visible = false;
    for (std::size_t k = 0; k < n; ++k) {
      std::copy_n(src.begin() + std::ptrdiff_t(k * src_stride), colours,
                  out.begin() + std::ptrdiff_t(k * stride));
      const float a = alpha_at(region, t.x0 + std::int64_t(k % tw), t.y0 + std::int64_t(k / tw));
      // Selection and source opacity multiply: byte 51 (0.2) over alpha 0.5 gives 0.1. The colours
      // are copied as they are, not scaled by this.
      const float alpha = a * (format.alpha ? src[k * src_stride + colours] : 1.0f);
      out[k * stride + colours] = alpha;
      visible = visible || alpha > 0;
    }
    // A tile with no alpha above 0 leaves its slot empty and is never written.
    if (visible) produced[i] = std::move(out);
  });
  for (std::size_t i = 0; i < tiles.size(); ++i)
    if (produced[i]) result.write_region(tiles[i], *produced[i]);
  result.prune();
  return result;
}

Surface region_surface(const selection::MaskRegion& region) {
  Surface result(corvanthel_color::PixelFormat{corvanthel_color::ColorMode::Grayscale,
                                               corvanthel_color::SampleType::U8, false});
  if (!well_formed(region)) return result;
  // One U8 grey sample per pixel without alpha matches the region's one byte per pixel, so the
  // bytes go in unconverted.
  result.write_interleaved(region.rect, region.data);
  result.prune();
  return result;
}

}  // namespace corvanthel_algo::matting
