// An independent reference for coverage: exact per-pixel area computed the slow, obvious way.
// Each pixel row is cut at every end point and at every crossing of two segments, found by
// testing all pairs; in each slice between those heights the segments do not cross, so the
// inside of the combined shape is a set of trapezoids, each clipped against every pixel square
// it touches and measured by the shoelace formula.
#pragma once

#include <vector>

#include "corvanthel_geom/geom.hpp"
#include "corvanthel_vector/path.hpp"
#include "corvanthel_vector/stroke.hpp"

namespace corvanthel_vector::oracle {

using corvanthel_geom::Point;
using corvanthel_geom::Rect;
using corvanthel_vector::FillRule;
using corvanthel_vector::PathOp;

struct Part {
  std::vector<std::vector<Point>> polygons;  // each closed
  PathOp op = PathOp::Combine;
  FillRule rule = FillRule::NonZero;
};

struct Scene {
  std::vector<Part> parts;
  bool inverted = false;
};

// `count` thin quads (half `width` wide) through `centre`, `radius` long each side, turned
// evenly about it over half a turn: every quad crosses all the others there.
std::vector<std::vector<Point>> spokes(int count, Point centre, double radius, double width);

// The parts of a path's interior, flattened within `flatness`, as the fill of a path is defined:
// a subpath and the Join subpaths after it form one part.
Scene fill_scene(const corvanthel_vector::Path& path, double flatness);

// The stroke outline of a path as one non-zero part, flattened as stroke_rasterizer does.
Scene stroke_scene(const corvanthel_vector::Path& path, const stroke::StrokeParams& params,
                   double flatness);

// The stroke outline as its dashes define it, piece by piece: each flattened polyline cut by
// dash_polyline and each dash outlined by stroke_one, as one non-zero part.
Scene dash_scene(const corvanthel_vector::Path& path, const stroke::StrokeParams& params,
                 double flatness);

// Exact coverage of every pixel of `rect`, rows top to bottom, in f64.
std::vector<double> coverage(const Scene& scene, const Rect& rect);

}  // namespace corvanthel_vector::oracle
