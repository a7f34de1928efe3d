// Warps: Bezier meshes, the preset warp styles and the warp of a layer.
// Plain values and pure functions: safe to use from any number of threads.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "corvanthel_geom/geom.hpp"

namespace corvanthel_geom::warp {

// The parameters (u across, v down) of a mesh point.
struct MeshParam {
  double u = 0.0;
  double v = 0.0;
  friend constexpr bool operator==(const MeshParam&, const MeshParam&) = default;
};

// Control points and mapped points are `Point`s, pairs of 64-bit floats in document coordinates.

// A grid of bicubic Bezier patches split along parameter lines in u (`us`) and v (`vs`).
// With nu = us.size() and nv = vs.size() the grid has (3·nu − 2) columns and (3·nv − 2) rows of
// control points, stored row by row from the top; neighbouring patches share their common edge.
// The operations expect at least two strictly ascending values from 0 to 1 in `us` and `vs`
// and a grid of exactly that size; a grid of the wrong size stops them with an internal error.
struct BezierMesh {
  std::vector<double> us;
  std::vector<double> vs;
  std::vector<Point> points;

  friend bool operator==(const BezierMesh&, const BezierMesh&) = default;

  // Largest number of segments `identity` and `Warp::to_mesh` make in each direction.
  static constexpr std::uint32_t kMaxSegments = 64;

  // The split values of `count` even segments (count clamped to 1..64): i / n, then exactly 1.
  [[nodiscard]] static std::vector<double> even_splits(std::uint32_t count);

  // The mesh that maps the parameters linearly onto the bounds (x0, y0)–(x1, y1), with
  // `across` × `down` patches (each clamped to 1..64).
  [[nodiscard]] static BezierMesh identity(double x0, double y0, double x1, double y1,
                                           std::uint32_t across, std::uint32_t down);

  // The mesh whose patches interpolate `mapping` (u, v) -> Point at the thirds of every patch,
  // over the split values `us` and `vs`. `mapping` is called 16 times per patch and not kept.
  template <class F>
  [[nodiscard]] static BezierMesh fit(F&& mapping, std::vector<double> us, std::vector<double> vs) {
    static_assert(std::is_invocable_r_v<Point, F&, double, double>);
    const auto call = [&mapping](double u, double v) -> Point { return mapping(u, v); };
    return fit_impl(
        [](const void* c, double u, double v) { return (*static_cast<decltype(&call)>(c))(u, v); },
        &call, std::move(us), std::move(vs));
  }

  // A one-patch mesh from a control grid of `columns` × `rows` points (2 to 4 each, row by row):
  // lines and quadratics are raised to cubics. Nothing when the count is wrong or a point is
  // not finite.
  [[nodiscard]] static std::optional<BezierMesh> from_patch(std::size_t columns, std::size_t rows,
                                                            std::span<const Point> grid);

  // True when the mesh keeps the shape every operation expects: at least two strictly
  // ascending finite split values each way and a grid of (3·nu − 2) × (3·nv − 2) points.
  // Meshes read from outside should be checked with this before use.
  [[nodiscard]] bool is_well_formed() const;

  // The point of parameters (u, v), each clamped to 0..1. Defined for any lists, also those
  // of a mesh that is not well formed: with n split values there are max(n − 1, 1) patches
  // each way and rows of 3n − 2 points, a patch whose upper split is missing or not above its
  // lower one has local parameter 0, and control points past the end of `points` contribute
  // nothing. A mesh without split values in either direction gives (0, 0).
  [[nodiscard]] Point eval(double u, double v) const;

  // Inserts a split line at `u` without changing the shape. False, and nothing changes, when
  // `u` falls within 1% of its patch's ends.
  bool split_u(double u);

  // Removes the split line `us[k]`, merging its two patches. False for the first and last
  // values (and beyond); then nothing changes.
  bool remove_split_u(std::size_t k);

  // Exchanges the roles of u and v (rows are split by transposing, splitting and transposing
  // back).
  void transpose();

  // The parameters whose mesh point lies nearest to `p`: a 49 × 49 search, then 12 Newton steps.
  [[nodiscard]] MeshParam param_at(Point p) const;

  // The mesh with the same splits and every control point passed through `mapping`.
  template <class F>
  [[nodiscard]] BezierMesh map_points(F&& mapping) const {
    BezierMesh out{us, vs, {}};
    out.points.reserve(points.size());
    for (const Point& p : points) out.points.push_back(mapping(p));
    return out;
  }

 private:
  using Sampler = Point (*)(const void*, double, double);
  [[nodiscard]] static BezierMesh fit_impl(Sampler sample, const void* context,
                                           std::vector<double> us, std::vector<double> vs);
  // Stops with an internal error when the grid does not match the splits.
  void check_shape() const;
};

// The warp styles. The numbering is stored in records.
enum class WarpStyle : std::uint8_t {
  None = 0,
  Custom = 1,
  Arc = 2,
  ArcLower = 3,
  ArcUpper = 4,
  Arch = 5,
  Bulge = 6,
  ShellLower = 7,
  ShellUpper = 8,
  Flag = 9,
  Wave = 10,
  Fish = 11,
  Rise = 12,
  Fisheye = 13,
  Inflate = 14,
  Squeeze = 15,
  Twist = 16,
};

inline constexpr std::size_t kWarpStyleCount = 17;

// Every style, in numbering order.
inline constexpr std::array<WarpStyle, kWarpStyleCount> kWarpStyles = [] {
  std::array<WarpStyle, kWarpStyleCount> all{};
  for (std::size_t i = 0; i < kWarpStyleCount; ++i) all[i] = static_cast<WarpStyle>(i);
  return all;
}();

// The id under which records write the style ("arcLower").
[[nodiscard]] std::string_view id(WarpStyle style);
// The long name ("warpArcLower").
[[nodiscard]] std::string_view long_name(WarpStyle style);
// The style whose id or long name equals `text` once all white space is removed and ASCII
// letters are compared without case ("Arc Lower", "ARCLOWER", "warp arc lower"); else nothing.
[[nodiscard]] std::optional<WarpStyle> parse_warp_style(std::string_view text);

// The rectangle, in document coordinates, that a warp maps.
struct Bounds {
  double x0 = 0.0;
  double y0 = 0.0;
  double x1 = 0.0;
  double y1 = 0.0;
  friend constexpr bool operator==(const Bounds&, const Bounds&) = default;
};

// A control grid of `columns` × `rows` points, row by row.
struct PatchGrid {
  std::size_t columns = 0;
  std::size_t rows = 0;
  std::vector<Point> points;
  friend bool operator==(const PatchGrid&, const PatchGrid&) = default;
};

// The evenly spaced grid over width × height: point (r, c) is
// ((width·c) / (columns − 1), (height·r) / (rows − 1)). Zero columns or rows give no points.
[[nodiscard]] std::vector<Point> identity_grid(std::size_t columns, std::size_t rows, double width,
                                               double height);

// The control grid of a preset style bent horizontally by the normalised bend `b` (−1..1) over
// a frame `width` × `height` with its top-left corner at (0, 0). None and Custom give the
// straight 4 × 2 grid of the frame.
[[nodiscard]] PatchGrid horizontal_patch(WarpStyle style, double b, double width, double height);

// A preset warp prepared for mapping points: one bicubic patch over the bounds.
struct StyleWarp {
  std::array<Point, 16> points{};  // 4 × 4, row by row, in document coordinates
  Point origin;                    // x0, y0 of the bounds
  Point size;                      // width (x) and height (y) of the bounds

  friend bool operator==(const StyleWarp&, const StyleWarp&) = default;

  // The prepared warp, or nothing when it would move no point or cannot be built (not a
  // preset, bounds without area, a non-finite control point). Bend and distortions are in
  // percent; a non-finite value counts as 0 and the rest are clamped to −100..100.
  [[nodiscard]] static std::optional<StyleWarp> create(WarpStyle style, bool vertical,
                                                       const Bounds& bounds, double bend,
                                                       double h_distort, double v_distort);

  // The warped point; points outside the bounds follow the patch's polynomial outwards.
  [[nodiscard]] Point apply(Point p) const;
};

// The warp of a layer: no warp, a preset style or a custom mesh.
struct Warp {
  WarpStyle style = WarpStyle::None;
  double bend = 0.0;       // percent, −100..100
  double h_distort = 0.0;  // percent, −100..100 (record key "hDistort")
  double v_distort = 0.0;  // percent, −100..100 (record key "vDistort")
  bool vertical = false;   // presets bend along the vertical edges instead of the horizontal
  Bounds bounds;
  std::optional<BezierMesh> mesh;  // the shape of a custom warp; other styles ignore it

  // Floats compare by value, so a warp holding a NaN equals nothing.
  friend bool operator==(const Warp&, const Warp&) = default;

  // The warped point. Builds the preset again on every call: to map many points, prepare a
  // StyleWarp once or convert to a mesh. A custom warp leaves the point in place without a
  // mesh, with a mesh lacking split values in either direction, or with bounds without area.
  [[nodiscard]] Point map(Point p) const;
  // True when the warp leaves every point in place. A custom mesh with fewer than two split
  // values in a direction counts as a warp unless it has none (then `map` moves nothing).
  [[nodiscard]] bool is_identity() const;
  // A mesh equivalent to the warp with `across` × `down` patches (each clamped to 1..64); a
  // custom warp's own mesh is returned as it is.
  [[nodiscard]] BezierMesh to_mesh(std::uint32_t across, std::uint32_t down) const;
};

}  // namespace corvanthel_geom::warp
