// What the retouching brushes share: regions of working pixel values cut from a surface, the
// smudge tool's finger, the dense coverage of a whole stroke, and the painting of a source
// region into a surface through such a coverage.
//
// Plain values and functions of their arguments; a Smudge belongs to one stroke.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "corvanthel_color/blend.hpp"
#include "corvanthel_geom/geom.hpp"
#include "corvanthel_paint/dynamics.hpp"
#include "corvanthel_raster/surface.hpp"

namespace corvanthel_paint::retouch {

using corvanthel_color::blend::BlendMode;
using corvanthel_geom::Rect;
using corvanthel_raster::Surface;
using dynamics::Dab;
using dynamics::Stroke;

// A rectangle of interleaved working values: pixel (x, y) starts at
// ((y − rect.y0) × width + (x − rect.x0)) × channels.
struct Region {
  std::vector<float> data;
  Rect rect;
  std::size_t channels = 0;

  // The part inside `r`; a region with rectangle (0, 0, 0, 0) and no values when they do not
  // overlap.
  [[nodiscard]] Region crop(const Rect& r) const;
  [[nodiscard]] float* pixel(std::int32_t x, std::int32_t y) { return data.data() + index(x, y); }
  [[nodiscard]] const float* pixel(std::int32_t x, std::int32_t y) const {
    return data.data() + index(x, y);
  }

 private:
  [[nodiscard]] std::size_t index(std::int32_t x, std::int32_t y) const {
    return (static_cast<std::size_t>(y - rect.y0) * static_cast<std::size_t>(rect.width()) +
            static_cast<std::size_t>(x - rect.x0)) *
           channels;
  }
};

// One dab's coverage (flow applied) over its rectangle, row-major.
struct DabCoverage {
  std::span<const float> values;
  Dab dab;
  Rect rect;
};

// The smudge tool's finger: a patch of colour taken at the first dab and dragged along.
struct Smudge {
  bool has_alpha = false;
  std::size_t alpha = 0;  // index of the alpha value: the mode's colour channel count
  std::optional<std::vector<float>> finger;
  std::optional<std::vector<float>> patch;  // the kept cells, colours premultiplied with alpha
  float strength = 0.5f;
  std::int32_t radius = 0;
  // The cells of the patch that are kept, in its own columns and rows (0 to 2R): those that ever
  // lie over the region; all when absent.
  std::optional<Rect> cells = std::nullopt;

  // Smears one dab into `region` and picks the result up into the patch.
  void dab(Region& region, const DabCoverage& coverage);
  // The pixels of a region over `bounds` that `dab` reads or writes for a dab at `place`,
  // besides those of its coverage: the kept cells' window inside `bounds`, or where the window lies
  // outside, the strip of the edge of `bounds` nearest to it, which the first dab reads its
  // patch from. A region over a rectangle between this and `bounds` takes the same dab.
  [[nodiscard]] Rect reach(const Dab& place, const Rect& bounds) const;
};

// The coverage of a whole stroke (no target format, zoom 1): the bounds of its dabs, and its
// values over `rect`, row-major: the bounds, or their part inside `within` when given (the
// dabs drawn there alone). When `rect` holds more than `max_values` pixels the values are left
// empty: the stroke is drawn into its coverage tiles alone, so that a caller can refuse a stroke
// too large for its work without the dense copy.
struct StrokeCoverage {
  Rect bounds;
  Rect rect;
  std::vector<float> values;
};
[[nodiscard]] StrokeCoverage stroke_coverage(
    const Stroke& stroke, const std::optional<Rect>& within = std::nullopt,
    std::uint64_t max_values = std::numeric_limits<std::uint64_t>::max());

// The coverage of a whole stroke over the part of its bounds inside `within` (as
// `stroke_coverage`), only where it is above 0: runs of pixels in row order (y, x0, x1) and their
// values one after another.
struct SparseCoverage {
  Rect bounds;
  Rect rect;
  std::vector<std::array<std::int32_t, 3>> runs;
  std::vector<float> values;
};
[[nodiscard]] SparseCoverage sparse_stroke_coverage(const Stroke& stroke, const Rect& within);

// Paints `source` (covering `rect`) into `target` through `coverage` (one value per pixel of
// `rect`), the selection, the opacity and the blend mode; `rect`, or (0, 0, 0, 0) when empty.
Rect apply_coverage(Surface& target, const Rect& rect, std::span<const float> coverage,
                    const Surface* selection, bool lock_alpha, const Region& source, BlendMode mode,
                    float opacity);

}  // namespace corvanthel_paint::retouch
