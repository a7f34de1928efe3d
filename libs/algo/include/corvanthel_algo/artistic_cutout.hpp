// Cutout, the Artistic effect that turns a picture into a few flat-coloured shapes with
// straight-edged outlines: brightness levels, regions, the absorption of small regions, traced
// and simplified outlines and their fill. It works on the calling thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "corvanthel_algo/artistic.hpp"
#include "corvanthel_algo/artistic_px8.hpp"

namespace corvanthel_algo::artistic_fx::cutout {

// The settings the three parameters give: the least area a region keeps on its own (pixels), the
// mode-filter passes over the levels and the outlines' tolerance (pixels).
struct CutoutShape {
  double min_area = 0;
  std::uint32_t smooth_passes = 0;
  float tolerance = 0;
};

// The effect's number of brightness levels (2..8) and its settings.
[[nodiscard]] std::pair<std::uint32_t, CutoutShape> shape_of(const artistic::GalleryEffect& effect);

// The brightness level (0..levels − 1) of every pixel of an RGB buffer in 0..255.
[[nodiscard]] std::vector<std::uint8_t> brightness_levels(const std::vector<float>& rgb,
                                                          std::size_t width, std::size_t height,
                                                          std::uint32_t levels);
// One pass of the 3 × 3 mode filter clipped to the image; the centre keeps its level on a tie,
// else the level met first wins.
[[nodiscard]] std::vector<std::uint8_t> mode3(const std::vector<std::uint8_t>& levels,
                                              std::size_t width, std::size_t height);

// The 4-connected regions of equal values, numbered in raster order of their first pixel.
struct Regions {
  std::vector<std::uint32_t> labels;
  std::vector<double> area;
};
[[nodiscard]] Regions label_regions(const std::vector<std::uint32_t>& values, std::size_t width,
                                    std::size_t height);

// Regions under `min_area` merged into the neighbour they share most border with, in up to four
// rounds; the segment map, numbered in raster order of each segment's first pixel.
[[nodiscard]] std::vector<std::uint32_t> absorb_small(const Regions& regions, std::size_t width,
                                                      std::size_t height, double min_area);

// A corner of an outline, and whether three or more pieces (the outside counting as one) meet
// there.
struct TracePoint {
  float x = 0, y = 0;
  bool junction = false;
};
// The outer outlines of the pieces, along pixel corners, each with its piece.
[[nodiscard]] std::vector<std::pair<std::vector<TracePoint>, std::uint32_t>> trace_outlines(
    const std::vector<std::uint32_t>& pieces, std::size_t width, std::size_t height);
// The outline's points that Douglas–Peucker keeps between its anchors at `tolerance`.
[[nodiscard]] std::vector<std::pair<float, float>> simplify(const std::vector<TracePoint>& trace,
                                                            float tolerance);

// The cut-out picture of an RGB buffer in 0..1 (width × height triples), as RGB in 0..1.
[[nodiscard]] std::vector<float> cutout_shaped(const std::vector<float>& rgb, std::size_t width,
                                               std::size_t height, std::uint32_t levels,
                                               const CutoutShape& shape);

// Cutout over an 8-bit image; alpha kept.
[[nodiscard]] px8::Img cutout(const artistic::GalleryEffect& effect, const px8::Img& img);

}  // namespace corvanthel_algo::artistic_fx::cutout
