// Resampling of whole surfaces: scaling about the origin with a separable filter, keeping the
// pixels inside a rectangle and moving by whole pixels. All keep the surface's format and default
// pixel; `resize` and `crop_translate_surface` run on the shared TBB pool, the others on the calling
// thread.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "corvanthel_geom/geom.hpp"
#include "corvanthel_raster/surface.hpp"

namespace corvanthel_algo::resample {

// The filters of `resize`, by their numbers; the first three agree with `transform::Interp`.
enum class ResizeFilter : std::uint8_t {
  Nearest = 0,          // box of radius 0.5
  Bilinear = 1,         // tent of radius 1
  Bicubic = 2,          // Catmull-Rom (Keys, a = -0.5), radius 2
  Lanczos = 3,          // windowed sinc of three lobes
  PreserveDetails = 4,  // Lanczos, then an unsharp mask when enlarging
};

// The filter taps of one destination index on one axis: `weights` of consecutive source indices
// from `start`, and the weight `outside` that fell beyond the source window and applies to the
// background (the default pixel).
struct TapSet {
  std::vector<float> weights;
  std::int32_t start = 0;
  float outside = 0.0f;
  friend bool operator==(const TapSet&, const TapSet&) = default;
};

// The inclusive source range onto whose ends `taps` folds indices beyond it (edge replication).
struct TapClamp {
  std::int32_t lo = 0;
  std::int32_t hi = 0;
};

// The taps of destination indices [first, end) in order, for `scale` = destination size over
// source size on this axis: destination d is centred on source position (d + 0.5) / scale - 0.5
// and the kernel stretches by 1 / scale when shrinking. Weights are normalised; with `clamp`
// indices beyond it fold onto its ends; weights on indices outside the inclusive window
// [window_lo, window_hi] move into `outside`. Nearest at a scale of at least 1 takes the one
// nearest source index. A clamp with lo > hi is a broken invariant.
[[nodiscard]] std::vector<TapSet> taps(std::int64_t first, std::int64_t end, ResizeFilter filter,
                                       const std::optional<TapClamp>& clamp, std::int32_t window_lo,
                                       std::int32_t window_hi, double scale);

// The surface scaled about the origin by `sx` horizontally and `sy` vertically, filtered on
// premultiplied colours: the result covers the scaled content bounds, (⌊sx·x0⌋, ⌊sy·y0⌋,
// ⌈sx·x1⌉, ⌈sy·y1⌉). With `clamp`, taps beyond it repeat its edge pixels; without one, the
// surface's default pixel lies beyond the content bounds and mixes into the edges. A pixel whose
// filtered alpha is at most 1e-7 gets colour 0; F32 samples keep over- and undershoot. An empty
// surface, or a scale that is not a finite positive number, gives an empty surface.
[[nodiscard]] corvanthel_raster::Surface resize(const corvanthel_raster::Surface& source,
                                                ResizeFilter filter,
                                                const std::optional<corvanthel_geom::Rect>& clamp,
                                                double sx, double sy);

// The detail sharpening of PreserveDetails on an enlarged result: an unsharp mask of amount 30,
// radius `radius` and threshold 0 over the result, whose scaled bounds are `bounds`.
void sharpen_enlarged(corvanthel_raster::Surface& result, float radius,
                      const corvanthel_geom::Rect& bounds);

// The surface moved by (`dx`, `dy`) whole pixels, with the same format and default pixel.
// Offsets of whole tiles move the tiles themselves (shared with the source); other offsets copy
// tile by tile, so memory follows the stored tiles, not the content bounds. Pixels that would
// land beyond the 32-bit coordinate range are dropped.
[[nodiscard]] corvanthel_raster::Surface translate_surface(
    const corvanthel_raster::Surface& surface, std::int32_t dx, std::int32_t dy);

// Only the pixels of `surface` inside `rect`, at their coordinates, with the same format and
// default pixel: everything else reads as the default. Tiles wholly inside stay shared.
[[nodiscard]] corvanthel_raster::Surface crop_surface(const corvanthel_raster::Surface& surface,
                                                      const corvanthel_geom::Rect& rect);

// `translate_surface(crop_surface(surface, keep), dx, dy)`, the same pixels and tiles: for
// offsets other than whole tiles the destination tiles are written straight from the source on
// the shared pool, with no cropped copy between.
[[nodiscard]] corvanthel_raster::Surface crop_translate_surface(const corvanthel_raster::Surface& surface,
                                                                const corvanthel_geom::Rect& keep,
                                                                std::int32_t dx, std::int32_t dy);

}  // namespace corvanthel_algo::resample
