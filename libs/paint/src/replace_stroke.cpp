// One stroke of the colour replacement brush.
#include <algorithm>
#include <array>
#include <cmath>

#include "corvanthel_base/saturating.hpp"
#include "corvanthel_paint/finite.hpp"
#include "corvanthel_paint/render.hpp"
#include "corvanthel_paint/replace.hpp"
#include "corvanthel_raster/pixel.hpp"
#include "painter.hpp"

namespace corvanthel_paint::replace {

corvanthel_geom::Rect apply_color_replacement(corvanthel_raster::Surface& target,
                                              const dynamics::Stroke& stroke,
                                              const ReplaceOptions& options,
                                              const corvanthel_raster::Surface* selection,
                                              bool lock_alpha,
                                              const std::optional<corvanthel_geom::Rect>& canvas) {
  using corvanthel_geom::Rect;
  const corvanthel_color::PixelFormat fmt = target.format();
  const std::size_t spp = fmt.samples_per_pixel();
  const float tol = options.tolerance > 0.0f ? std::min(options.tolerance, 1.0f) : 0.0f;
  const bool soft = options.anti_alias && options.limits != Limits::FindEdges && tol > 0.0f;
  const auto mode =
      static_cast<corvanthel_color::blend::BlendMode>(24 + static_cast<int>(options.mode));

  std::optional<detail::WorkCopy> wc =
      detail::work_copy(target, stroke.brush, stroke.points, canvas);
  if (!wc) return Rect{0, 0, 0, 0};
  const Rect sr = wc->stroke;
  wc->selection = selection;
  wc->scale = std::clamp(stroke.brush.opacity, 0.0f, 1.0f);
  wc->lock_alpha = lock_alpha;
  // Samples and tolerance tests read the pixels as they were before the stroke: the target's
  // own where no tile is written back yet, which holds every pixel a dab reads.
  // A float sample that is not finite counts as 0 wherever the stroke reads or paints its pixel
  // (finite.hpp): in the samples, in the tolerance tests and under the paint.
  const bool floats = fmt.sample == corvanthel_color::SampleType::F32;
  const auto before = [&](std::int64_t x, std::int64_t y) {
    std::array<float, 8> px{};  // at most four colours and alpha
    const std::span<float> values(px.data(), spp);
    if (x < sr.x0 || x >= sr.x1 || y < sr.y0 || y >= sr.y1) {
      if (canvas) {
        target.read_pixel(std::int32_t(x), std::int32_t(y), values);
        if (floats) zero_non_finite(values.data(), spp);
        return corvanthel_raster::to_rgba(fmt, values);
      }
      // Without one, a centre at the very edge of the coordinate range can lie past a clamped
      // rectangle.
      x = std::clamp<std::int64_t>(x, sr.x0, sr.x1 - 1);
      y = std::clamp<std::int64_t>(y, sr.y0, sr.y1 - 1);
    }
    const float* at = wc->before(x, y);
    if (!floats) return corvanthel_raster::to_rgba(fmt, {at, spp});
    std::copy_n(at, spp, px.data());
    zero_non_finite(values.data(), spp);
    return corvanthel_raster::to_rgba(fmt, values);
  };

  const auto centre = [](const dynamics::Dab& d) {
    return std::pair<std::int32_t, std::int32_t>{
        corvanthel_base::saturating_cast<std::int32_t>(std::floor(d.x)),
        corvanthel_base::saturating_cast<std::int32_t>(std::floor(d.y))};
  };
  std::optional<corvanthel_raster::Rgba> once;
  std::vector<float> cov;
  std::vector<float> mask;
  detail::paint_dabs(
      *wc, stroke.brush, stroke.points, [&](const dynamics::Dab& dab, const Rect& rect) {
        // Only the part of the dab inside the stroke rectangle is drawn: each coverage value
        // depends on its pixel alone.
        const Rect in = rect.intersect(sr);
        wc->context.rasterize(dab, false, in, cov);
        corvanthel_raster::Rgba s{};
        const auto [cx, cy] = centre(dab);
        switch (options.sampling) {
          case Sampling::BackgroundSwatch: s = options.swatch; break;
          case Sampling::Once:
            if (!once) once = before(cx, cy);
            s = *once;
            break;
          case Sampling::Continuous: s = before(cx, cy); break;
        }
        if (in.is_empty()) return;
        const std::int64_t iw = in.width();
        // A transparent seed past the canvas has an empty part to follow, as it has where the
        // surface has no edge.
        const bool seed_in = cx >= in.x0 && cx < in.x1 && cy >= in.y0 && cy < in.y1;
        if (canvas && options.limits != Limits::Discontiguous && !seed_in &&
            !(before(cx, cy)[3] > 0.0f))
          return;
        mask.assign(static_cast<std::size_t>(in.area()), 0.0f);
        for (std::int32_t y = in.y0; y < in.y1; ++y)
          for (std::int32_t x = in.x0; x < in.x1; ++x) {
            if (!(cov[static_cast<std::size_t>((y - in.y0) * iw + (x - in.x0))] > 0.0f)) continue;
            const corvanthel_raster::Rgba p = before(x, y);
            if (!(p[3] > 0.0f)) continue;
            const float dist =
                std::max({std::fabs(p[0] - s[0]), std::fabs(p[1] - s[1]), std::fabs(p[2] - s[2])});
            float m = 0.0f;
            if (soft)
              m = dist > tol ? 0.0f : std::clamp((tol - dist) / (0.25f * tol), 0.0f, 1.0f);
            else
              m = dist <= tol ? 1.0f : 0.0f;
            mask[static_cast<std::size_t>((y - in.y0) * iw + (x - in.x0))] = m;
          }
        if (options.limits != Limits::Discontiguous) detail::keep_component(mask, in, cx, cy);
        for (std::int32_t y = in.y0; y < in.y1; ++y)
          for (std::int32_t x = in.x0; x < in.x1; ++x) {
            const float w = cov[static_cast<std::size_t>((y - in.y0) * iw + (x - in.x0))] *
                            mask[static_cast<std::size_t>((y - in.y0) * iw + (x - in.x0))];
            if (!(w > 0.0f)) continue;
            float* px = wc->at(x, y);
            if (floats) zero_non_finite(px, spp);
            corvanthel_raster::Rgba p = corvanthel_raster::to_rgba(fmt, {px, spp});
            const corvanthel_color::blend::Rgb b = corvanthel_color::blend::blend_rgb(
                mode, {p[0], p[1], p[2]}, {options.paint[0], options.paint[1], options.paint[2]});
            for (int k = 0; k < 3; ++k) p[k] += (b[k] - p[k]) * w;
            corvanthel_raster::from_rgba_into(fmt, p, {px, spp});
          }
      });
  detail::finish(*wc);
  return sr;
}

}  // namespace corvanthel_paint::replace
