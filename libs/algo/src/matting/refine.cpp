// Refine Edge: a rough selection redrawn along the image by a guided filter inside a band around
// its boundary, then smoothed, feathered, steepened and shifted, tile by tile.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>

#include "core/tiling.hpp"
#include "corvanthel_algo/matting.hpp"
#include "corvanthel_algo/photo_util.hpp"
#include "corvanthel_algo/segment/mod.hpp"
#include "corvanthel_algo/selection.hpp"
#include "corvanthel_base/saturating.hpp"
#include "corvanthel_raster/surface.hpp"

namespace corvanthel_algo::matting {
namespace {

using corvanthel_base::saturating_add;
using corvanthel_base::saturating_cast;

constexpr std::int32_t kRefineTile = 256;

// v clamped to lo..hi; NaN gives lo.
float clampf(float v, float lo, float hi) { return v >= lo ? (v <= hi ? v : hi) : lo; }

// Saturates, so a huge radius or feather stops at the integer limit, where a plain cast would be
// undefined.
std::int32_t ceil_i32(float v) { return saturating_cast<std::int32_t>(std::ceil(v)); }

// The settings in whole pixels.
struct Derived {
  std::int32_t rc;     // ⌈radius⌉
  // Capped while rc is not: a radius of 200 gives rc 200 but r 64, so the band can be wider than
  // the filter window.
  std::size_t r;       // filter window radius 1..64
  float sigma_s;       // Smooth's standard deviation 0..4
  std::int32_t m_s;    // Smooth's reach
  float sigma_f;       // Feather's standard deviation
  std::int32_t m_f;    // Feather's reach
  std::int32_t shift;  // Shift Edge, signed, −64..64
};

Derived derive(const RefineParams& p) {
  Derived d{};
  d.rc = ceil_i32(p.radius);
  d.r = std::size_t(std::clamp(d.rc, 1, 64));
  // Smooth 50 gives a deviation of 2 and a reach of 6, since a blur is taken to reach three
  // deviations.
  d.sigma_s = clampf(p.smooth, 0, 100) / 100.0f * 4.0f;
  d.m_s = ceil_i32(3.0f * d.sigma_s);
  d.sigma_f = clampf(p.feather, 0, INFINITY) * 0.5f;
  d.m_f = ceil_i32(3.0f * d.sigma_f);
  // The shift is a percentage of the radius, taken as at least 4 so that it still works with a
  // small or zero radius: 50 % at radius 10 moves 5 pixels, 100 % at radius 1 moves 4.
  const float radius = std::isnan(p.radius) ? 4.0f : std::max(p.radius, 4.0f);
  const float shift = std::round(clampf(p.shift_edge, -100, 100) / 100.0f * radius);
  d.shift = std::int32_t(clampf(shift, -64, 64));
  return d;
}

std::int32_t add_all(std::initializer_list<std::int32_t> parts) {
  std::int32_t sum = 0;
  for (std::int32_t v : parts) sum = saturating_add(sum, v);
  return sum;
}

// NaN becomes 0 through clampf; 0.5 gives 127.5, which rounds up to 128.
std::uint8_t to_byte(float v) {
  return std::uint8_t(std::min(std::round(clampf(v, 0, 1) * 255.0f), 255.0f));
}

}  // namespace

std::vector<float> refine_buffer(const std::optional<RgbImage>& image, std::span<const float> mask,
                                 std::size_t w, std::size_t h, const RefineParams& params) {
  std::size_t n = 0;
  if (__builtin_mul_overflow(w, h, &n)) return {};
  const Derived d = derive(params);
  std::vector<float> out(n, 0.0f);
  std::copy_n(mask.begin(), std::min(mask.size(), n), out.begin());

  // Without a matching image or a positive radius only the band step is skipped; smoothing,
  // feather, contrast and shift still run.
  if (image && params.radius > 0 && image->width == w && image->height == h &&
      image->pixels.size() == n) {
    std::vector<std::uint8_t> edge(n, 0);
    bool any = false;
    for (std::size_t y = 0; y < h; ++y)
      for (std::size_t x = 0; x < w; ++x) {
        const std::size_t p = y * w + x;
        // A pixel is on the boundary when a 4-neighbour lies across the 0.5 level, so both sides
        // get marked. The buffer's own border does not count.
        const bool b = out[p] >= 0.5f;
        const bool differs =
            (x > 0 && (out[p - 1] >= 0.5f) != b) || (x + 1 < w && (out[p + 1] >= 0.5f) != b) ||
            (y > 0 && (out[p - w] >= 0.5f) != b) || (y + 1 < h && (out[p + w] >= 0.5f) != b);
        edge[p] = differs;
        any = any || differs;
      }
    if (any) {
      const std::vector<float> dist = selection::edt(edge, w, h);
      // Filtered before the loop below writes to out, so the filter sees the unrefined mask.
      const std::vector<float> g = guided_filter_color(*image, out, d.r, 0.0001f);
      std::vector<float> ew;
      if (params.smart_radius) ew = edge_width(*image, d.r);
      // Keeps the upper limit from falling below the lower one when the radius is under 1.5.
      const float widest = std::max(params.radius, 1.5f);
      for (std::size_t k = 0; k < n; ++k) {
        const float rho = params.smart_radius ? clampf(ew[k], 1.5f, widest) : params.radius;
        // Full weight up to rho from the boundary, then a linear fade over one pixel: with rho 5,
        // distance 5.25 gives 0.75 and distance 6 gives 0.
        const float omega = clampf(rho + 1.0f - dist[k], 0, 1);
        if (omega > 0) out[k] = mask[k] + omega * (clampf(g[k], 0, 1) - mask[k]);
      }
    }
  }
  if (d.sigma_s >= 0.3f) {
    out = gaussian_blur(out, w, h, d.sigma_s);
    // Steepens the blurred edge around 0.5 so Smooth rounds the outline without leaving it soft:
    // at deviation 2 the slope is 3, and 0.4 becomes 0.2.
    for (float& v : out) v = clampf((v - 0.5f) * (d.sigma_s + 1.0f) + 0.5f, 0, 1);
  }
  out = gaussian_blur(out, w, h, d.sigma_f);
  if (params.contrast > 0) {
    const float c = std::min(params.contrast, 100.0f);
    // The slope runs from 1 at contrast 0 to 100 at contrast 100; 50 gives about 1.98.
    const float k = 1.0f / ((c * -0.99f) / 100.0f + 1.0f);
    for (float& v : out) v = clampf((v - 0.5f) * k + 0.5f, 0, 1);
  }
  if (d.shift != 0) out = morph(out, w, h, std::size_t(std::abs(d.shift)), d.shift > 0);
  return out;
}

std::optional<selection::MaskRegion> refine_mask(const segment::Sampler& sampler,
                                                 const MaskReader& mask, const Rect& area,
                                                 const Rect& bounds, const RefineParams& params) {
  const Rect inner = area.intersect(bounds);
  if (inner.is_empty()) return std::nullopt;
  const Derived d = derive(params);
  const bool band = params.radius > 0;
  // How far the result can spread past the area. Only an outward shift counts, as an inward one
  // adds no pixels.
  const std::int32_t growth =
      add_all({d.m_s, d.m_f, std::max(d.shift, 0), band ? saturating_add(d.rc, 1) : 1});
  const Rect work = grown(inner, growth).intersect(bounds);
  const std::int32_t r = std::int32_t(d.r);
  // What the band step reads around a pixel: two filter windows, another r + 1 for the smart
  // width, or the whole radius if larger. Smart radius 10 gives 20 + 11 + 2 = 33.
  const std::int32_t core =
      band ? saturating_add(std::max(add_all({2 * r, params.smart_radius ? r + 1 : 0}), d.rc), 2)
           : 2;
  // The shift counts in both directions here, because shrinking also reads neighbours. Too small a
  // margin would show as seams between tiles.
  const std::int32_t margin = add_all({d.m_s, d.m_f, std::abs(d.shift), core});

  const std::int64_t ww = work.width(), wh = work.height();
  const std::vector<Rect> tiles = tiles_of(work, kRefineTile);
  std::vector<std::uint8_t> bytes(std::size_t(ww * wh), 0);
  photo_util::par_for(tiles.size(), [&](std::size_t index) {
    const Rect& tile = tiles[index];
    const Rect read = grown(tile, margin).intersect(bounds);
    const std::vector<float> m = mask(read);
    const auto rw = std::size_t(read.width()), rh = std::size_t(read.height());
    // Maps each tile pixel to its place in the work buffer and to its index in the larger read
    // rectangle.
    auto write = [&](auto&& value) {
      for (std::int32_t y = tile.y0; y < tile.y1; ++y)
        for (std::int32_t x = tile.x0; x < tile.x1; ++x)
          bytes[std::size_t(y - work.y0) * std::size_t(ww) + std::size_t(x - work.x0)] =
              value(std::size_t(y - read.y0) * rw + std::size_t(x - read.x0));
    };
    const float first = m.empty() ? 0.0f : m[0];
    // A read area wholly 0 or wholly 1 comes through every step unchanged, so the image need not
    // be sampled. Other constants take the full path, since contrast moves them: 0.7 at contrast
    // 50 becomes about 0.9.
    if ((first == 0.0f || first == 1.0f) &&
        std::all_of(m.begin(), m.end(), [&](float v) { return v == first; })) {
      const std::uint8_t fill = first == 1.0f ? 255 : 0;
      write([&](std::size_t) { return fill; });
      return;
    }
    std::optional<RgbImage> image;
    if (band) image = sampler.rgb(read);
    const std::vector<float> v = refine_buffer(image, m, rw, rh, params);
    // refine_buffer returns an empty vector when its size overflows; the tile is then written as
    // 0.
    write([&](std::size_t k) { return k < v.size() ? to_byte(v[k]) : std::uint8_t(0); });
  });
  return segment::trim_region(selection::MaskRegion{std::move(bytes), work});
}

// The reader keeps a reference, so the region must outlive it. Pixels outside the region read as
// 0, as does everything when the data size does not match the rectangle.
MaskReader region_reader(const selection::MaskRegion& region) {
  return [&region](const Rect& rect) {
    const auto w = std::size_t(rect.width()), h = std::size_t(rect.height());
    std::vector<float> out(w * h, 0.0f);
    const Rect& rr = region.rect;
    const Rect in = rect.intersect(rr);
    if (in.is_empty() || region.data.size() != rr.area()) return out;
    const auto rw = std::size_t(rr.width());
    for (std::int32_t y = in.y0; y < in.y1; ++y)
      for (std::int32_t x = in.x0; x < in.x1; ++x)
        out[std::size_t(y - rect.y0) * w + std::size_t(x - rect.x0)] =
            float(region.data[std::size_t(y - rr.y0) * rw + std::size_t(x - rr.x0)]) / 255.0f;
    return out;
  };
}

MaskReader surface_reader(const corvanthel_raster::Surface& surface) {
  // mask_from_surface takes an optional surface: one copy that shares the tiles serves every read.
  auto shared = std::make_shared<const std::optional<corvanthel_raster::Surface>>(surface);
  // Captured by value, so the reader and its copies keep the surface alive after the caller's
  // argument is gone.
  return [shared](const Rect& rect) { return selection::mask_from_surface(*shared, rect); };
}

}  // namespace corvanthel_algo::matting
