// Quick Selection: brush strokes over an object grow into a selection of the whole object by a
// geodesic distance that grows only across colour edges, colour models of both sides and one
// graph cut on a reduced window around the stroke, finished at document resolution.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "corvanthel_algo/segment/gmm.hpp"
#include "corvanthel_algo/segment/mod.hpp"

namespace corvanthel_algo::selection {
struct MaskRegion;
}

namespace corvanthel_algo::segment::quick {

using Point = std::array<float, 2>;

// The models and the foreground flags of one working-image segmentation.
struct Segmentation {
  gmm::Gmm foreground;
  gmm::Gmm background;
  std::vector<std::uint8_t> flags;
};

// The selection grown from the stroke `points` (document pixels) with a brush of `brush_size`
// pixels, reading only inside `bounds` and analysing about `budget` pixels; absent when the stroke
// misses the canvas or nothing is selected.
std::optional<selection::MaskRegion> quick_select(const Sampler& sampler, const Rect& bounds,
                                                  const std::vector<Point>& points,
                                                  std::uint64_t budget, float brush_size);
// The pixels `quick_select` visits to paint the seeds of the stroke `points` (each segment's box
// in the working window, widened by the brush): the part of its work that grows with the points.
// The rest is bounded by `budget`.
[[nodiscard]] double stroke_work(const Rect& bounds, const std::vector<Point>& points,
                                 std::uint64_t budget, float brush_size);
// The working pixels within `radius` of the stroke's segments, plus each point's own pixel.
std::vector<std::uint8_t> stroke_mask(const std::vector<Point>& points, float radius,
                                      std::size_t width, std::size_t height);
// The cut of `image` around the seed pixels, with the models it used.
Segmentation segment(const RgbImage& image, const std::vector<std::uint8_t>& seeds);
// How much colour edge a path must cross from the seeds to each pixel; +∞ where none reaches.
std::vector<float> geodesic(const RgbImage& image, const std::vector<std::uint8_t>& seeds);
// A separable 3 × 3 box blur, edges repeating the pixel itself.
RgbImage blur3(const RgbImage& image);
// A nearly flat model over all colours: one Gaussian at mid grey with variance 0.25.
gmm::Gmm broad_model();

}  // namespace corvanthel_algo::segment::quick
