// The features of a selection: its 8-connected regions of selected pixels, each with its pixel
// count, contour length, bounds and gray statistics, and the summary of all of them that a
// selection measurement reports first. Pure functions of their inputs; the gray conversion, the
// rows' runs, the perimeter pass and the regions' statistics fan out over the shared
// data-parallel pool and join before they return, their results the same on any number of
// threads.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "corvanthel_engine/error.hpp"
#include "corvanthel_geom/geom.hpp"

namespace corvanthel_engine::analysis_cmds {

// One region of selected pixels. The gray values are in the document's value range (the depth
// range times the 0..1 gray).
struct Feature {
  std::array<std::uint64_t, 256> histogram{};  // pixels per gray bin, the gray clamped to 0..1
  double area = 0;
  double perimeter = 0;
  corvanthel_geom::Rect bounds{0, 0, 0, 0};  // document pixels
  double gray_min = 0;
  double gray_max = 0;
  double gray_mean = 0;
  double gray_median = 0;
};

// The gray of each pixel of a straight-alpha RGBA buffer: 0.3 red + 0.59 green + 0.11 blue in
// single precision; alpha is ignored.
[[nodiscard]] std::vector<float> gray_image(std::span<const float> rgba);

// The median of quantised gray values (0..65535) as 0..1: the middle value, or for an even count
// the mean of the two middle ones; 0 for none. Reorders `values`.
[[nodiscard]] double median(std::span<std::uint16_t> values);

// The quantised form of a gray value for the median: clamped to 0..1, times 65535 in single
// precision, rounded half away from zero.
[[nodiscard]] std::uint16_t quantised(float gray);

// The regions of the w × h rectangle at (x0, y0) whose `mask` bytes are 1, numbered by their
// first pixel in raster order, measured against `gray` (w × h values, nominally 0..1) and scaled
// by `depth_range` (255, 32768 or 1). Refused with the engine's memory message when the regions'
// records would not fit in the machine's memory, before any is allocated.
[[nodiscard]] Result<std::vector<Feature>> measure_features(std::span<const std::uint8_t> mask,
                                                            std::span<const float> gray,
                                                            std::uint32_t w, std::uint32_t h,
                                                            std::int32_t x0, std::int32_t y0,
                                                            double depth_range);

// The whole selection as one feature: summed histograms, areas and perimeters, the union of the
// bounds, the extreme grays, the area-weighted mean and the median of every selected pixel's
// quantised gray (`all_quantised`, which it reorders).
[[nodiscard]] Feature summary(std::span<const Feature> features,
                              std::span<std::uint16_t> all_quantised, double depth_range);

}  // namespace corvanthel_engine::analysis_cmds
