// Flattening of cubic subpaths into polylines within a flatness, with anchor flags.
// Pure functions: no state, safe from several threads.
#pragma once

#include <vector>

#include "corvanthel_geom/geom.hpp"
#include "corvanthel_vector/path.hpp"

namespace corvanthel_vector::flatten {

using corvanthel_geom::Point;

// One flattened subpath. `is_anchor` has one flag per point: true at the first point and at the
// end points of source segments (and at dash ends after dashing). A closed polyline does not
// repeat its first point; the closing edge is implicit.
struct Polyline {
  std::vector<Point> points;
  std::vector<bool> is_anchor;
  bool closed = false;
  friend bool operator==(const Polyline&, const Polyline&) = default;
};

// Largest number of points that curved segments may add to the polylines of one path (shared
// by its subpaths when the caller passes one budget along). A curved segment that would pass it
// is taken as its chord, so a path with millions of huge curves cannot exhaust memory (each
// segment is already capped at 65,536 points).
inline constexpr std::size_t kMaxCurvePoints = std::size_t(1) << 22;

// The polyline of `subpath` whose curves stray at most `flatness` pixels from the path (finer
// for short segments, never below 1e-4).
[[nodiscard]] Polyline flatten_subpath(const corvanthel_vector::Subpath& subpath, double flatness);
// The same, drawing curve points from `curve_budget` (decreased by the points used).
[[nodiscard]] Polyline flatten_subpath(const corvanthel_vector::Subpath& subpath, double flatness,
                                       std::size_t& curve_budget);

}  // namespace corvanthel_vector::flatten
