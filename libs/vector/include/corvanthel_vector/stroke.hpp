// Stroke outlines: polylines become small closed polygons (ribbons, joins, caps, dots) of one
// orientation that overlap freely; their non-zero union is the stroke. Also dashing.
// Pure functions apart from appending to the caller's outline; safe from several threads.
#pragma once

#include <cstdint>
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
// Each polyline restarts the dash pattern. `tol` is the render flatness.
Outline stroke_polygons(const std::vector<Polyline>& polylines, const StrokeParams& params, double tol);

// Appends the pieces of one polyline (ribbons, joins, caps) to `out`.
void stroke_one(const Polyline& line, const StrokeParams& params, Outline& out, double tol);

// Steps the dash walk may take: per call of dash_polyline, and shared by all lines of one
// stroke_polygons call.
inline constexpr std::uint64_t kDashSteps = 10'000'000;
// Dashes one stroke_polygons call strokes at most; later dashes are dropped, so a pattern of
// tiny dashes on a huge path cannot exhaust memory.
inline constexpr std::uint64_t kMaxStrokeDashes = std::uint64_t(1) << 20;
// Vertices one stroke_polygons call emits at most (joins and caps of a hostile path could
// otherwise need billions); pieces past it are dropped.
inline constexpr std::uint64_t kMaxOutlineVertices = std::uint64_t(1) << 22;

// The dashes of `line` as open polylines (the line itself when the pattern is empty).
std::vector<Polyline> dash_polyline(const Polyline& line, const std::vector<double>& dashes,
                                    double dash_offset);

// Appends `polygon` with positive orientation; polygons of area below 1e-12 are dropped.
void emit(Outline& out, Polygon polygon);

// A polygon of the same area as the circle, its vertices at most about `tol` from it.
Polygon circle(double cx, double cy, double r, double tol);

// Appends the cap at end point `p`, `u` the unit direction pointing out of the line.
void cap_piece(LineCap cap, Outline& out, Point p, Point u, double hw, double tol);

}  // namespace corvanthel_vector::stroke
