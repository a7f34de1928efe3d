// Source images placed on the canvas by inverse mapping: every target pixel centre is mapped back
// into the source and sampled bilinearly; outside the source the pixel stays transparent.
#include "corvanthel_algo/warp.hpp"

#include <cmath>
#include <functional>
#include <vector>

namespace corvanthel_algo::warp {

namespace {

using corvanthel_geom::Point;
using corvanthel_raster::Surface;

// Walks the target row by row and asks `back` for the source position of each pixel centre; a
// pixel with no position, or a non-finite one, keeps the zeros it started with.
Surface place(const Surface& source, const corvanthel_geom::Rect& target,
              const std::function<std::optional<Point>(Point)>& back) {
  Surface out(source.format());
  const auto bounds = source.content_bounds();
  if (target.is_empty() || bounds.is_empty()) return out;
  const std::size_t spp = source.format().samples_per_pixel();
  const auto pixels = source.read_region(bounds);
  const std::int64_t w = bounds.width(), h = bounds.height();
  const auto at = [&](std::int64_t x, std::int64_t y, std::size_t c) -> float {
    // Taps beyond the content read as zero, so the outermost samples fade out instead of ending in
    // a hard step.
    if (x < 0 || y < 0 || x >= w || y >= h) return 0.0f;
    return pixels[(static_cast<std::size_t>(y) * static_cast<std::size_t>(w) +
                   static_cast<std::size_t>(x)) *
                      spp +
                  c];
  };
  std::vector<float> values(static_cast<std::size_t>(target.area()) * spp, 0.0f);
  std::size_t i = 0;
  // `i` advances in the inner loop's increment, so a pixel skipped by `continue` still moves the
  // write position on by one pixel.
  for (std::int32_t y = target.y0; y < target.y1; ++y)
    for (std::int32_t x = target.x0; x < target.x1; ++x, i += spp) {
      const auto p = back({x + 0.5, y + 0.5});
      if (!p || !std::isfinite(p->x) || !std::isfinite(p->y)) continue;
      // Sample centres lie at half coordinates; subtracting the origin and 0.5 makes whole numbers
      // fall on samples. With bounds.x0 = 10, p->x = 12.5 gives sx = 2, column 2 unmixed; 12.75
      // gives 2.25, a quarter of column 3.
      const double sx = p->x - bounds.x0 - 0.5, sy = p->y - bounds.y0 - 0.5;
      // Further out than this all four taps are zero. The test also bounds the values before the
      // casts to integers below.
      if (sx < -1.0 || sy < -1.0 || sx > static_cast<double>(w) || sy > static_cast<double>(h))
        continue;
      const auto x0 = static_cast<std::int64_t>(std::floor(sx));
      const auto y0 = static_cast<std::int64_t>(std::floor(sy));
      const float fx = static_cast<float>(sx - static_cast<double>(x0));
      const float fy = static_cast<float>(sy - static_cast<double>(y0));
      for (std::size_t c = 0; c < spp; ++c) {
        const float top = at(x0, y0, c) * (1 - fx) + at(x0 + 1, y0, c) * fx;
        const float bottom = at(x0, y0 + 1, c) * (1 - fx) + at(x0 + 1, y0 + 1, c) * fx;
        values[i + c] = top * (1 - fy) + bottom * fy;
      }
    }
  out.write_region(target, values);
  out.prune();
  return out;
}

}  // namespace

Surface place_source(const Surface& source, const corvanthel_geom::Rect& target,
                     const corvanthel_geom::Affine& transform,
                     const std::optional<corvanthel_geom::warp::Warp>& /*warp*/) {
  const auto inverse = transform.inverse();
  // Without an inverse no target pixel can be traced back, so the result is a blank surface in the
  // source's format.
  if (!inverse) return Surface(source.format());
  return place(source, target, [&](Point p) -> std::optional<Point> { return inverse->apply(p); });
}

Surface place_source_projective(const Surface& source, const corvanthel_geom::Rect& target,
                                const Homography& placement) {
  const auto inverse = Homography::inverse(placement);
  if (!inverse) return Surface(source.format());
  return place(source, target, [&](Point p) -> std::optional<Point> { return inverse->map(p); });
}

}  // namespace corvanthel_algo::warp
