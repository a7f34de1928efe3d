// Adaptive wide-angle correction: the camera models (equidistant fisheye, perspective,
// equirectangular), the curves of constraint lines, and the least-squares mesh that straightens
// them while every grid triangle keeps its shape.
#include "corvanthel_algo/wideangle.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "corvanthel_algo/photo_util.hpp"

namespace corvanthel_algo::wideangle {

namespace {

using corvanthel_geom::Rect;
using Vec3 = std::array<double, 3>;

constexpr double kTwoPi = 2.0 * std::numbers::pi;

// The tiny floor on the length turns a zero vector into zeros rather than a division by zero.
Vec3 normalised(const Vec3& v) {
  const double len = std::max(std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]), 1e-300);
  return {v[0] / len, v[1] / len, v[2] / len};
}

// The grid of a rectangle: cell counts and sizes, and the cell and weights of a source point.
struct Grid {
  double x0 = 0, y0 = 0, cw = 1, ch = 1;
  unsigned cols = 2, rows = 2;

  // Nodes are cell corners stored row by row, so a row holds cols + 1 of them: with cols = 2,
  // node(1, 2) is 1 + 2 * 3 = 7. WideMesh::triangles repeats this formula and must stay in step
  // with it.
  [[nodiscard]] std::size_t node(unsigned c, unsigned r) const { return c + std::size_t(r) * (cols + 1); }
  [[nodiscard]] Point place(unsigned c, unsigned r) const { return {x0 + cw * c, y0 + ch * r}; }
  // The four nodes (c, r), (c + 1, r), (c, r + 1), (c + 1, r + 1) of the cell holding `p`, with
  // their bilinear weights.
  [[nodiscard]] std::array<std::pair<std::size_t, double>, 4> cell(Point p) const {
    // Stopping just short of `cols` puts a point on the right edge into the last cell with nearly
    // full weight on its right nodes, so c + 1 remains a valid column. Points outside the
    // rectangle are treated as lying on its edge.
    const double fx = std::clamp((p.x - x0) / cw, 0.0, cols - 1e-9);
    const double fy = std::clamp((p.y - y0) / ch, 0.0, rows - 1e-9);
    // A NaN point clamps to NaN: take the first cell.
    const auto c = std::isnan(fx) ? 0u : static_cast<unsigned>(fx);
    const auto r = std::isnan(fy) ? 0u : static_cast<unsigned>(fy);
    const double ax = std::isnan(fx) ? 0.0 : fx - c, ay = std::isnan(fy) ? 0.0 : fy - r;
    return {{{node(c, r), (1 - ay) * (1 - ax)},
             {node(c + 1, r), (1 - ay) * ax},
             {node(c, r + 1), ay * (1 - ax)},
             {node(c + 1, r + 1), ay * ax}}};
  }
};

Grid grid_for(const Rect& b, double width, double height) {
  Grid g;
  // The longer side gets 48 cells and the other a proportional number, but at least 2, so cells
  // are close to square: 6000 by 4000 gives a step of 125 and 48 by 32 cells.
  const double step = std::max(width, height) / 48.0;
  const auto count = [step](double side) {
    return static_cast<unsigned>(std::clamp(std::round(side / step), 2.0, 96.0));
  };
  g.cols = count(width);
  g.rows = count(height);
  g.x0 = b.x0;
  g.y0 = b.y0;
  // Cell sizes come from the rounded counts, so the grid fills the rectangle exactly.
  g.cw = width / g.cols;
  g.ch = height / g.rows;
  return g;
}

}  // namespace

Camera Camera::for_settings(const WideAngle& s, const Rect& b) {
  Camera cam;
  const double w = double(b.x1) - double(b.x0), h = double(b.y1) - double(b.y0);
  // An empty or inverted rectangle falls back to a side of 1, keeping later divisions by width,
  // height and cell size defined.
  cam.width = w > 0 ? w : 1.0;
  cam.height = h > 0 ? h : 1.0;
  double f35 = s.focal_length * (std::isnan(s.crop_factor) ? 0.1 : std::max(s.crop_factor, 0.1));
  WideModel model = s.model;
  if (model == WideModel::Auto) {
    // The 2:1 shape is tested before the focal length, so such an image is spherical even with a
    // short focal length.
    if (std::abs(cam.width / cam.height - 2.0) < 0.01) model = WideModel::FullSpherical;
    else if (f35 > 0 && f35 < 17) model = WideModel::Fisheye;
    else model = WideModel::Perspective;
  }
  // The negated test catches NaN as well as zero and negatives. It looks at the requested model,
  // but Auto with no usable focal length never resolves to Fisheye, so 24 suits that case.
  if (!(f35 > 0)) f35 = s.model == WideModel::Fisheye ? 12.0 : 24.0;
  cam.model = model;
  // Converts to pixels along the longer side: 6000 pixels with f35 = 24 gives 4000.
  cam.focal = std::max(cam.width, cam.height) * f35 / 36.0;
  cam.cx = (double(b.x0) + double(b.x1)) / 2.0;
  cam.cy = (double(b.y0) + double(b.y1)) / 2.0;
  return cam;
}

// Returns a unit vector with z pointing forward, so the image centre maps to (0, 0, 1). pixel is
// the inverse and must change together with this method.
std::array<double, 3> Camera::ray(Point p) const {
  const double dx = p.x - cx, dy = p.y - cy;
  switch (model) {
    case WideModel::Fisheye: {
      const double r = std::hypot(dx, dy);
      // At the centre dx / r would be 0 / 0, so the axis is returned directly.
      if (r < 1e-12) return {0.0, 0.0, 1.0};
      // Equidistant projection makes the angle from the axis proportional to the radius: 1000
      // pixels at a focal of 2000 is 0.5 radians.
      const double t = r / focal;
      return normalised({dx / r * std::sin(t), dy / r * std::sin(t), std::cos(t)});
    }
    case WideModel::FullSpherical: {
      // Longitude runs from -pi to pi across the width and latitude from -pi/2 to pi/2 across the
      // height.
      const double l = dx / width * kTwoPi, f = dy / height * std::numbers::pi;
      return normalised({std::sin(l) * std::cos(f), std::sin(f), std::cos(l) * std::cos(f)});
    }
    case WideModel::Auto:
    case WideModel::Perspective: break;
  }
  return normalised({dx, dy, focal});
}

// Expects a unit vector, because z and y go straight into acos and asin. The clamps absorb
// rounding such as 1.0000000002, which would otherwise yield NaN.
std::optional<Point> Camera::pixel(const std::array<double, 3>& d) const {
  const auto [x, y, z] = d;
  switch (model) {
    case WideModel::Fisheye: {
      const double t = std::acos(std::clamp(z, -1.0, 1.0));
      const double g = std::hypot(x, y);
      if (g < 1e-12) return Point{cx, cy};
      return Point{cx + x * focal * t / g, cy + y * focal * t / g};
    }
    case WideModel::FullSpherical: {
      const double l = std::atan2(x, z), f = std::asin(std::clamp(y, -1.0, 1.0));
      return Point{cx + l / kTwoPi * width, cy + f / std::numbers::pi * height};
    }
    case WideModel::Auto:
    case WideModel::Perspective: break;
  }
  // A perspective image cannot show directions beside or behind the camera, so these give no
  // point; the other models always return one.
  if (z > 1e-6) return Point{cx + x * focal / z, cy + y * focal / z};
  return std::nullopt;
}

// A straight line in the scene lies in a plane through the camera, so its image follows the great
// circle between the two rays. Up to n + 1 points result, fewer when pixel rejects some.
std::vector<Point> Camera::arc(Point a, Point b, unsigned n) const {
  const Vec3 u = ray(a), v = ray(b);
  const double omega = std::acos(std::clamp(u[0] * v[0] + u[1] * v[1] + u[2] * v[2], -1.0, 1.0));
  std::vector<Point> out;
  out.reserve(std::size_t(n) + 1);
  for (unsigned i = 0; i <= n; ++i) {
    std::optional<Point> p;
    // For coincident rays sin(omega) is close to zero and cannot be divided by, so the first ray's
    // pixel is repeated.
    if (omega < 1e-9) {
      p = pixel(u);
    } else {
      const double t = n == 0 ? 0.0 : double(i) / n;
      // Spherical interpolation gives equal angular steps. Halfway along a 60 degree arc both
      // weights are sin 30 / sin 60, about 0.577, and their sum already has unit length;
      // normalising only removes rounding.
      const double sa = std::sin((1 - t) * omega), sb = std::sin(t * omega), so = std::sin(omega);
      p = pixel(normalised({(sa * u[0] + sb * v[0]) / so, (sa * u[1] + sb * v[1]) / so,
                            (sa * u[2] + sb * v[2]) / so}));
    }
    if (p) out.push_back(*p);
  }
  return out;
}

Point WideMesh::map(const Rect& b, Point p) const {
  // An unfilled mesh acts as the identity.
  if (nodes.empty() || cols == 0 || rows == 0) return p;
  Grid g;
  g.cols = cols;
  g.rows = rows;
  // The grid is rebuilt from `b`, so it must be the rectangle given to solve, or points fall into
  // the wrong cells.
  g.x0 = b.x0;
  g.y0 = b.y0;
  g.cw = (double(b.x1) - double(b.x0)) / cols;
  g.ch = (double(b.y1) - double(b.y0)) / rows;
  Point out{0, 0};
  for (const auto& [k, w] : g.cell(p)) {
    out.x += w * nodes[k].dst_x;
    out.y += w * nodes[k].dst_y;
  }
  return out;
}

std::vector<warp::Triangle> WideMesh::triangles() const {
  std::vector<warp::Triangle> out;
  out.reserve(std::size_t(2) * cols * rows);
  const auto node = [this](unsigned c, unsigned r) { return c + std::size_t(r) * (cols + 1); };
  for (unsigned r = 0; r < rows; ++r)
    for (unsigned c = 0; c < cols; ++c) {
      // Each cell is cut along its top-left to bottom-right diagonal, and both halves have the
      // same winding. The indices refer to mesh.nodes.
      const std::size_t tl = node(c, r), tr = node(c + 1, r), br = node(c + 1, r + 1), bl = node(c, r + 1);
      out.push_back({tl, tr, br});
      out.push_back({tl, br, bl});
    }
  return out;
}

WideMesh solve(const WideAngle& settings, const Rect& b) {
  const Camera cam = Camera::for_settings(settings, b);
  const Grid g = grid_for(b, cam.width, cam.height);
  WideMesh mesh;
  mesh.cols = g.cols;
  mesh.rows = g.rows;
  const std::size_t count = std::size_t(g.cols + 1) * (g.rows + 1);
  std::vector<Point> places(count);
  for (unsigned r = 0; r <= g.rows; ++r)
    for (unsigned c = 0; c <= g.cols; ++c) places[g.node(c, r)] = g.place(c, r);

  struct Active {
    std::vector<Point> curve;
    Orientation orientation;
    double nx, ny;  // the line normal
  };
  std::vector<Active> active;
  for (const Constraint& c : settings.constraints) {
    // An arc is stored for every constraint, even one too short to use, so mesh.arcs lines up by
    // index with settings.constraints.
    mesh.arcs.push_back(cam.arc(c.a, c.b, 24));
    // Two points are already straight, so at least three are needed for there to be anything to
    // correct.
    if (mesh.arcs.back().size() <= 2) continue;
    const bool vertical = c.orientation == Orientation::Vertical;
    // A Free line starts with the same normal as a horizontal one and takes on its own direction
    // after the first pass.
    active.push_back({mesh.arcs.back(), c.orientation, vertical ? 1.0 : 0.0, vertical ? 0.0 : 1.0});
  }

  // Unknowns are interleaved, x at 2k and y at 2k + 1, and start at the undistorted node
  // positions. With no active constraint they stay there and only the scale applies.
  std::vector<double> x(2 * count);
  for (std::size_t k = 0; k < count; ++k) x[2 * k] = places[k].x, x[2 * k + 1] = places[k].y;
  // Reads `x` by reference, so it reflects the latest pass, before scaling.
  const auto mapped = [&](Point p) {
    Point out{0, 0};
    for (const auto& [k, w] : g.cell(p)) out.x += w * x[2 * k], out.y += w * x[2 * k + 1];
    return out;
  };

  if (!active.empty()) {
    photo_util::SparseLs shape;
    shape.n = 2 * count;
    for (unsigned r = 0; r < g.rows; ++r)
      for (unsigned c = 0; c < g.cols; ++c) {
        const std::size_t tl = g.node(c, r), tr = g.node(c + 1, r), br = g.node(c + 1, r + 1),
                          bl = g.node(c, r + 1);
        // The four triangles cover both diagonals of the cell, so neither diagonal direction is
        // favoured.
        for (const auto& t : {std::array{tl, tr, br}, std::array{tl, br, bl}, std::array{tl, tr, bl},
                              std::array{tr, br, bl}})
          for (int rot = 0; rot < 3; ++rot) {
            const std::size_t p = t[rot], q = t[(rot + 1) % 3], s = t[(rot + 2) % 3];
            const Point e{places[p].x - places[q].x, places[p].y - places[q].y};
            const Point d{places[s].x - places[q].x, places[s].y - places[q].y};
            const double dd = d.x * d.x + d.y * d.y;
            // Expresses edge e as d scaled and rotated: e.x = u * d.x - v * d.y and e.y = u * d.y
            // + v * d.x. With q = (0, 0), s = (1, 0) and p = (0, 1), u is 0 and v is 1. The two
            // rows below demand the same relation of the moved nodes, so shifting, rotating or
            // uniformly scaling a triangle costs nothing, while shearing or stretching does.
            const double u = (e.x * d.x + e.y * d.y) / dd, v = (e.y * d.x - e.x * d.y) / dd;
            shape.rows.push_back({{{2 * p, 1.0}, {2 * q, u - 1}, {2 * s, -u}, {2 * s + 1, v}, {2 * q + 1, -v}}, 0.0});
            shape.rows.push_back(
                {{{2 * p + 1, 1.0}, {2 * q + 1, u - 1}, {2 * s + 1, -u}, {2 * s, -v}, {2 * q, v}}, 0.0});
          }
      }
    // The shape rows alone do not fix position, rotation or size. These weak rows tie every node
    // to its original place, giving a unique solution without resisting the constraints much.
    for (std::size_t k = 0; k < count; ++k) {
      shape.rows.push_back({{{2 * k, 0.02}}, 0.02 * places[k].x});
      shape.rows.push_back({{{2 * k + 1, 0.02}}, 0.02 * places[k].y});
    }
    const bool any_free = std::ranges::any_of(active, [](const Active& a) { return a.orientation == Orientation::Free; });
    // Each pass solves the shape rows followed by that pass's constraint rows.
    const std::size_t shape_rows = shape.rows.size();
    photo_util::SparseLs& ls = shape;
    for (unsigned pass = 0; pass < 4; ++pass) {
      // Drops the previous pass's constraint rows, whose normals are outdated, and keeps the shape
      // rows at the front.
      ls.rows.resize(shape_rows);
      for (const Active& a : active) {
        // Vertical and horizontal lines keep fixed axis normals in every pass; only Free lines
        // follow the updated ones.
        const double nx = a.orientation == Orientation::Free ? a.nx : a.orientation == Orientation::Vertical ? 1.0 : 0.0;
        const double ny = a.orientation == Orientation::Free ? a.ny : a.orientation == Orientation::Vertical ? 0.0 : 1.0;
        // Each row carries ten times the offset, along the normal, between a mapped curve point
        // and the mapped first point. When both lie in one cell, the same unknown appears twice in
        // the row and its coefficients have to add up.
        const auto first = g.cell(a.curve.front());
        for (std::size_t i = 1; i < a.curve.size(); ++i) {
          photo_util::SparseLs::Row row;
          for (const auto& [k, w] : g.cell(a.curve[i]))
            row.terms.push_back({2 * k, 10 * nx * w}), row.terms.push_back({2 * k + 1, 10 * ny * w});
          for (const auto& [k, w] : first)
            row.terms.push_back({2 * k, -10 * nx * w}), row.terms.push_back({2 * k + 1, -10 * ny * w});
          ls.rows.push_back(std::move(row));
        }
      }
      // The previous solution is the starting guess, so later passes refine it instead of starting
      // over.
      x = ls.solve(std::move(x), 400 + 200 * std::size_t(pass));
      bool moved = false;
      for (Active& a : active) {
        const Point p0 = mapped(a.curve.front()), p1 = mapped(a.curve.back());
        const Point d{p1.x - p0.x, p1.y - p0.y};
        const double len = std::max(std::hypot(d.x, d.y), 1e-9);
        // The chord turned by a quarter: a chord of (100, 0) gives the normal (0, 1).
        const double nx = -d.y / len, ny = d.x / len;
        if (std::abs(nx - a.nx) + std::abs(ny - a.ny) > 0.001) moved = true;
        a.nx = nx, a.ny = ny;
      }
      // Without Free lines the normals are constant and one pass is enough. Otherwise passes
      // repeat until no chord turns noticeably, at most four times.
      if (pass == 0 ? !any_free : !moved) break;
    }
  }

  // The scale is a percentage, limited to a tenth up to ten times. It is applied about the image
  // centre, to destinations only; source positions stay as they were.
  const double z = std::clamp(settings.scale / 100.0, 0.1, 10.0);
  mesh.nodes.resize(count);
  for (std::size_t k = 0; k < count; ++k)
    mesh.nodes[k] = {cam.cx + z * (x[2 * k] - cam.cx), cam.cy + z * (x[2 * k + 1] - cam.cy), places[k].x,
                     places[k].y};
  for (const auto& curve : mesh.arcs) {
    if (curve.size() < 3) continue;
    const Point p0 = mesh.map(b, curve.front()), p1 = mesh.map(b, curve.back());
    const Point d{p1.x - p0.x, p1.y - p0.y};
    const double len = std::max(std::hypot(d.x, d.y), 1e-9);
    for (const Point& s : curve) {
      const Point p = mesh.map(b, s);
      // The cross product over the chord length is the perpendicular distance: a chord of (100, 0)
      // and a point 3 pixels off give 300 / 100 = 3. It goes through mesh.map, so the nodes must
      // be filled first and the result includes the scale.
      mesh.max_deviation = std::max(mesh.max_deviation, std::abs(d.y * (p.x - p0.x) - d.x * (p.y - p0.y)) / len);
    }
  }
  return mesh;
}

corvanthel_raster::Surface apply(const corvanthel_raster::Surface& surface, const Rect& bounds,
                                 const WideAngle& settings, transform::Interp interpolation) {
  // Solving and warping must share the same bounds, since the source positions of the nodes are
  // laid out in that rectangle.
  const WideMesh mesh = solve(settings, bounds);
  return warp::warp_triangles(surface, bounds, mesh.nodes, mesh.triangles(),
                              static_cast<std::uint32_t>(interpolation));
}

}  // namespace corvanthel_algo::wideangle
