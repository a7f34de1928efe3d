// Edge refinement: smoothing primitives on float planes (width × height values in row order) —
// box means clipped at the borders, Gaussian blur with clamped edges, guided filters with a gray
// or RGB guide, window extremes, edge widths and step morphology — and on top of them Refine Edge,
// colour decontamination, masked copies and region surfaces. Plain functions without state.
// A plane shorter than width × height reads as 0 where it has no values; sizes whose product
// overflows give an empty result.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "corvanthel_algo/segment/mod.hpp"

namespace corvanthel_algo::selection {
struct MaskRegion;
}

namespace corvanthel_algo::matting {

using segment::Rect;
using segment::RgbImage;

// The mean over the (2·radius + 1)-square around every pixel, clipped to the plane; the cost per
// pixel does not depend on the radius (prefix sums in 64-bit floats).
std::vector<float> box_mean(std::span<const float> values, std::size_t width, std::size_t height,
                            std::size_t radius);
// Separable Gaussian of standard deviation `sigma` reaching ⌈3σ⌉ pixels, edges repeated; an
// exact copy below σ = 0.1.
std::vector<float> gaussian_blur(std::span<const float> values, std::size_t width,
                                 std::size_t height, float sigma);
// The input as a locally linear function of a one-channel guide, fitted over windows of `radius`.
std::vector<float> guided_filter_gray(std::span<const float> guide, std::span<const float> input,
                                      std::size_t width, std::size_t height, std::size_t radius,
                                      float eps);
// The same with an RGB guide and a full 3 × 3 covariance per window.
std::vector<float> guided_filter_color(const RgbImage& guide, std::span<const float> input,
                                       std::size_t radius, float eps);

// out(x) = the maximum (or minimum) of line(j) over |j − x| ≤ radius, NaN ignored, at three
// comparisons per sample whatever the radius. `out` holds line.size() slots; the scratch lists
// are reused from call to call.
void running_extreme(std::span<const float> line, std::span<float> out, std::size_t radius,
                     bool is_max, std::vector<float>& scratch_forward,
                     std::vector<float>& scratch_backward);
// The extreme over the (2·radius + 1)-square around every pixel, clipped to the plane.
std::vector<float> max_square(std::span<const float> values, std::size_t width, std::size_t height,
                              std::size_t radius, bool is_max);
// How many pixels the luminance transition around each pixel spans: local contrast over the
// steepest local slope within `radius`; 0 on flat areas.
std::vector<float> edge_width(const RgbImage& image, std::size_t radius);
// Dilation (or erosion) by `steps` unit steps, alternating the 3 × 3 square and the cross;
// neighbours outside the plane are left out.
std::vector<float> morph(std::span<const float> values, std::size_t width, std::size_t height,
                         std::size_t steps, bool dilate);

// ---- Refine Edge ----

// The Refine Edge settings; every field is clamped where it is used, so any value is accepted.
struct RefineParams {
  float radius = 0;      // half-width of the band the guided filter redraws; ≤ 0 switches it off
  float smooth = 0;      // 0..100
  float feather = 0;     // pixels
  float contrast = 0;    // 0..100
  float shift_edge = 0;  // percent, −100..100
  bool smart_radius = false;

  friend bool operator==(const RefineParams&, const RefineParams&) = default;
};

// The selection's values over a rectangle, row order, 0 unselected to 1 selected. Called from
// several workers at once.
using MaskReader = std::function<std::vector<float>(const Rect&)>;

// The selection read by `mask` inside `area`, refined along the image of `sampler` in 256-pixel
// tiles (in parallel) over `area` ∩ `bounds` grown by what the settings reach; trimmed to its
// nonzero bytes, absent when there are none.
std::optional<selection::MaskRegion> refine_mask(const segment::Sampler& sampler,
                                                 const MaskReader& mask, const Rect& area,
                                                 const Rect& bounds, const RefineParams& params);
// The refinement of one w × h plane: the guided band (with an image and radius > 0), then smooth,
// feather, contrast and shift edge.
std::vector<float> refine_buffer(const std::optional<RgbImage>& image, std::span<const float> mask,
                                 std::size_t width, std::size_t height, const RefineParams& params);
// Reads a region as coverage (byte / 255 inside its rectangle, 0 elsewhere). The region must
// outlive the reader.
MaskReader region_reader(const selection::MaskRegion& region);
// Reads a selection surface's first channel. The surface must outlive the reader.
MaskReader surface_reader(const corvanthel_raster::Surface& surface);

// ---- Decontamination, masked copy and region surfaces ----

// A copy of `surface` whose pixels with coverage strictly between 0.02 and 0.98 have their colour
// channels pulled towards the mean colour of the fully covered pixels within
// R = ⌈max(radius, 3)⌉ (or 4R where none is near), by up to `amount` percent; tiles without such
// pixels stay shared with the source.
corvanthel_raster::Surface decontaminate(const corvanthel_raster::Surface& surface,
                                         const selection::MaskRegion& region, float radius,
                                         float amount);
// A surface of the source's mode and sample type with alpha: its colours, and its alpha (or 1)
// times the region's coverage; only tiles with some visible pixel are stored.
corvanthel_raster::Surface masked_copy(const corvanthel_raster::Surface& surface,
                                       const selection::MaskRegion& region);
// The region as an 8-bit grayscale mask surface with default 0, all-zero tiles left out.
corvanthel_raster::Surface region_surface(const selection::MaskRegion& region);

}  // namespace corvanthel_algo::matting
