// Stroke outlines: polylines become small closed polygons (ribbons, joins, caps, dots) of one
// orientation that overlap freely; their non-zero union is the stroke. Also dashing.
// Pure functions apart from appending to the caller's outline; safe from several threads.
#pragma once

#include <vector>

#include "corvanthel_doc/vector.hpp"
#include "corvanthel_vector/flatten.hpp"

namespace corvanthel_vector::stroke {

using corvanthel_doc::vector::LineCap;
using corvanthel_doc::vector::LineJoin;
using corvanthel_geom::Point;
using flatten::Polyline;

// A stroke in pixels, centred on the path (width / 2 on each side).
struct StrokeParams {
  std::vector<double> dashes;  // alternately dash and gap, starting with a dash
  double width = 1.0;
  double miter_limit = 4.0;  // largest ratio of miter length to half width
  double dash_offset = 0.0;
  LineCap cap = LineCap::Butt;
  LineJoin join = LineJoin::Miter;
  friend bool operator==(const StrokeParams&, const StrokeParams&) = default;
};

// A closed polygon without a repeated first point; in an outline always of positive area.
using Polygon = std::vector<Point>;
using Outline = std::vector<Polygon>;

// The whole outline of `polylines`; empty for a width that is not a positive finite number.
// Each polyline restarts the dash pattern, and its dash walk takes at most 10,000,000 steps, past
// which its remaining edges add no dashes. An outline of more than 2^28 vertices (4 GiB of
// points, more than a render of it could hold as edges) is refused with std::length_error.
// `tol` is the render flatness.
[[nodiscard]] Outline stroke_polygons(const std::vector<Polyline>& polylines, const StrokeParams& params, double tol);

}  // namespace corvanthel_vector::stroke
