// Sampled data into Bezier paths: tracing a coverage mask into closed subpaths (marching squares
// with saddle resolution, corner detection and least-squares cubic fitting) and fitting a
// freehand stroke into one open subpath. Pure computations, safe from several threads.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "corvanthel_vector/path.hpp"

namespace corvanthel_vector::trace {

using corvanthel_geom::Point;
using corvanthel_geom::Rect;
using corvanthel_vector::Path;
using corvanthel_vector::Segment;
using corvanthel_vector::Subpath;

// A closed list of points (the last connects back to the first).
using Contour = std::vector<Point>;

// A closed subpath per contour of the mask (values ≥ 0.5 are inside), fitted within `tolerance`
// pixels; the first contour combines and later ones exclude, so holes and islands come out
// right. `mask` holds width × height values of `rect`, row by row; samples outside `rect` read
// as `outside`. A mask with fewer values than its rectangle gives an empty path.
[[nodiscard]] Path trace_mask(std::span<const float> mask, const Rect& rect, float outside, double tolerance);

// The contours of the 0.5 level, inside on the left as seen on screen, in the order of their
// first edge (row, column, vertical).
[[nodiscard]] std::vector<Contour> contours(std::span<const float> mask, const Rect& rect, float outside);

// One open subpath through a freehand stroke, or nothing with fewer than two usable points.
[[nodiscard]] std::optional<Subpath> fit_open(std::span<const Point> points, double tolerance);

// Appends cubic segments fitting `points` (at least two) with the end tangents t1 (from the first
// point into the curve) and t2 (from the last point back into it) until each is within the
// squared error limit, splitting at the worst point; `depth` is 0 at the top.
void fit_cubic(std::span<const Point> points, Point t1, Point t2, double limit_sq, std::vector<Segment>& out,
               std::uint32_t depth);

// The least-squares cubic through `points` at parameters `u` with fixed tangent directions.
[[nodiscard]] Segment generate(std::span<const Point> points, std::span<const double> u, Point t1, Point t2);

// The largest squared distance of an interior point from the segment at its parameter, and the
// index of that point (a later point wins a tie).
[[nodiscard]] std::pair<double, std::size_t> max_error(std::span<const Point> points, const Segment& segment,
                                         std::span<const double> u);

}  // namespace corvanthel_vector::trace
