// The frame shared by the brushes that paint a work copy of a stroke's rectangle and write it
// back once (mixer, colour replacement, background eraser).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "corvanthel_paint/render.hpp"

namespace corvanthel_paint::detail {

using corvanthel_geom::Rect;
using corvanthel_raster::Surface;

// The work copy of a stroke's rectangle that its dabs are painted into.
struct WorkCopy {
  render::BrushContext context;
  Rect stroke;              // the dabs' union, within the canvas: the only area read and written
  Rect bounds;              // their union before it is cut to the canvas or the reach
  std::vector<float> orig;  // the target's values over `stroke`
  std::vector<float> work;  // the copy that is painted
  std::size_t spp = 0;
  // The dabs the stroke placed: with a canvas or a reach only some are painted (see
  // `work_copy`), each knowing its place by its index.
  std::uint64_t placed = 0;
  // Which dabs are painted: those whose rectangle meets it (and the first); all without one.
  std::optional<Rect> area;

  // The work values of pixel (x, y) of the stroke rectangle.
  [[nodiscard]] float* at(std::int64_t x, std::int64_t y) {
    return work.data() +
           static_cast<std::size_t>((y - stroke.y0) * stroke.width() + (x - stroke.x0)) * spp;
  }
};
// The work copy of the stroke of `brush` along `points` on `target`, over the part of the
// stroke's rectangle inside `canvas` when one is given; none without dabs to paint. With a
// canvas, the dabs that cannot touch it are placed but not painted (the first always is).
// Without one, a `reach` paints only the dabs whose rectangle meets it (and the first), and the
// stroke's rectangle is the part of the union of theirs inside it: for a brush that neither
// changes nor reads anything outside `reach`. The dabs are walked here without being kept, so
// that a stroke's memory does not grow with its length; `paint_dabs` walks them again.
[[nodiscard]] std::optional<WorkCopy> work_copy(const Surface& target,
                                                const render::BrushSettings& brush,
                                                std::span<const dynamics::StrokePoint> points,
                                                const std::optional<Rect>& canvas = std::nullopt,
                                                const std::optional<Rect>& reach = std::nullopt);
// Hands each dab of the stroke that `wc` paints, with its rectangle, to `paint` in order, as the
// dabs are placed: the same stroke (`brush` and `points`) that made `wc`.
void paint_dabs(const WorkCopy& wc, const render::BrushSettings& brush,
                std::span<const dynamics::StrokePoint> points,
                const std::function<void(const dynamics::Dab&, const Rect&)>& paint);

// The selection's first value at every pixel of `rect` (all 1 without a selection).
[[nodiscard]] std::vector<float> selection_values(const Surface* selection, const Rect& rect);

// `work` blended into `orig` over `rect` by m = `scale` × selection, then written to `target`:
// alpha-weighted when the format has alpha and `lock_alpha` is off, else linear with the alpha
// value kept under the lock. A float pixel of `orig` holding a sample that is not finite keeps
// its samples where `work` holds the same bits (the brush left it), and blends from 0 in that
// sample elsewhere: a brush makes the samples of a pixel finite before it reads or paints it.
void write_back(Surface& target, const Rect& rect, std::vector<float>& orig,
                const std::vector<float>& work, const Surface* selection, float scale,
                bool lock_alpha);

// Keeps the 4-connected part of the positive values of `mask` (over `area`, row-major) that
// holds the pixel `seed` clamped into `area`; all of it becomes 0 when the seed's value is 0.
void keep_component(std::vector<float>& mask, const Rect& area, std::int64_t seed_x,
                    std::int64_t seed_y);

}  // namespace corvanthel_paint::detail
