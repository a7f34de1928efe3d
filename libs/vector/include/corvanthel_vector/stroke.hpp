// Stroke outlines: polylines become small closed polygons (ribbons, joins, caps, dots) of one
// orientation that overlap freely; their non-zero union is the stroke. Also dashing.
// Pure functions apart from appending to the caller's outline; safe from several threads.
#pragma once

#include <optional>
#include <vector>

#include "corvanthel_vector/flatten.hpp"
#include "corvanthel_vector/path.hpp"

namespace corvanthel_vector::stroke {

using corvanthel_geom::Point;
using corvanthel_vector::LineCap;
using corvanthel_vector::LineJoin;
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

// Dash patterns too fine to be drawn dash by dash. A pattern whose period is under a quarter of
// a pixel repeats at least four times across every pixel it passes: its dashes cannot be told
// apart on the device, while drawing them one by one costs work that grows with their number
// (and, where wide dashes cross at corners, with the square of it) for nothing that can be seen.
// Such a stroke is drawn as the solid stroke from its first dash's start to its last dash's end,
// its coverage scaled by the fraction of a period the dashes cover, caps included (on ÷ period
// for butt caps; see dash_coverage); where runs overlap (corners, curves of wide strokes) they
// combine as the solid stroke's do. Along a run this is the exact dashing's average; a pixel
// differs from the exact dashing by at most a quarter of the period. At and above a quarter of a
// pixel every dash is drawn exactly. A pattern whose caps close every gap while each point lies
// under more than 8 capped dashes looks solid at any period (round caps close a gap when the
// scallop they leave is at most 1/512 of a pixel deep) and is drawn the same way; at corners the
// solid stroke's joins are drawn, and square dots (zero-length dashes with square caps) count as
// squares turned with the path.
inline constexpr double kFinestDashPeriod = 0.25;
inline constexpr double kMostDashOverlap = 8;

// Dash patterns dashed exactly whose period is under a pixel: every pixel a straight run of the
// stroke crosses holds about a whole period of it, so where two runs at an angle overlap, what
// one covers of a pixel hardly depends on what the other covers there. Where their pieces cross
// so often that a row cannot be swept exactly, the runs are drawn apart and combined as
// independent coverages (see Rasterizer::add_runs); along a single straight run the dashing
// stays exact. Coarser patterns, whose overlaps are drawn as they fall, keep the sub-rows there.
inline constexpr double kWidestIndependentPeriod = 1.0;

// Whether a stroke with `params` is drawn with its straight runs apart where they cross too often:
// a pattern dashed exactly (no dash_coverage) whose period is under kWidestIndependentPeriod.
[[nodiscard]] bool runs_drawn_apart(const StrokeParams& params);

// The fraction of a run of the stroke that its dashes cover (caps included) when the pattern is
// too fine to be drawn dash by dash; absent for an undashed stroke or a pattern dashed exactly.
[[nodiscard]] std::optional<double> dash_coverage(const StrokeParams& params);

// The whole outline of `polylines`; empty for a width that is not a positive finite number.
// Each polyline restarts the dash pattern. A pattern for which dash_coverage has a value is
// outlined solid (see above): the caller scales the coverage by that fraction. Butt-capped dashes
// that meet across a gap of zero length inside an edge are outlined as one dash, which covers the
// same area (dashes that meet at a point of the polyline stay apart). An outline of more
// than 2^28 vertices (4 GiB of points, more than a render of it could hold as edges), or a dash
// walk of more steps than that along one polyline, is refused with std::length_error.
// `tol` is the render flatness.
[[nodiscard]] Outline stroke_polygons(const std::vector<Polyline>& polylines, const StrokeParams& params, double tol);

}  // namespace corvanthel_vector::stroke
