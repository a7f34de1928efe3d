// Painting colour into one surface through a per-pixel coverage: the Paint Bucket's fill of the
// magic-wand region around a seed, gradients between two points, and the tile-parallel
// compositor both use (which the pattern fill drives with a source of its own). The surface is
// changed in place; the caller owns the document edit and its undo step.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "corvanthel_color/blend.hpp"
#include "corvanthel_geom/geom.hpp"
#include "corvanthel_raster/pixel.hpp"
#include "corvanthel_raster/surface.hpp"

namespace corvanthel_algo::paint {

using corvanthel_color::blend::BlendMode;
using corvanthel_geom::Rect;
using corvanthel_raster::Rgba;
using corvanthel_raster::Surface;

// A colour at `position` along a gradient (0 at its start, 1 at its end), straight RGBA with
// the gradient's transparency already in its alpha.
struct GradientStop {
  float position = 0.0f;
  Rgba color{0.0f, 0.0f, 0.0f, 1.0f};
  friend bool operator==(const GradientStop&, const GradientStop&) = default;
};

// 0 linear, 1 radial, 2 angle, 3 reflected, 4 diamond; any larger code draws as diamond.
enum class GradientShape : std::uint8_t {
  Linear = 0,
  Radial = 1,
  Angle = 2,
  Reflected = 3,
  Diamond = 4
};

// The colour to paint at pixel (x, y), and how much of it reaches that pixel.
using Source = std::function<Rgba(std::int32_t, std::int32_t)>;
using Coverage = std::function<float(std::int32_t, std::int32_t)>;

// Composites `source` onto `target` over `area` in `mode`, each pixel weighted by `coverage`
// (pixels whose coverage is not above 0 are left alone, their source never asked for). Only
// tiles with a covered pixel are read and written, so the rest keep their shared storage.
// `preserve_alpha` keeps every pixel's alpha.
void composite_area(Surface& target, const Rect& area, const Source& source,
                    const Coverage& coverage, BlendMode mode, bool preserve_alpha);

// Fills the wand region around (x, y), sampled and grown within `area` of `target` alone, with
// `color` at `opacity`, under `selection` when there is one. Each of the four 8-bit components
// of a region pixel lies within `tolerance` of the seed's; `contiguous` keeps the 4-connected
// area around the seed; `anti_alias` softens the region's edge by one pixel. False, with
// nothing read or written, when the seed lies outside `area`.
bool bucket_fill(Surface& target, const Rect& area, std::int32_t x, std::int32_t y, bool contiguous,
                 bool anti_alias, const Rgba& color, const std::optional<Surface>& selection,
                 float tolerance, float opacity, bool preserve_alpha);

// The gradient's parameter at pixel (x, y), sampled at the pixel's centre, clamped to 0..1 and
// reversed when asked.
[[nodiscard]] float gradient_t(GradientShape shape, std::array<float, 2> start,
                               std::array<float, 2> end, bool reverse, std::int32_t x,
                               std::int32_t y);
// The colour of the stops at parameter `t`; transparent black without stops.
[[nodiscard]] Rgba gradient_color(std::span<const GradientStop> stops, float t);

// Paints the gradient from `start` to `end` over `area` in `mode` at `opacity`, under
// `selection` when there is one; `dither` adds half an 8-bit step of fixed noise at most.
void paint_gradient(Surface& target, const Rect& area, GradientShape shape,
                    std::span<const GradientStop> stops, bool reverse, BlendMode mode, bool dither,
                    std::array<float, 2> start, std::array<float, 2> end, float opacity,
                    const std::optional<Surface>& selection, bool preserve_alpha);

// What compositing one colour does to 8-bit RGBA pixels when each colour channel's result
// depends on that channel and the pixel's alpha alone (a separable mode, no coverage that varies
// from pixel to pixel): the result of every (value, alpha) pair, made by the compositor itself
// over the pixels of `pairs` and then looked up.
class PairTable {
 public:
  // The 65,536 pixels (v, v, v, a) of every pair, row a and column v, as straight RGBA bytes.
  [[nodiscard]] static std::vector<std::uint8_t> pairs();
  // `results` are those pixels after the compositing, in the same order (65,536 pixels).
  explicit PairTable(std::vector<std::uint8_t> results);
  // Each of the `n` RGBA pixels at `src`, looked up, into `dst` (which may be `src`).
  void apply(const std::uint8_t* src, std::uint8_t* dst, std::size_t n) const;

 private:
  std::vector<std::uint8_t> results_;
};

// The tiles of the 256 × 256 grid that `area` meets, each clipped to it, tile rows first.
[[nodiscard]] std::vector<Rect> area_tiles(const Rect& area);

}  // namespace corvanthel_algo::paint
