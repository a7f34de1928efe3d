// Perspective planes of a photographed scene: quadrilaterals on the image lifted into 3-D through
// a pinhole camera, planes torn off an edge of another at an angle, content pasted onto a plane
// with its real proportions, and a clone brush whose dabs keep their size and offset on the
// planes. Plain values; the functions only read what they are given (`clone_stroke` writes its
// target), so different scenes may be used from different threads.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "corvanthel_algo/homography.hpp"
#include "corvanthel_geom/geom.hpp"
#include "corvanthel_raster/surface.hpp"

namespace corvanthel_algo::vanishing {

using corvanthel_geom::Point;

// Four image corners in canvas pixels: top-left, top-right, bottom-right, bottom-left, the images
// of the unit-square corners (0, 0), (1, 0), (1, 1), (0, 1). Edge k runs from corner k to corner
// (k + 1) mod 4: 0 top, 1 right, 2 bottom, 3 left.
using Quad = std::array<Point, 4>;

// A point of camera space: X right, Y down, Z along the viewing direction.
struct Vec3 {
  double x = 0, y = 0, z = 0;
  friend bool operator==(const Vec3&, const Vec3&) = default;
};

// A quadrilateral lifted into 3-D: its corners on one plane at unit distance from the camera, in
// the quad's corner order, all in front of it.
struct VpPlane {
  std::array<Vec3, 4> corners{};
  Point center;             // the principal point used
  double focal_length = 0;  // the focal length used, in pixels

  friend bool operator==(const VpPlane&, const VpPlane&) = default;

  // The plane whose vanishing directions the quad's two edge pairs give, seen from a camera with
  // principal point `center` and focal length `focal`. Never fails: a quad seen edge-on gives a
  // plane whose corners lie far away.
  [[nodiscard]] static VpPlane lift(const Quad& quad, Point center, double focal);
  // The focal length at which the quad's two vanishing directions are perpendicular; nothing
  // when an edge pair is parallel on the image or no focal length makes them perpendicular.
  [[nodiscard]] static std::optional<double> focal(const Quad& quad, Point center);
};

// A plane as paste and clone measure it: the map from the unit square onto its quad, and its
// extent in space along u (edges 0 and 2) and along v (edges 3 and 1), so that
// (u·width, v·height) are distances on the real surface.
struct PlaneFrame {
  Homography homography;
  double width = 0;
  double height = 0;
  friend bool operator==(const PlaneFrame&, const PlaneFrame&) = default;
};

struct Scene {
  std::vector<Quad> planes;
  double focal = 0;
  Point center;

  // Plane `index` measured with the scene's camera; nothing when its quad gives no homography.
  // An index out of range is a broken invariant, as in `tear_off` and `paste`.
  [[nodiscard]] std::optional<PlaneFrame> frame(std::size_t index) const;
  // The last plane whose quad holds `p` (later planes win where planes overlap); nothing outside
  // every plane.
  [[nodiscard]] std::optional<std::size_t> plane_at(Point p) const;
  // A new plane sharing edge `edge` (0..3) of plane `index`, folded about it by `angle` degrees
  // (180 continues the plane, 90 folds it square) and reaching `depth` times the parent's extent
  // across the edge (at least 0.05); appended, and its index answered. Nothing, and no change,
  // when both folds would pass behind the camera.
  std::optional<std::size_t> tear_off(std::size_t index, std::uint32_t edge, double angle,
                                      double depth);
};

// The tiles `paste` with these arguments can make at most, for callers that estimate its memory
// before they paste: none of them lies outside the plane's corners.
[[nodiscard]] std::size_t paste_tile_count(const Scene& scene, std::size_t index,
                                           const corvanthel_geom::Rect& rect, Point at,
                                           double width);

// The pixels of `source` inside `rect` laid onto plane `index` in canvas space: the rectangle's
// top-left corner at the plane coordinates `at`, its width the fraction `width` of the plane's,
// its pixels square on the real surface, resampled bicubically; what falls outside the plane is
// transparent. Nothing when the plane gives no frame or the rectangle is empty.
[[nodiscard]] std::optional<corvanthel_raster::Surface> paste(
    const Scene& scene, std::size_t index, const corvanthel_raster::Surface& source,
    const corvanthel_geom::Rect& rect, Point at, double width);

// Clone dabs along `points` painted into `target`: the plane under the first point sizes every
// dab (`size` pixels across, measured horizontally at the first point, then kept on the plane)
// and the source, the pixels of `target` before the first dab around `source`, keeps its offset
// on the planes. `hardness` (0..1, at most 0.99) is the fraction of the radius painted fully;
// `opacity` (0..1) scales every dab. Dabs whose box exceeds 4096 pixels on a side are skipped.
// Answers the number of dabs that reached a pixel; 0 when either point lies outside every plane.
std::size_t clone_stroke(const Scene& scene, corvanthel_raster::Surface& target, Point source,
                         std::span<const Point> points, double size, double hardness,
                         float opacity);
// The pixels of the boxes of the dabs that `clone_stroke` with these arguments paints, for
// callers that bound the work before they paint.
[[nodiscard]] std::uint64_t clone_stroke_pixels(const Scene& scene, Point source,
                                                std::span<const Point> points, double size);

}  // namespace corvanthel_algo::vanishing
