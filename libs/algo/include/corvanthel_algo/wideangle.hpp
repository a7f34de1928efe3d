// Adaptive wide-angle correction: the settings and line constraints that drive it, the camera
// models that turn a constraint into the curve a straight scene line makes in the photo, and the
// mesh solve that straightens those curves. Plain values and pure functions, safe to share
// between threads.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "corvanthel_algo/mesh_warp.hpp"
#include "corvanthel_algo/transform.hpp"
#include "corvanthel_geom/geom.hpp"
#include "corvanthel_raster/surface.hpp"

namespace corvanthel_algo::wideangle {

using corvanthel_geom::Point;

// The lens projection the correction assumes.
enum class WideModel : std::uint8_t { Auto, Fisheye, Perspective, FullSpherical };

// Whether a corrected line is also made horizontal or vertical.
enum class Orientation : std::uint8_t { Free, Horizontal, Vertical };

// A line of the image that the correction makes straight, from `a` to `b` (document pixels).
struct Constraint {
  Point a;
  Point b;
  Orientation orientation = Orientation::Free;
  friend bool operator==(const Constraint&, const Constraint&) = default;
};

// The settings of one correction. Values are kept as given; users of the settings clamp them.
struct WideAngle {
  WideModel model = WideModel::Auto;
  double focal_length = 0.0;  // millimetres, 0..200 (0: from the image)
  double crop_factor = 1.0;   // 0.1..10
  double scale = 100.0;       // percent, 50..150
  std::vector<Constraint> constraints;
  friend bool operator==(const WideAngle&, const WideAngle&) = default;
};

// The resolved camera of an image rectangle (pixels).
struct Camera {
  double focal = 1.0;  // focal length in pixels
  double cx = 0.0, cy = 0.0;
  double width = 1.0, height = 1.0;
  WideModel model = WideModel::Perspective;  // Auto behaves as perspective

  // The camera of `settings` over `bounds`: the model chosen from the aspect ratio and the
  // 35 mm focal length when automatic, 24 mm (12 mm for an explicit fisheye) when none is given,
  // the 36 mm frame across the longer side.
  [[nodiscard]] static Camera for_settings(const WideAngle& settings, const corvanthel_geom::Rect& bounds);
  // The unit viewing direction (x, y, z) of a pixel.
  [[nodiscard]] std::array<double, 3> ray(Point pixel) const;
  // The pixel of a direction; nothing behind a perspective camera.
  [[nodiscard]] std::optional<Point> pixel(const std::array<double, 3>& direction) const;
  // The curve of the scene line from `a` to `b`: `segments` + 1 samples along the great circle
  // of their rays, less those that do not project.
  [[nodiscard]] std::vector<Point> arc(Point a, Point b, unsigned segments) const;
};

// A solved correction mesh over one rectangle.
struct WideMesh {
  // (cols + 1)·(rows + 1) nodes row by row: the source is the node's grid place, the destination
  // where it goes.
  std::vector<warp::MeshVertex> nodes;
  std::vector<std::vector<Point>> arcs;  // each constraint's curve, in source pixels
  unsigned cols = 0, rows = 0;
  double max_deviation = 0.0;  // output pixels: the worst mapped curve sample off its chord

  // Where a source point goes, for the rectangle the mesh was solved for (points outside take
  // the image of the nearest point inside).
  [[nodiscard]] Point map(const corvanthel_geom::Rect& bounds, Point p) const;
  // Two triangles a cell, row by row.
  [[nodiscard]] std::vector<warp::Triangle> triangles() const;
};

// The mesh that makes every constraint's curve straight (and level or plumb where asked) while
// the grid keeps its shape, scaled about the centre by the settings' scale.
[[nodiscard]] WideMesh solve(const WideAngle& settings, const corvanthel_geom::Rect& bounds);

// `surface` rendered through the mesh solved for `bounds`.
[[nodiscard]] corvanthel_raster::Surface apply(const corvanthel_raster::Surface& surface,
                                               const corvanthel_geom::Rect& bounds,
                                               const WideAngle& settings, transform::Interp interpolation);

}  // namespace corvanthel_algo::wideangle
