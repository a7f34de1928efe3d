// Paths of primitive and live shapes: rectangles, rounded rectangles, ellipses, polygons and
// stars, and lines with a weight. Each result has one closed Combine subpath, NonZero fill.
// Pure functions, safe from several threads.
#pragma once

#include <array>
#include <cstdint>

#include "corvanthel_vector/path.hpp"

namespace corvanthel_vector::shapes {

using corvanthel_vector::LiveShape;
using corvanthel_vector::Path;

// The quarter-circle handle factor 4/3·(√2 − 1).
inline constexpr double kCircle = 0.5522847498307935;

// Corner knots at (x, y), (x + w, y), (x + w, y + h), (x, y + h).
[[nodiscard]] Path rect(double x, double y, double w, double h);
// Four smooth knots (top, right, bottom, left) of the ellipse in the box.
[[nodiscard]] Path ellipse(double x, double y, double w, double h);
// A rectangle extending right and down from (x, y) by |w| × |h| with corner radii top-left,
// top-right, bottom-right, bottom-left, scaled down together so that they never overlap.
[[nodiscard]] Path rounded_rect(const std::array<double, 4>& radii, double x, double y, double w, double h);
// A regular polygon of 3 to 100 sides in the circumscribed ellipse of the box, point 0 at the
// top; a star of 2·sides points when 0 < star_ratio < 1.
[[nodiscard]] Path polygon(std::uint32_t sides, double x, double y, double w, double h, double star_ratio);
// The quadrilateral of thickness `weight` around the segment (x1, y1) – (x2, y2).
[[nodiscard]] Path line(double x1, double y1, double x2, double y2, double weight);
// The path of a live shape.
[[nodiscard]] Path live_path(const LiveShape& shape);

}  // namespace corvanthel_vector::shapes
