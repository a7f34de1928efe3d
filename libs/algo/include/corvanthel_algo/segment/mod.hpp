// The working images of the automatic selectors and the read-only pixel source they sample:
// a selector reads colours only through `Sampler` and analyses a reduced `RgbImage`.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "corvanthel_geom/geom.hpp"

namespace corvanthel_raster {
class Surface;
}

namespace corvanthel_algo::selection {
struct MaskRegion;
}

namespace corvanthel_algo::segment {

namespace gmm {
struct Gmm;
}

using corvanthel_geom::Rect;
using Rgb = std::array<float, 3>;

// A colour picture: width × height (R, G, B) triples in row order, pixel (x, y) at y × width + x.
struct RgbImage {
  std::vector<Rgb> pixels;
  std::size_t width = 0;
  std::size_t height = 0;

  friend bool operator==(const RgbImage&, const RgbImage&) = default;

  // Block means of factor × factor pixels (partial blocks at the right and bottom averaged over
  // what they hold); a copy for a factor of 1 or less.
  static RgbImage downsample(const RgbImage& image, std::size_t factor);
};

// `rgba` pixels of a w × h rectangle flattened over mid grey: each colour (1 − a)·0.5 + a·c with
// a and c clamped to 0..1.
RgbImage flatten(const std::vector<std::array<float, 4>>& rgba, std::size_t w, std::size_t h);

// A read-only pixel source; several pool threads may read one sampler at once.
class Sampler {
 public:
  virtual ~Sampler() = default;
  // Straight RGBA of every pixel of `rect`, row order; empty for an empty rectangle.
  [[nodiscard]] virtual std::vector<std::array<float, 4>> rgba(const Rect& rect) const = 0;
  // `rgba` flattened over mid grey (see `flatten`), with the rectangle's width and height.
  [[nodiscard]] virtual RgbImage rgb(const Rect& rect) const = 0;
  // The rectangle reduced by `factor` in bands of about 64 source rows, read in parallel; every
  // block lies on one grid anchored at the rectangle's corner. `rgb` for a factor of 1 or less.
  [[nodiscard]] RgbImage rgb_scaled(const Rect& rect, std::size_t factor) const;
};

// A sampler over one surface, which the caller keeps alive.
class SurfaceSampler final : public Sampler {
 public:
  explicit SurfaceSampler(const corvanthel_raster::Surface& surface) : surface_(surface) {}
  [[nodiscard]] std::vector<std::array<float, 4>> rgba(const Rect& rect) const override;
  [[nodiscard]] RgbImage rgb(const Rect& rect) const override;

 private:
  const corvanthel_raster::Surface& surface_;
};

// At most about `max` evenly spaced samples, in input order: every ⌈n / max⌉-th one.
std::vector<Rgb> subsample(const std::vector<Rgb>& samples, std::size_t max);

// The reduction factor that brings `rect` to about `budget` pixels: max(1, ⌈√(area / budget)⌉).
std::size_t working_factor(const Rect& rect, std::size_t budget);

// Graph cuts over working images. Labels: 0 free (decided by the cut), 1 fixed foreground, any
// other value fixed background. Costs are what labelling a pixel foreground (`cost_fg`) or
// background (`cost_bg`) costs; the smoothness term between 8-connected neighbours of different
// labels is λ·exp(−β·‖c_p − c_q‖²)/distance.

// Per-pixel data costs −log p under the two models, clamped to −50..200; in parallel.
std::pair<std::vector<float>, std::vector<float>> data_costs(const RgbImage& image,
                                                             const gmm::Gmm& foreground,
                                                             const gmm::Gmm& background);
// The reciprocal of twice the mean squared colour difference of 8-connected neighbours; 0 without
// pairs or contrast.
float contrast_beta(const RgbImage& image);
// One minimum cut: a flag per label entry, set for foreground; fixed pixels keep (label = 1).
std::vector<std::uint8_t> grid_cut(const RgbImage& image, const std::vector<float>& cost_fg,
                                   const std::vector<float>& cost_bg,
                                   const std::vector<std::uint8_t>& labels, float lambda,
                                   float beta);
// The boundary band of a reduced answer re-cut at full resolution, in 192-pixel tiles of `work`
// whose low-resolution footprint holds a boundary flag; results in tile order.
std::vector<std::pair<Rect, std::vector<std::uint8_t>>> refine_band(
    const Sampler& sampler, const Rect& work, std::size_t factor,
    const std::vector<std::uint8_t>& low_mask, const std::vector<std::uint8_t>& boundary,
    std::size_t lw, std::size_t lh, const gmm::Gmm& foreground, const gmm::Gmm& background);

// Mask clean-up and region finishing. Flag masks hold one byte per pixel, 1 in, 0 out.

// 8-connected components numbered from 1 in the order their first pixel is met, and their sizes
// (entry 0 is 0).
std::pair<std::vector<std::uint32_t>, std::vector<std::uint32_t>> components(
    const std::vector<std::uint8_t>& mask, std::size_t w, std::size_t h);
// The pixels of `mask` whose component holds a pixel set in `seeds`.
std::vector<std::uint8_t> keep_seeded(const std::vector<std::uint8_t>& mask,
                                      const std::vector<std::uint8_t>& seeds, std::size_t w,
                                      std::size_t h);
// Drops 8-connected islands below min_island_fraction of the largest and fills enclosed
// 4-connected holes of at most max_hole_fraction of the kept area; holes on the border stay.
std::vector<std::uint8_t> clean_mask(const std::vector<std::uint8_t>& mask, std::size_t w,
                                     std::size_t h, float min_island_fraction,
                                     float max_hole_fraction);
// Moves every edge pixel of a coverage block halfway to the mean of its 3 × 3 block, in place.
void antialias_u8(std::vector<std::uint8_t>& coverage, std::size_t w, std::size_t h);
// The region cropped to the rectangle of its non-zero bytes; absent when there are none.
std::optional<selection::MaskRegion> trim_region(const selection::MaskRegion& region);
// The working-resolution answer `low_mask` (lw × lh, read from `work` reduced by `factor`) as
// anti-aliased, trimmed coverage over `work`, its boundary re-cut at full resolution when a
// foreground model is given.
std::optional<selection::MaskRegion> finish_region(const Sampler& sampler, const Rect& work,
                                                   std::size_t factor,
                                                   const std::vector<std::uint8_t>& low_mask,
                                                   std::size_t lw, std::size_t lh,
                                                   const std::optional<gmm::Gmm>& foreground,
                                                   const gmm::Gmm& background);

}  // namespace corvanthel_algo::segment
