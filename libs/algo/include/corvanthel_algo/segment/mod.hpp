// The working images of the automatic selectors and the read-only pixel source they sample:
// a selector reads colours only through `Sampler` and analyses a reduced `RgbImage`.
#pragma once

#include <array>
#include <cstddef>
#include <vector>

#include "corvanthel_geom/geom.hpp"

namespace corvanthel_raster {
class Surface;
}

namespace corvanthel_algo::segment {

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

}  // namespace corvanthel_algo::segment
