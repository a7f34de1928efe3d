// The frame shared by the brushes that paint a work copy of a stroke's rectangle and write it
// back once (mixer, colour replacement, background eraser).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "corvanthel_paint/render.hpp"

namespace corvanthel_paint::detail {

using corvanthel_geom::Rect;
using corvanthel_raster::Surface;

// The work copy of a stroke's rectangle that its dabs are painted into, held in 64 × 64 tiles:
// a tile is read from the target when a dab first reaches it, and blended back into the target
// (`blend_back`) as soon as the last dab that reaches it is painted, so that a stroke holds the
// tiles under its last few dabs, not its rectangle. Until a tile is written back the target keeps
// its pixels there as they were before the stroke.
struct WorkCopy {
  WorkCopy(render::BrushContext brush, Surface& painted)
      : context(std::move(brush)), spp(painted.format().samples_per_pixel()), target(&painted) {}

  render::BrushContext context;
  Rect stroke;  // the dabs' union, within the canvas: the only area read and written
  Rect bounds;  // their union before it is cut to the canvas or the reach
  std::size_t spp = 0;
  // The dabs the stroke placed: with a canvas or a reach only some are painted (see
  // `work_copy`), each knowing its place by its index.
  std::uint64_t placed = 0;
  // Which dabs are painted: those whose rectangle meets it (and the first); all without one.
  std::optional<Rect> area;
  // How the work is blended back (`blend_back`): the selection, the scale of its values and the
  // transparency lock; set before the dabs are painted.
  const Surface* selection = nullptr;
  float scale = 1.0f;
  bool lock_alpha = false;

  // The work values of pixel (x, y) of the stroke rectangle.
  [[nodiscard]] float* at(std::int64_t x, std::int64_t y);
  // The target's values at pixel (x, y) of the stroke rectangle before the stroke; valid until
  // the next call.
  [[nodiscard]] const float* before(std::int64_t x, std::int64_t y);

  static constexpr std::int32_t kSide = 64;
  Surface* target = nullptr;
  // The work tiles, by tile key, kSide × kSide pixels each (those inside the stroke set).
  std::unordered_map<std::uint64_t, std::vector<float>> tiles;
  // The unpainted values of tiles lately read by `before`, at most kBeforeTiles of them.
  std::unordered_map<std::uint64_t, std::vector<float>> befores;
  static constexpr std::size_t kBeforeTiles = 16;
  // The tiles written back, and those still to be, each with the index of its last dab, by
  // that index.
  std::unordered_set<std::uint64_t> written;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> last_dabs;
  std::size_t next_written = 0;
  std::uint64_t cached_key = 0;  // the tile of `cached`, when set
  float* cached = nullptr;
};
// The work copy of the stroke of `brush` along `points` on `target`, over the part of the
// stroke's rectangle inside `canvas` when one is given; none without dabs to paint. With a
// canvas, the dabs that cannot touch it are placed but not painted (the first always is).
// Without one, a `reach` paints only the dabs whose rectangle meets it (and the first), and the
// stroke's rectangle is the part of the union of theirs inside it: for a brush that neither
// changes nor reads anything outside `reach`. The dabs are walked here without being kept, so
// that a stroke's memory does not grow with its length; `paint_dabs` walks them again. Each dab
// painted reads and writes only the part of its rectangle inside the stroke's.
[[nodiscard]] std::optional<WorkCopy> work_copy(Surface& target, const render::BrushSettings& brush,
                                                std::span<const dynamics::StrokePoint> points,
                                                const std::optional<Rect>& canvas = std::nullopt,
                                                const std::optional<Rect>& reach = std::nullopt);
// Hands each dab of the stroke that `wc` paints, with its rectangle, to `paint` in order, as the
// dabs are placed: the same stroke (`brush` and `points`) that made `wc`. After each, the tiles
// no later dab reaches are written back.
void paint_dabs(WorkCopy& wc, const render::BrushSettings& brush,
                std::span<const dynamics::StrokePoint> points,
                const std::function<void(const dynamics::Dab&, const Rect&)>& paint);
// Writes back every tile of the stroke's rectangle not written back yet, those no dab reached
// included.
void finish(WorkCopy& wc);

// The selection's first value at every pixel of `rect` (all 1 without a selection).
[[nodiscard]] std::vector<float> selection_values(const Surface* selection, const Rect& rect);

// `work` blended into `orig` (both over `rect`, in the layout of `fmt`) by m = `scale` ×
// selection: alpha-weighted when the format has alpha and `lock_alpha` is off, else linear with
// the alpha value kept under the lock. A float pixel of `orig` holding a sample that is not
// finite keeps its samples where `work` holds the same bits (the brush left it), and blends from
// 0 in that sample elsewhere: a brush makes the samples of a pixel finite before it reads or
// paints it.
void blend_back(const corvanthel_color::PixelFormat& fmt, const Rect& rect,
                std::vector<float>& orig, const std::vector<float>& work, const Surface* selection,
                float scale, bool lock_alpha);

// Keeps the 4-connected part of the positive values of `mask` (over `area`, row-major) that
// holds the pixel `seed` clamped into `area`; all of it becomes 0 when the seed's value is 0.
void keep_component(std::vector<float>& mask, const Rect& area, std::int64_t seed_x,
                    std::int64_t seed_y);

}  // namespace corvanthel_paint::detail
