// Shape Blur, Smart Blur and Lens Blur, and the averaging pieces they share: a footprint as a
// list of horizontal spans, and per-row running sums that give a footprint's mean at any pixel
// with one subtraction per span. Pure functions and plain values.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "corvanthel_algo/filter_params.hpp"
#include "corvanthel_algo/image.hpp"
#include "corvanthel_algo/work_context.hpp"
#include "corvanthel_color/pixel_format.hpp"
#include "corvanthel_geom/geom.hpp"

namespace corvanthel_algo::blur2 {

// One horizontal run of a footprint: row offset `dy`, column offsets `x0` to `x1` inclusive.
struct Span {
  std::int32_t dy = 0, x0 = 0, x1 = 0;
  friend bool operator==(const Span&, const Span&) = default;
};

// A footprint: its runs and its pixel count, the divisor of every mean.
struct Spans {
  std::vector<Span> spans{{0, 0, 0}};
  double area = 1.0;

  // The single pixel.
  [[nodiscard]] static Spans identity() { return {}; }
  friend bool operator==(const Spans&, const Spans&) = default;
};

// Running sums of every row of an interleaved block of `width` × height pixels: entry (row, j,
// channel) is the sum of the row's first j finite samples of that channel, in 64-bit floats.
// Samples that are not finite are counted apart, by kind, in the rows that hold them, so that
// they spoil only the means whose footprints take them.
struct Prefix {
  std::vector<double> table;
  std::size_t width = 0;
  std::size_t height = 0;
  std::size_t channels = 0;
  // Running counts of the samples that are not a number, +∞ and −∞, entry (j, channel) of a row
  // counting its first j samples, for the rows that hold any; `odd_rows` gives each row's first
  // entry in `odd`, or kNoOddRow. Both are empty when every sample is finite.
  static constexpr std::size_t kNoOddRow = std::size_t(-1);
  std::vector<std::array<std::uint32_t, 3>> odd;
  std::vector<std::size_t> odd_rows;

  // Asks `stop` every few rows; the table of a stopped call is unspecified.
  [[nodiscard]] static Prefix of(std::span<const float> samples, std::size_t width,
                                 std::size_t height, std::size_t channels,
                                 const TileStop& stop = TileStop::never());
  // The footprint's mean of every channel at (x, y) of the block into `out`; pixels outside the
  // block count as 0 and still count in the area. More than 8 channels is a broken invariant.
  void mean(const Spans& footprint, std::int64_t x, std::int64_t y,
            std::array<double, 8>& out) const;
  // Sets each of the `channels` means at `out`, of the footprint at (x, y), whose footprint takes
  // a sample that is not finite to what a direct sum gives: not a number where it takes one or
  // both infinities, else the infinity it takes. The other means are left as they are.
  void mend(const Spans& footprint, std::int64_t x, std::int64_t y, double* out) const;
};

// Whether unit coordinates (u, v) = (dx ÷ r, dy ÷ r), y downwards, lie inside the shape.
[[nodiscard]] bool shape_inside(BlurShape shape, float u, float v);
// The footprint of `shape` at `radius`: row by row, the runs of offsets inside it; the identity
// below half a pixel or when nothing is inside. Asks `stop` every few rows; a stopped call gives
// the identity.
[[nodiscard]] Spans shape_spans(BlurShape shape, float radius,
                                const TileStop& stop = TileStop::never());

// The iris of Lens Blur at radius ρ: a polygon of `blades` sides (3..8) with a vertex up at
// rotation 0, its sides bowed out towards the circle by `curvature` (0..1); the identity below
// half a pixel.
[[nodiscard]] Spans iris_spans(float rho, std::uint32_t blades, float curvature, float rotation);

// The three blurs ask `stop` between rows.
// Shape Blur: every pixel the mean of its footprint, premultiplied with alpha (colour 0 where the
// mean alpha is at most 1e-7); outside the image reads 0.
[[nodiscard]] std::vector<float> shape_blur(const Image& image, const corvanthel_geom::Rect& target,
                                            bool alpha, BlurShape shape, float radius,
                                            const TileStop& stop = TileStop::never());

// Smart Blur: in "normal" mode the mean of the offsets (`blur::smart_offsets`) whose colour lies
// within threshold ÷ 255 of the pixel's in every channel; in "edgeOnly" and "overlayEdge" the
// pixels with such a difference to one of their four neighbours white, the others black or as
// they were. Alpha is kept in the edge modes.
[[nodiscard]] std::vector<float> smart_blur(const Image& image, const corvanthel_geom::Rect& target,
                                            corvanthel_color::ColorMode mode, bool alpha,
                                            BlurQuality quality, SmartBlurMode edges, float radius,
                                            float threshold,
                                            const TileStop& stop = TileStop::never());

// Lens Blur: every pixel the mean over the iris at a radius that grows with its depth's distance
// from the focal plane (eight levels of the radius, interpolated), after boosting bright pixels
// and before adding noise hashed from the seed and the document position. Premultiplied with
// alpha; `depth_map` (first channel, document coordinates) serves the "layerMask" depth.
[[nodiscard]] std::vector<float> lens_blur(const Image& image, const corvanthel_geom::Rect& target,
                                           corvanthel_color::ColorMode mode, bool alpha,
                                           const FilterParams::LensBlur& params,
                                           const Image* depth_map,
                                           const TileStop& stop = TileStop::never());

}  // namespace corvanthel_algo::blur2
