// Selection masks: the float form the algorithms work on, the 8-bit tiled surface form a
// document keeps, their conversions, the combination of a new mask with the current selection,
// and feathering. Pure functions, safe from several threads.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "corvanthel_geom/geom.hpp"
#include "corvanthel_raster/surface.hpp"

namespace corvanthel_algo::selection {

using corvanthel_geom::Rect;
using corvanthel_raster::Surface;

// How a new mask meets the current selection.
enum class CombineMode : std::uint8_t { Replace = 0, Add = 1, Subtract = 2, Intersect = 3 };

// min(255, trunc(clamp(v, 0, 1) × 255 + 0.5)); NaN gives 0.
std::uint8_t q8(float v);

// An 8-bit coverage mask over `rect`: exactly width × height bytes, row-major.
struct MaskRegion {
  std::vector<std::uint8_t> data;
  Rect rect;

  friend bool operator==(const MaskRegion&, const MaskRegion&) = default;
};

// q8(value(i)) for every pixel index of `rect`, computed in parallel over rows.
std::vector<std::uint8_t> to_coverage8(const Rect& rect,
                                       const std::function<float(std::size_t)>& value);

// The surface's first channel over `rect`, row-major; all zeros without a surface.
std::vector<float> mask_from_surface(const std::optional<Surface>& surface, const Rect& rect);
// A selection surface (8-bit gray, default 0) holding the bytes over `rect`; all-zero tiles are
// never created.
Surface surface_from_coverage8(std::span<const std::uint8_t> bytes, const Rect& rect);
// A selection surface holding q8 of the mask over `rect`.
Surface mask_to_surface(std::span<const float> mask, const Rect& rect);
// The new selection: `mask` over `rect` combined with `existing` (outside `rect` nothing is
// kept); none when it selects nothing or `rect` is empty.
std::optional<Surface> combine(const std::optional<Surface>& existing, std::span<const float> mask, const Rect& rect,
                               CombineMode mode);
// The same over `area` where the new mask is `mask` over `rect` and 0 in the rest of `area`:
// pixel for pixel what `combine` gives with that mask spelled out over `area`, at a cost that
// follows `rect` and the stored tiles of `existing` rather than `area`. Whole tiles outside
// `rect` with the same existing tile share one result tile.
std::optional<Surface> combine_within(const std::optional<Surface>& existing,
                                      std::span<const float> mask, const Rect& rect,
                                      const Rect& area, CombineMode mode);

// Writes the new mask's values over `band` into `out` (band.width() × band.height(), row-major).
// `band` is a band of rows of the mask's rectangle within the area, at most a tile row high, of
// the full width of that part.
using BandSource = std::function<void(const Rect& band, std::span<float> out)>;

// `combine_within` with the new mask produced a tile row at a time by `source`, so that no
// whole-rectangle mask need exist: the same pixels, with the tiles of each band worked out in
// parallel and every fully selected tile one shared tile.
std::optional<Surface> combine_bands(const std::optional<Surface>& existing,
                                     const BandSource& source, const Rect& rect,
                                     const Rect& area, CombineMode mode);

// The new selection: `region` combined with `existing`. Add and Subtract keep the existing
// selection outside the region's rectangle; Replace and Intersect keep only the region's
// rectangle. None when nothing is selected.
std::optional<Surface> combine_region(const std::optional<Surface>& existing,
                                      const std::optional<MaskRegion>& region, CombineMode mode);

// ---- Lasso ----

// Even-odd fill of the closed outline through `points` (document pixels) over `rect`: four
// sub-scanlines a row with exact span overlap when anti-aliased, pixel centres otherwise.
std::vector<float> polygon(std::span<const std::array<float, 2>> points, const Rect& rect,
                           bool anti_alias);

// ---- Magic wand ----

// The surface's pixels over `rect` as 8-bit straight RGBA, row-major.
std::vector<std::array<std::uint8_t, 4>> rgba8_image(const Surface& surface, const Rect& rect);
// The pixels whose four channels all lie within `tolerance` (8-bit steps) of the pixel at (x, y):
// the 4-connected area around it, or every such pixel; trimmed to the marked pixels (plus one
// pixel of soft edge with `anti_alias`). None when (x, y) is outside `rect`, when `pixels` is
// shorter than `rect`, or when nothing is marked.
std::optional<MaskRegion> wand_region(std::span<const std::array<std::uint8_t, 4>> pixels,
                                      const Rect& rect, std::int32_t x, std::int32_t y,
                                      bool contiguous, bool anti_alias, float tolerance);
// As above, over the 8-bit straight RGBA values of `surface`'s pixels in `rect`: an 8-bit RGB
// surface with alpha is read in place, tile by tile as the region reaches them.
std::optional<MaskRegion> wand_region(const Surface& surface, const Rect& rect, std::int32_t x,
                                      std::int32_t y, bool contiguous, bool anti_alias,
                                      float tolerance);

// ---- Colour range ----

// One sampled colour, with the point it was picked at when picked with the eyedropper.
struct RangeSample {
  float r = 0.0f;
  float g = 0.0f;
  float b = 0.0f;
  std::optional<std::array<float, 2>> position;

  friend bool operator==(const RangeSample&, const RangeSample&) = default;
};

// Closeness of every RGBA pixel to the best matching sample, falling linearly to 0 at
// fuzziness + 1 steps; with `localized`, also by the distance to the sample's point over `range`.
std::vector<float> color_range_samples(std::span<const std::array<float, 4>> pixels,
                                       std::size_t width, std::span<const RangeSample> samples,
                                       bool localized, float fuzziness, float range);
// Closeness of every pixel's hue to `centre` degrees (zero 60° away), weighted by chroma.
std::vector<float> hue_range(std::span<const std::array<float, 4>> pixels, float centre);
// Closeness of every pixel's luminance (0..255) to low..high with a shoulder of `softness`.
std::vector<float> tone_range(std::span<const std::array<float, 4>> pixels, float low, float high,
                              float softness);

// ---- Feather and smooth ----

// Softens a width × height mask with a Gaussian of σ = radius / 2 reaching ⌈3σ⌉ pixels, the
// cost per pixel independent of the radius; values outside the image count as 0. Returns an
// unchanged copy below a radius of 0.2, for an all-zero mask, or when the sizes disagree.
std::vector<float> feather(std::span<const float> mask, std::size_t width, std::size_t height, float radius);
// Rounds off the outline: a box mean of radius round(radius) with the image edges repeated,
// then the curve clamp((v − 0.5) × 4 + 0.5, 0, 1). The curve applies even at radius 0 and to
// every value when the sizes disagree.
std::vector<float> smooth(std::span<const float> mask, std::size_t width, std::size_t height,
                          float radius);

// ---- Exact distances ----

// One-dimensional squared distance transform d(q) = min over p of (q − p)² + f(p), by the lower
// envelope of parabolas, whose meeting points `z` are found in double precision. `d` and `v` hold
// at least f.size() entries, `z` one more.
void dt1(std::span<const float> f, std::span<float> d, std::span<std::size_t> v,
         std::span<double> z);
// Euclidean distance from every pixel to the nearest nonzero byte (about 1e10 when there is
// none); bytes beyond the end of `mask` count as unset. Empty when width × height overflows.
std::vector<float> edt(std::span<const std::uint8_t> mask, std::size_t width, std::size_t height);
// Pixels within `radius` of a pixel at or above 0.5 become 1, with a one-pixel ramp beyond;
// no pixel loses coverage.
std::vector<float> expand(std::span<const float> mask, std::size_t width, std::size_t height,
                          float radius);
// 1 − expand(1 − mask): the unselected part grows by `radius`.
std::vector<float> contract(std::span<const float> mask, std::size_t width, std::size_t height,
                            float radius);
// A band `border_width` wide centred on the selection's edge.
std::vector<float> border(std::span<const float> mask, std::size_t width, std::size_t height,
                          float border_width);

}  // namespace corvanthel_algo::selection
