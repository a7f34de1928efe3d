// Bezier meshes: building, fitting, evaluating, splitting, merging and searching.
#include "corvanthel_geom/warp.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "corvanthel_base/panic.hpp"
#include "warp/detail.hpp"

namespace corvanthel_geom::warp {

using detail::bernstein;

namespace {

Point add(Point a, Point b) { return {a.x + b.x, a.y + b.y}; }
Point sub(Point a, Point b) { return {a.x - b.x, a.y - b.y}; }
Point scale(Point a, double k) { return {a.x * k, a.y * k}; }
Point divide(Point a, double k) { return {a.x / k, a.y / k}; }
// a + t·(b − a)
Point lerp(Point a, Point b, double t) { return add(a, scale(sub(b, a), t)); }

// The patch column (or row) holding parameter t: the first whose end is not less than t,
// stopping at the last.
std::size_t find_span(const std::vector<double>& splits, double t) {
  const std::size_t last = splits.size() - 2;
  std::size_t j = 0;
  while (j < last && splits[j + 1] < t) ++j;
  return j;
}

// The patch column (or row) of parameter t and the local parameter within it, for a list of
// split values of any length: max(n - 1, 1) patches, the first whose upper split is not below
// t and at most the last; the local parameter is 0 when the patch has no positive span (also
// when its upper split is missing).
std::pair<std::size_t, double> locate(const std::vector<double>& splits, double t) {
  const std::size_t patches = splits.size() > 2 ? splits.size() - 1 : 1;
  std::size_t g = 0;
  while (g + 1 < patches && splits[g + 1] < t) ++g;
  if (g + 1 >= splits.size()) return {g, 0.0};
  const double span = splits[g + 1] - splits[g];
  return {g, span > 0.0 ? (t - splits[g]) / span : 0.0};
}

// The cubic control points of a row or column of 2, 3 or 4 points.
std::array<Point, 4> raise_to_cubic(std::span<const Point> q) {
  constexpr double kTwoThirds = 0.6666666666666666;
  constexpr double kOneThird = 0.3333333333333333;
  switch (q.size()) {
    case 4: return {q[0], q[1], q[2], q[3]};
    case 3:
      return {q[0], add(q[0], scale(sub(q[1], q[0]), kTwoThirds)),
              add(q[2], scale(sub(q[1], q[2]), kTwoThirds)), q[2]};
    default:
      return {q[0], add(q[0], scale(sub(q[1], q[0]), kOneThird)),
              add(q[0], scale(sub(q[1], q[0]), kTwoThirds)), q[1]};
  }
}

// Interpolation matrix of a cubic through samples at 0, 1/3, 2/3 and 1.
constexpr double kFit[4][4] = {
    {1.0, 0.0, 0.0, 0.0},
    {-5.0 / 6.0, 3.0, -3.0 / 2.0, 1.0 / 3.0},
    {1.0 / 3.0, -3.0 / 2.0, 3.0, -5.0 / 6.0},
    {0.0, 0.0, 0.0, 1.0},
};

}  // namespace

void BezierMesh::check_shape() const {
  const std::size_t nu = us.size(), nv = vs.size();
  if (nu < 2 || nv < 2 || points.size() != (3 * nu - 2) * (3 * nv - 2))
    corvanthel_base::panic(fmt::format(
        "bezier mesh of {} × {} split values holds {} control points", nu, nv, points.size()));
}

bool BezierMesh::is_well_formed() const {
  auto ascending = [](const std::vector<double>& splits) {
    if (splits.size() < 2) return false;
    for (std::size_t i = 0; i < splits.size(); ++i) {
      if (!std::isfinite(splits[i])) return false;
      if (i > 0 && !(splits[i - 1] < splits[i])) return false;
    }
    return true;
  };
  return ascending(us) && ascending(vs) &&
         points.size() == (3 * us.size() - 2) * (3 * vs.size() - 2);
}

std::vector<double> BezierMesh::even_splits(std::uint32_t count) {
  const std::uint32_t n = std::clamp<std::uint32_t>(count, 1, kMaxSegments);
  std::vector<double> splits;
  splits.reserve(n + 1);
  for (std::uint32_t i = 0; i < n; ++i) splits.push_back(static_cast<double>(i) / n);
  splits.push_back(1.0);
  return splits;
}

BezierMesh BezierMesh::identity(double x0, double y0, double x1, double y1, std::uint32_t across,
                                std::uint32_t down) {
  return fit([&](double u, double v) { return Point{x0 + u * (x1 - x0), y0 + v * (y1 - y0)}; },
             even_splits(across), even_splits(down));
}

BezierMesh BezierMesh::fit_impl(Sampler sample, const void* context, std::vector<double> us,
                                std::vector<double> vs) {
  if (us.size() < 2 || vs.size() < 2)
    corvanthel_base::panic("bezier mesh fit needs at least two split values each way");
  const std::size_t nu = us.size(), nv = vs.size();
  const std::size_t width = 3 * nu - 2;
  BezierMesh mesh{std::move(us), std::move(vs), {}};
  mesh.points.assign(width * (3 * nv - 2), Point{0.0, 0.0});
  for (std::size_t i = 0; i + 1 < nv; ++i) {
    for (std::size_t j = 0; j + 1 < nu; ++j) {
      const double u0 = mesh.us[j], du = mesh.us[j + 1] - mesh.us[j];
      const double v0 = mesh.vs[i], dv = mesh.vs[i + 1] - mesh.vs[i];
      Point samples[4][4];  // [k][s]: v step k, u step s
      for (int k = 0; k < 4; ++k) {
        const double v = v0 + (dv * k) / 3.0;
        for (int s = 0; s < 4; ++s) samples[k][s] = sample(context, u0 + (du * s) / 3.0, v);
      }
      for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
          Point acc{0.0, 0.0};
          for (int k = 0; k < 4; ++k) {
            for (int s = 0; s < 4; ++s) {
              const double w = kFit[r][k] * kFit[c][s];
              acc.x += w * samples[k][s].x;
              acc.y += w * samples[k][s].y;
            }
          }
          // On a shared edge the later patch's value stands.
          mesh.points[(3 * i + r) * width + 3 * j + c] = acc;
        }
      }
    }
  }
  return mesh;
}

std::optional<BezierMesh> BezierMesh::from_patch(std::size_t columns, std::size_t rows,
                                                 std::span<const Point> grid) {
  if (columns < 2 || columns > 4 || rows < 2 || rows > 4 || grid.size() != columns * rows)
    return std::nullopt;
  // Rows first: each becomes four points.
  std::array<std::array<Point, 4>, 4> by_row{};
  for (std::size_t r = 0; r < rows; ++r) by_row[r] = raise_to_cubic(grid.subspan(r * columns, columns));
  // Then each of the four columns of those rows.
  BezierMesh mesh{{0.0, 1.0}, {0.0, 1.0}, std::vector<Point>(16)};
  for (std::size_t c = 0; c < 4; ++c) {
    Point column[4];
    for (std::size_t r = 0; r < rows; ++r) column[r] = by_row[r][c];
    const auto cubic = raise_to_cubic(std::span<const Point>(column, rows));
    for (std::size_t r = 0; r < 4; ++r) mesh.points[r * 4 + c] = cubic[r];
  }
  for (const Point& p : mesh.points)
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return std::nullopt;
  return mesh;
}

Point BezierMesh::eval(double u, double v) const {
  // Meshes read from files need not match their splits: evaluation only ever reads the points
  // that exist, so it stays defined for any lists.
  if (us.empty() || vs.empty()) return Point{0.0, 0.0};
  u = std::clamp(u, 0.0, 1.0);
  v = std::clamp(v, 0.0, 1.0);
  const auto [j, t] = locate(us, u);
  const auto [i, tau] = locate(vs, v);
  const auto bu = bernstein(t), bv = bernstein(tau);
  const std::size_t width = 3 * us.size() - 2;
  Point out{0.0, 0.0};
  for (std::size_t r = 0; r < 4; ++r) {
    for (std::size_t c = 0; c < 4; ++c) {
      const std::size_t index = (3 * i + r) * width + 3 * j + c;
      if (index >= points.size()) continue;
      const double w = bv[r] * bu[c];
      const Point& p = points[index];
      out.x += w * p.x;
      out.y += w * p.y;
    }
  }
  return out;
}

bool BezierMesh::split_u(double u) {
  check_shape();
  u = std::clamp(u, 0.0, 1.0);
  const std::size_t j = find_span(us, u);
  const double span = us[j + 1] - us[j];
  if (!(span > 0.0)) return false;
  const double t = (u - us[j]) / span;
  // Also refuses a NaN parameter, which would break the ascending split values.
  if (!(t >= 0.01 && t <= 0.99)) return false;

  const std::size_t width = 3 * us.size() - 2, rows = 3 * vs.size() - 2;
  std::vector<Point> out;
  out.reserve((width + 3) * rows);
  for (std::size_t r = 0; r < rows; ++r) {
    const Point* row = &points[r * width];
    out.insert(out.end(), row, row + 3 * j);
    const Point p0 = row[3 * j], p1 = row[3 * j + 1], p2 = row[3 * j + 2], p3 = row[3 * j + 3];
    const Point p01 = lerp(p0, p1, t), p12 = lerp(p1, p2, t), p23 = lerp(p2, p3, t);
    const Point p012 = lerp(p01, p12, t), p123 = lerp(p12, p23, t);
    const Point p0123 = lerp(p012, p123, t);
    for (const Point& p : {p0, p01, p012, p0123, p123, p23, p3}) out.push_back(p);
    out.insert(out.end(), row + 3 * j + 4, row + width);
  }
  points = std::move(out);
  us.insert(us.begin() + static_cast<std::ptrdiff_t>(j) + 1, u);
  return true;
}

bool BezierMesh::remove_split_u(std::size_t k) {
  check_shape();
  if (k == 0 || k + 1 >= us.size()) return false;
  const double e = (us[k] - us[k - 1]) / (us[k + 1] - us[k - 1]);
  const std::size_t width = 3 * us.size() - 2, rows = 3 * vs.size() - 2;
  std::vector<Point> out;
  out.reserve((width - 3) * rows);
  for (std::size_t r = 0; r < rows; ++r) {
    const Point* row = &points[r * width];
    out.insert(out.end(), row, row + 3 * k - 3);
    const Point l0 = row[3 * k - 3], l1 = row[3 * k - 2], r2 = row[3 * k + 2], r3 = row[3 * k + 3];
    out.push_back(l0);
    out.push_back(divide(sub(l1, scale(l0, 1.0 - e)), e));
    out.push_back(divide(sub(r2, scale(r3, e)), 1.0 - e));
    out.push_back(r3);
    out.insert(out.end(), row + 3 * k + 4, row + width);
  }
  points = std::move(out);
  us.erase(us.begin() + static_cast<std::ptrdiff_t>(k));
  return true;
}

void BezierMesh::transpose() {
  check_shape();
  const std::size_t width = 3 * us.size() - 2, rows = 3 * vs.size() - 2;
  std::vector<Point> out(points.size());
  // The new point of row c and column r is the old point of row r and column c.
  for (std::size_t r = 0; r < rows; ++r)
    for (std::size_t c = 0; c < width; ++c) out[c * rows + r] = points[r * width + c];
  points = std::move(out);
  std::swap(us, vs);
}

MeshParam BezierMesh::param_at(Point p) const {
  auto dist2 = [&](Point q) {
    const double dx = q.x - p.x, dy = q.y - p.y;
    return dx * dx + dy * dy;
  };
  // Coarse search over a 49 × 49 grid of parameters; the first strictly smallest wins.
  double best = std::numeric_limits<double>::max();
  double u = 0.5, v = 0.5;
  for (int iv = 0; iv <= 48; ++iv) {
    const double cv = iv / 48.0;
    for (int iu = 0; iu <= 48; ++iu) {
      const double cu = iu / 48.0;
      const double d = dist2(eval(cu, cv));
      if (d < best) best = d, u = cu, v = cv;
    }
  }
  // Newton refinement with forward-difference derivatives.
  constexpr double kStep = 1e-5;
  for (int iter = 0; iter < 12; ++iter) {
    const Point q = eval(u, v);
    const Point qu = divide(sub(eval(u + kStep, v), q), kStep);
    const Point qv = divide(sub(eval(u, v + kStep), q), kStep);
    const double det = qu.x * qv.y - qv.x * qu.y;
    if (std::fabs(det) < 1e-12) break;
    const Point d = sub(p, q);
    u = std::clamp(u + (d.x * qv.y - qv.x * d.y) / det, 0.0, 1.0);
    v = std::clamp(v + (qu.x * d.y - qu.y * d.x) / det, 0.0, 1.0);
  }
  return {u, v};
}

}  // namespace corvanthel_geom::warp
