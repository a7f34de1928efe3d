// The pieces of stroke outlines: one polyline's ribbons, joins and caps, dashing, and the
// limits of the outline builder.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "corvanthel_vector/stroke.hpp"

namespace corvanthel_vector::stroke {

// Steps the dash walk of dash_polyline may take; its remaining edges add no dashes after that.
inline constexpr std::uint64_t kDashSteps = 10'000'000;
// Vertices one outline may hold; a larger one is refused.
inline constexpr std::uint64_t kMaxOutlineVertices = std::uint64_t(1) << 28;
// Steps the outline builder's dash walk may take along one polyline; a walk that would take more
// is refused before it starts. Every dash is at least four vertices of the outline and takes two
// steps, so a walk this long could only build an outline past kMaxOutlineVertices.
inline constexpr std::uint64_t kOutlineDashSteps = kMaxOutlineVertices;

// A box of document pixels, ends included.
struct VisibleBox {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

struct StrokeLimits {
  std::uint64_t steps_per_line = kOutlineDashSteps;
  std::uint64_t vertices = kMaxOutlineVertices;
  // When set, pieces that lie wholly outside this box are left out, and dashes are walked step
  // by step only where the stroke can reach it (the pattern's phase moves over the rest).
  std::optional<VisibleBox> visible;
};

// Chords of a polyline over stretches of curve that no piece of the stroke can reach the visible
// box from (see flatten_parts.hpp): the index of each chord's first point and the length of the
// curve's flattening it stands for, which the dash pattern moves over.
using Chords = std::vector<std::pair<std::size_t, double>>;

// Whether `dashes` cuts a polyline into dashes: some entry is above zero and the pattern's sum is
// a finite number above 1e-9. Otherwise polylines are stroked whole.
[[nodiscard]] bool cuts_dashes(const std::vector<double>& dashes);

// stroke_polygons with other limits.
[[nodiscard]] Outline stroke_polygons(const std::vector<Polyline>& polylines, const StrokeParams& params, double tol,
                                      const StrokeLimits& limits);
// The same, with the chords of each polyline (an entry per polyline, or none). With `runs`, a
// pattern dashed exactly also gets the straight run of each polygon of the outline, in order:
// each straight edge of a polyline (both its ends anchors) is a run of its own, numbered from 1,
// and the pieces along curves share run 0. A piece is on the run of the edge it lies along; a
// join on that of the edge before it. Butt-capped pieces of one straight run never cross one
// another. Other strokes leave `runs` empty.
[[nodiscard]] Outline stroke_polygons(const std::vector<Polyline>& polylines,
                                      const StrokeParams& params, double tol,
                                      const StrokeLimits& limits, const std::vector<Chords>& chords,
                                      std::vector<std::uint32_t>* runs = nullptr);

// Appends the pieces of one polyline (ribbons, joins, caps) to `out`.
void stroke_one(const Polyline& line, const StrokeParams& params, Outline& out, double tol);

// The dashes of `line` as open polylines (the line itself when the pattern is empty).
[[nodiscard]] std::vector<Polyline> dash_polyline(const Polyline& line, const std::vector<double>& dashes,
                                                  double dash_offset);

// std::fmod(x, period) for one period, exactly, also where x is far larger: a dash walk moving
// its pattern over a stretch of 1e125 pixels takes a remainder whose cost otherwise grows with
// the distance between the two exponents. With x = m 2^a and period = p 2^b (m, p integers of 53
// bits), the remainder is (m 2^(a - b) mod p) 2^b, and 2^k mod p is kept for every k it needed.
class PatternRemainder {
 public:
  explicit PatternRemainder(double period);
  [[nodiscard]] double of(double x);

 private:
  double period_;
  std::uint64_t mantissa_ = 0;         // p; 0 when the period is not a positive normal number
  int exponent_ = 0;                   // b
  std::vector<std::uint64_t> powers_;  // 2^k mod p
};

// Appends `polygon` with positive orientation; polygons of area below 1e-12 are dropped.
void emit(Outline& out, Polygon polygon);

// A polygon of the same area as the circle, its vertices at most about `tol` from it.
[[nodiscard]] Polygon circle(double cx, double cy, double r, double tol);

// Appends the cap at end point `p`, `u` the unit direction pointing out of the line.
void cap_piece(LineCap cap, Outline& out, Point p, Point u, double hw, double tol);

}  // namespace corvanthel_vector::stroke
