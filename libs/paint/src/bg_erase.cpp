#include "corvanthel_paint/bg_erase.hpp"

#include <algorithm>
#include <cmath>

#include "corvanthel_base/saturating.hpp"
#include "corvanthel_paint/render.hpp"
#include "corvanthel_raster/pixel.hpp"
#include "painter.hpp"

namespace corvanthel_paint::bg_erase {

namespace {

// The first `n` working values of an opaque colour in the layer's layout.
std::vector<float> colour_vector(const corvanthel_color::PixelFormat& fmt,
                                 std::array<float, 4> rgba, std::size_t n) {
  rgba[3] = 1.0f;
  std::vector<float> v = corvanthel_raster::from_rgba(fmt, rgba);
  v.resize(n);
  return v;
}

float channel_distance(const float* a, const std::vector<float>& b) {
  float d = 0.0f;
  for (std::size_t k = 0; k < b.size(); ++k) d = std::max(d, std::fabs(a[k] - b[k]));
  return d;
}

}  // namespace

corvanthel_geom::Rect apply_background_eraser(corvanthel_raster::Surface& target,
                                              const dynamics::Stroke& stroke,
                                              const EraserOptions& options,
                                              const corvanthel_raster::Surface* selection) {
  using corvanthel_geom::Rect;
  const corvanthel_color::PixelFormat fmt = target.format();
  if (!fmt.alpha) return Rect{0, 0, 0, 0};
  const std::size_t nc = corvanthel_color::channels(fmt.mode);
  const std::size_t spp = fmt.samples_per_pixel();
  const float tol =
      std::isfinite(options.tolerance) ? std::clamp(options.tolerance, 0.0f, 1.0f) : 0.0f;
  const bool soft = tol > 0.0f && options.limits != replace::Limits::FindEdges;
  const std::vector<float> bg = colour_vector(fmt, options.background, nc);
  const std::vector<float> fg = colour_vector(fmt, options.foreground, nc);

  dynamics::Stroke copy = stroke;
  copy.brush.opacity = 1.0f;
  copy.brush.erase = false;
  // Where the surface has no tile its pixels are the default: when that is transparent, nothing
  // there is sampled or erased, and erasing never makes a pixel less transparent, so a dab that
  // reaches no tile changes nothing: it is placed without being drawn, and the others are drawn
  // only over the tiles.
  std::optional<Rect> stored;
  if (!(target.default_pixel()[nc] > 0.0f)) stored = target.tile_bounds();
  std::optional<detail::WorkCopy> wc =
      detail::work_copy(target, copy.brush, copy.points, std::nullopt, stored);
  if (!wc) return Rect{0, 0, 0, 0};
  const Rect sr = wc->stroke;
  wc->selection = selection;
  const auto work_at = [&](std::int64_t x, std::int64_t y) { return wc->at(x, y); };
  // The first values of the work pixel at (x, y) when it lies in the stroke and is not clear.
  const auto read_sample = [&](std::int64_t x,
                               std::int64_t y) -> std::optional<std::vector<float>> {
    if (x < sr.x0 || y < sr.y0 || x >= sr.x1 || y >= sr.y1) return std::nullopt;
    const float* p = work_at(x, y);
    if (!(p[nc] > 0.0f)) return std::nullopt;
    return std::vector<float>(p, p + nc);
  };

  std::optional<std::vector<float>> once;
  bool once_read = false;
  std::vector<float> cov;
  std::vector<float> mask;
  bool stopped = false;
  detail::paint_dabs(*wc, copy.brush, copy.points, [&](const dynamics::Dab& dab, const Rect& rect) {
    if (stopped) return;
    // The dab's part of the whole stroke rectangle, and of the part of it read.
    const Rect whole = rect.intersect(wc->bounds);
    if (whole.is_empty()) return;
    const std::int64_t cx = corvanthel_base::saturating_cast<std::int32_t>(std::floor(dab.x));
    const std::int64_t cy = corvanthel_base::saturating_cast<std::int32_t>(std::floor(dab.y));
    std::vector<float> s;
    if (options.sampling == replace::Sampling::BackgroundSwatch) {
      s = bg;
    } else if (options.sampling == replace::Sampling::Once) {
      if (!once_read) {
        once = read_sample(cx, cy);
        once_read = true;
      }
      if (!once) {
        stopped = true;  // nothing to match: no dab of the stroke erases
        return;
      }
      s = *once;
    } else {
      std::optional<std::vector<float>> here = read_sample(cx, cy);
      if (!here) return;
      s = std::move(*here);
    }
    const Rect in = whole.intersect(sr);
    if (in.is_empty()) return;
    wc->context.rasterize(dab, false, in, cov);
    const std::int64_t iw = in.width();
    mask.assign(static_cast<std::size_t>(in.area()), 0.0f);
    for (std::int32_t y = in.y0; y < in.y1; ++y)
      for (std::int32_t x = in.x0; x < in.x1; ++x) {
        if (!(cov[static_cast<std::size_t>((y - in.y0) * iw + (x - in.x0))] > 0.0f)) continue;
        const float* p = work_at(x, y);
        if (!(p[nc] > 0.0f)) continue;
        if (options.protect_foreground && channel_distance(p, fg) <= tol) continue;
        const float dist = channel_distance(p, s);
        if (!(dist <= tol)) continue;
        mask[static_cast<std::size_t>((y - in.y0) * iw + (x - in.x0))] =
            soft ? std::clamp((tol - dist) / (0.25f * tol), 0.0f, 1.0f) : 1.0f;
      }
    if (options.limits != replace::Limits::Discontiguous) {
      // The component grows from the pixel of the dab's whole part nearest its centre: one
      // outside the part read is clear, and so is every pixel the component could reach there.
      const std::int64_t sx = std::clamp<std::int64_t>(cx, whole.x0, whole.x1 - 1);
      const std::int64_t sy = std::clamp<std::int64_t>(cy, whole.y0, whole.y1 - 1);
      if (sx < in.x0 || sy < in.y0 || sx >= in.x1 || sy >= in.y1) return;
      detail::keep_component(mask, in, sx, sy);
    }
    for (std::int32_t y = in.y0; y < in.y1; ++y)
      for (std::int32_t x = in.x0; x < in.x1; ++x) {
        const float w = cov[static_cast<std::size_t>((y - in.y0) * iw + (x - in.x0))] *
                        mask[static_cast<std::size_t>((y - in.y0) * iw + (x - in.x0))];
        if (!(w > 0.0f)) continue;
        float* p = work_at(x, y);
        p[nc] *= 1.0f - std::min(w, 1.0f);
        if (p[nc] <= 0.0f) std::fill(p, p + spp, 0.0f);
      }
  });
  if (!sr.is_empty()) detail::finish(*wc);
  return wc->bounds;
}

}  // namespace corvanthel_paint::bg_erase
