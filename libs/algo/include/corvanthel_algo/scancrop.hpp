// Finding the separate photographs on a flatbed scan: the rotated rectangle of each against the
// scan's uniform background. Pure functions that run on the calling thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace corvanthel_algo::scancrop {

// One photograph: its rectangle in full-resolution scan pixels (x right, y down). `width` runs in
// the direction `angle` (degrees from +x towards +y, in −45 … 45); `coverage` is its share of
// the scan.
struct FoundPhoto {
  std::array<double, 2> center{};
  double width = 1.0;
  double height = 1.0;
  double angle = 0.0;
  double coverage = 0.0;
  friend bool operator==(const FoundPhoto&, const FoundPhoto&) = default;
};

struct Point {
  double x = 0.0;
  double y = 0.0;
  friend bool operator==(const Point&, const Point&) = default;
};

// The photographs on a scan of width × height RGBA working pixels (only R, G and B are read), in
// reading order (bands from the top, each left to right); empty when none is found.
[[nodiscard]] std::vector<FoundPhoto> find_photos(std::uint64_t width, std::uint64_t height,
                                                  std::span<const float> pixels);

// Dilation (or erosion) of a 0/1 mask of width × height cells with a (2r + 1)-square element, as
// a horizontal then a vertical pass; erosion counts cells beyond the edge as 0.
[[nodiscard]] std::vector<std::uint8_t> morph(std::span<const std::uint8_t> mask, std::size_t width,
                                              std::size_t height, std::size_t r, bool dilate);

// The convex hull by the monotone chain, counter-clockwise in y-down coordinates' mathematical
// sense, without collinear points.
[[nodiscard]] std::vector<Point> convex_hull(std::vector<Point> points);

// The minimum-area rectangle of a convex hull over the directions of its edges: centre, the side
// along the winning edge as `width`, the other as `height`, the edge's direction as `angle`
// (not yet brought into −45 … 45); coverage 0. A hull of fewer than two points gives a rectangle
// of no size at the first point (or the origin).
[[nodiscard]] FoundPhoto min_area_rect(std::span<const Point> hull);

}  // namespace corvanthel_algo::scancrop
