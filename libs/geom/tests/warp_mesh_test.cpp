#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "corvanthel_base/panic.hpp"
#include "corvanthel_geom/warp.hpp"

namespace corvanthel_geom::warp {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

void expect_point_near(Point got, Point want, double tol, const std::string& what = "") {
  EXPECT_NEAR(got.x, want.x, tol) << what << " got " << debug_string(got) << " want " << debug_string(want);
  EXPECT_NEAR(got.y, want.y, tol) << what << " got " << debug_string(got) << " want " << debug_string(want);
}

void expect_mesh_near(const BezierMesh& got, const BezierMesh& want, double tol) {
  ASSERT_EQ(got.us.size(), want.us.size());
  ASSERT_EQ(got.vs.size(), want.vs.size());
  ASSERT_EQ(got.points.size(), want.points.size());
  for (std::size_t i = 0; i < got.us.size(); ++i) EXPECT_NEAR(got.us[i], want.us[i], tol);
  for (std::size_t i = 0; i < got.vs.size(); ++i) EXPECT_NEAR(got.vs[i], want.vs[i], tol);
  for (std::size_t i = 0; i < got.points.size(); ++i)
    expect_point_near(got.points[i], want.points[i], tol, "point " + std::to_string(i));
}

// A bicubic mapping: every fitted mesh reproduces it exactly, whatever its splits.
Point bicubic(double u, double v) { return {u * u * u + 2 * v - u * v, 10 * u * v * v - v * v * v + 3}; }
// A mapping no cubic reproduces.
Point wavy(double u, double v) { return {100 * u + 8 * std::sin(6 * v), 50 * v + 5 * std::cos(5 * u)}; }

// A curved mesh of 3 × 2 patches with uneven splits.
BezierMesh curved_mesh() { return BezierMesh::fit(wavy, {0.0, 0.2, 0.7, 1.0}, {0.0, 0.4, 1.0}); }

TEST(BezierMesh, IdentityShapes) {
  struct Case {
    std::uint32_t across, down;
    std::size_t nu, nv;
  };
  const Case cases[] = {{0, 0, 2, 2}, {1, 1, 2, 2}, {100, 3, 65, 4}, {64, 65, 65, 65}, {2, 5, 3, 6}};
  for (const Case& c : cases) {
    const BezierMesh m = BezierMesh::identity(10, 20, 110, 70, c.across, c.down);
    ASSERT_EQ(m.us.size(), c.nu) << c.across;
    ASSERT_EQ(m.vs.size(), c.nv) << c.down;
    EXPECT_EQ(m.points.size(), (3 * c.nu - 2) * (3 * c.nv - 2));
    EXPECT_EQ(m.us.front(), 0.0);
    EXPECT_EQ(m.us.back(), 1.0);
    EXPECT_EQ(m.vs.back(), 1.0);
    for (std::size_t i = 0; i + 1 < m.us.size(); ++i)
      EXPECT_EQ(m.us[i], static_cast<double>(i) / static_cast<double>(c.nu - 1));
    EXPECT_TRUE(m.is_well_formed());
  }
  // One patch: the control points lie on the thirds of the bounds.
  const BezierMesh one = BezierMesh::identity(10, 20, 110, 80, 0, 0);
  EXPECT_EQ(one.us, (std::vector<double>{0.0, 1.0}));
  EXPECT_EQ(one.vs, (std::vector<double>{0.0, 1.0}));
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      expect_point_near(one.points[r * 4 + c], {10 + 100.0 * c / 3, 20 + 60.0 * r / 3}, 1e-12);
}

TEST(BezierMesh, EvalClampsAndInterpolates) {
  const BezierMesh id = BezierMesh::identity(0, 0, 100, 100, 1, 1);
  expect_point_near(id.eval(0.25, 0.5), {25, 50}, 1e-12);
  EXPECT_EQ(id.eval(-1, 2), id.eval(0, 1));
  EXPECT_EQ(id.eval(7, -3), id.eval(1, 0));
  expect_point_near(id.eval(1, 1), {100, 100}, 1e-12);

  // A fitted mesh reproduces a bicubic mapping everywhere, across patch borders too.
  const BezierMesh m = BezierMesh::fit(bicubic, {0.0, 0.3, 1.0}, {0.0, 0.25, 0.5, 1.0});
  ASSERT_TRUE(m.is_well_formed());
  for (double u : {0.0, 0.1, 0.3, 0.55, 0.9, 1.0})
    for (double v : {0.0, 0.25, 0.4, 0.77, 1.0})
      expect_point_near(m.eval(u, v), bicubic(u, v), 1e-12, "bicubic");

  // Any other mapping is met exactly at the 16 sample parameters of each patch.
  const BezierMesh w = curved_mesh();
  for (std::size_t j = 0; j + 1 < w.us.size(); ++j)
    for (std::size_t i = 0; i + 1 < w.vs.size(); ++i)
      for (int s = 0; s < 4; ++s)
        for (int k = 0; k < 4; ++k) {
          const double u = w.us[j] + ((w.us[j + 1] - w.us[j]) * s) / 3;
          const double v = w.vs[i] + ((w.vs[i + 1] - w.vs[i]) * k) / 3;
          expect_point_near(w.eval(u, v), wavy(u, v), 1e-9, "sample");
        }
}

TEST(BezierMesh, FromPatch) {
  const std::vector<Point> four(8, Point{1, 1});
  EXPECT_FALSE(BezierMesh::from_patch(5, 2, std::vector<Point>(10)).has_value());
  EXPECT_FALSE(BezierMesh::from_patch(4, 1, std::vector<Point>(4)).has_value());
  EXPECT_FALSE(BezierMesh::from_patch(2, 4, std::vector<Point>(7)).has_value());
  EXPECT_FALSE(BezierMesh::from_patch(1, 4, std::vector<Point>(4)).has_value());

  // A 2 × 2 grid is the bilinear patch with its handles on the thirds of the edges.
  const std::vector<Point> quad = {{0, 0}, {30, 0}, {0, 60}, {30, 60}};
  const auto bilinear = BezierMesh::from_patch(2, 2, quad);
  ASSERT_TRUE(bilinear.has_value());
  EXPECT_EQ(bilinear->us, (std::vector<double>{0.0, 1.0}));
  EXPECT_EQ(bilinear->vs, (std::vector<double>{0.0, 1.0}));
  ASSERT_EQ(bilinear->points.size(), 16u);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) expect_point_near(bilinear->points[r * 4 + c], {10.0 * c, 20.0 * r}, 1e-12);

  // A 3 × 3 grid of quadratics evaluates as the quadratic patch.
  const std::vector<Point> q = {{0, 0}, {50, -20}, {100, 0}, {-10, 50}, {50, 50}, {110, 50},
                                {0, 100}, {50, 130}, {100, 100}};
  const auto raised = BezierMesh::from_patch(3, 3, q);
  ASSERT_TRUE(raised.has_value());
  auto quad_weights = [](double t) { return std::array<double, 3>{(1 - t) * (1 - t), 2 * t * (1 - t), t * t}; };
  for (double u : {0.0, 0.2, 0.5, 0.9})
    for (double v : {0.0, 0.35, 1.0}) {
      const auto wu = quad_weights(u), wv = quad_weights(v);
      Point want{0, 0};
      for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
          want.x += wv[r] * wu[c] * q[r * 3 + c].x;
          want.y += wv[r] * wu[c] * q[r * 3 + c].y;
        }
      expect_point_near(raised->eval(u, v), want, 1e-9, "quadratic");
    }

  // A 4 × 4 grid is taken as it is.
  std::vector<Point> grid16;
  for (int i = 0; i < 16; ++i) grid16.push_back({i * 1.5, -i * 2.0});
  const auto direct = BezierMesh::from_patch(4, 4, grid16);
  ASSERT_TRUE(direct.has_value());
  EXPECT_EQ(direct->points, grid16);

  // A non-finite point, given or made by the raising, gives nothing.
  std::vector<Point> bad = quad;
  bad[3] = {kNaN, 0};
  EXPECT_FALSE(BezierMesh::from_patch(2, 2, bad).has_value());
  bad[3] = {0, std::numeric_limits<double>::infinity()};
  EXPECT_FALSE(BezierMesh::from_patch(2, 2, bad).has_value());
  const double big = std::numeric_limits<double>::max();
  EXPECT_FALSE(BezierMesh::from_patch(2, 2, std::vector<Point>{{-big, 0}, {big, 0}, {0, 1}, {1, 1}}).has_value());
}

TEST(BezierMesh, SplitAndRemoveColumns) {
  const BezierMesh before = BezierMesh::identity(0, 0, 100, 100, 1, 1);
  BezierMesh m = before;
  ASSERT_TRUE(m.split_u(0.5));
  EXPECT_EQ(m.us, (std::vector<double>{0.0, 0.5, 1.0}));
  ASSERT_EQ(m.points.size(), 7u * 4u);
  for (int r = 0; r < 4; ++r) EXPECT_NEAR(m.points[r * 7 + 3].x, 50.0, 1e-12) << r;
  EXPECT_TRUE(m.is_well_formed());

  // Splits too close to a patch end are refused and change nothing.
  for (double u : {0.004, 0.996, 0.5, kNaN}) {
    BezierMesh copy = m;
    EXPECT_FALSE(copy.split_u(u)) << u;
    EXPECT_EQ(copy, m) << u;
  }

  BezierMesh refused = m;
  EXPECT_FALSE(refused.remove_split_u(0));
  EXPECT_FALSE(refused.remove_split_u(2));
  EXPECT_FALSE(refused.remove_split_u(9));
  EXPECT_EQ(refused, m);

  ASSERT_TRUE(m.remove_split_u(1));
  expect_mesh_near(m, before, 1e-12);
}

TEST(BezierMesh, SplittingKeepsTheShapeAndRemovingUndoesIt) {
  const BezierMesh original = curved_mesh();
  BezierMesh m = original;
  // Splits in the first, middle and last patch at uneven places.
  ASSERT_TRUE(m.split_u(0.05));
  ASSERT_TRUE(m.split_u(0.43));
  ASSERT_TRUE(m.split_u(0.9));
  EXPECT_EQ(m.us, (std::vector<double>{0.0, 0.05, 0.2, 0.43, 0.7, 0.9, 1.0}));
  EXPECT_TRUE(m.is_well_formed());
  for (double u = 0.0; u <= 1.0; u += 0.0625)
    for (double v : {0.0, 0.3, 0.4, 0.8, 1.0}) expect_point_near(m.eval(u, v), original.eval(u, v), 1e-9);
  // Removing the three splits, in any order, gives back the mesh.
  ASSERT_TRUE(m.remove_split_u(3));
  ASSERT_TRUE(m.remove_split_u(1));
  ASSERT_TRUE(m.remove_split_u(3));
  expect_mesh_near(m, original, 1e-9);

  // Merging two patches that were not split keeps the outer ends and handle directions.
  BezierMesh merged = original;
  ASSERT_TRUE(merged.remove_split_u(1));
  EXPECT_EQ(merged.us, (std::vector<double>{0.0, 0.7, 1.0}));
  const std::size_t old_w = 3 * original.us.size() - 2, new_w = 3 * merged.us.size() - 2;
  for (std::size_t r = 0; r < 3 * original.vs.size() - 2; ++r) {
    const Point l0 = original.points[r * old_w], l1 = original.points[r * old_w + 1];
    const Point m0 = merged.points[r * new_w], m1 = merged.points[r * new_w + 1];
    EXPECT_EQ(m0, l0);
    EXPECT_EQ(merged.points[r * new_w + 3], original.points[r * old_w + 6]);
    // The first handle points the same way, lengthened by 1 / e.
    const double e = 0.2 / 0.7;
    expect_point_near({m1.x - m0.x, m1.y - m0.y}, {(l1.x - l0.x) / e, (l1.y - l0.y) / e}, 1e-9);
  }
}

TEST(BezierMesh, TransposeSplitsRows) {
  const BezierMesh original = curved_mesh();
  BezierMesh t = original;
  t.transpose();
  EXPECT_EQ(t.us, original.vs);
  EXPECT_EQ(t.vs, original.us);
  for (double u : {0.0, 0.3, 0.8})
    for (double v : {0.1, 0.5, 1.0}) expect_point_near(t.eval(v, u), original.eval(u, v), 1e-12);
  t.transpose();
  EXPECT_EQ(t, original);

  // Splitting a row: transpose, split, transpose back.
  BezierMesh rows = original;
  rows.transpose();
  ASSERT_TRUE(rows.split_u(0.6));
  rows.transpose();
  EXPECT_EQ(rows.us, original.us);
  EXPECT_EQ(rows.vs, (std::vector<double>{0.0, 0.4, 0.6, 1.0}));
  EXPECT_TRUE(rows.is_well_formed());
  for (double u : {0.0, 0.3, 0.8})
    for (double v : {0.1, 0.5, 0.65, 1.0}) expect_point_near(rows.eval(u, v), original.eval(u, v), 1e-9);
}

TEST(BezierMesh, ParamAt) {
  const BezierMesh id = BezierMesh::identity(0, 0, 100, 100, 1, 1);
  const MeshParam inside = id.param_at({25, 75});
  EXPECT_NEAR(inside.u, 0.25, 1e-9);
  EXPECT_NEAR(inside.v, 0.75, 1e-9);
  // Outside the mesh: the nearest corner, exactly.
  EXPECT_EQ(id.param_at({150, -20}), (MeshParam{1.0, 0.0}));
  EXPECT_EQ(id.param_at({-5, 300}), (MeshParam{0.0, 1.0}));

  // On a curved mesh the search inverts eval.
  const BezierMesh m = curved_mesh();
  for (MeshParam want : {MeshParam{0.13, 0.71}, MeshParam{0.5, 0.5}, MeshParam{0.91, 0.05}}) {
    const MeshParam got = m.param_at(m.eval(want.u, want.v));
    EXPECT_NEAR(got.u, want.u, 1e-6);
    EXPECT_NEAR(got.v, want.v, 1e-6);
  }
}

TEST(BezierMesh, MapPointsAndEquality) {
  const BezierMesh m = curved_mesh();
  const BezierMesh moved = m.map_points([](Point p) { return Point{p.x + 10, p.y * 2}; });
  EXPECT_EQ(moved.us, m.us);
  EXPECT_EQ(moved.vs, m.vs);
  for (double u : {0.0, 0.33, 1.0})
    for (double v : {0.0, 0.5, 0.9}) {
      const Point a = m.eval(u, v);
      expect_point_near(moved.eval(u, v), {a.x + 10, a.y * 2}, 1e-9);
    }

  BezierMesh copy = m;
  EXPECT_EQ(copy, m);
  copy.points[3].y = kNaN;
  EXPECT_NE(copy, m);
  BezierMesh self_nan = copy;
  EXPECT_NE(self_nan, copy);  // floats compare by value: NaN equals nothing
}

TEST(BezierMesh, Shape) {
  BezierMesh m = BezierMesh::identity(0, 0, 1, 1, 2, 2);
  EXPECT_TRUE(m.is_well_formed());
  BezierMesh unordered = m;
  unordered.us = {0.0, 0.7, 0.5};
  EXPECT_FALSE(unordered.is_well_formed());
  BezierMesh nan_split = m;
  nan_split.vs[1] = kNaN;
  EXPECT_FALSE(nan_split.is_well_formed());
  // A grid that does not match its splits is refused by the editing operations before any
  // point is read.
  BezierMesh short_grid = m;
  short_grid.points.pop_back();
  EXPECT_FALSE(short_grid.is_well_formed());
  EXPECT_THROW((void)short_grid.split_u(0.25), corvanthel_base::Panic);
  BezierMesh one_split{{0.0}, {0.0, 1.0}, std::vector<Point>(4)};
  EXPECT_FALSE(one_split.is_well_formed());
  EXPECT_THROW(one_split.transpose(), corvanthel_base::Panic);
}

TEST(BezierMesh, EvalOfMeshesThatAreNotWellFormed) {
  // A missing control point contributes nothing: the corner (1, 1) of the identity mesh is its
  // last point, weighted 1 there; (0.5, 0.5) is a point of the first patch, untouched.
  const BezierMesh m = BezierMesh::identity(0, 0, 1, 1, 2, 2);
  BezierMesh short_grid = m;
  short_grid.points.pop_back();
  EXPECT_EQ(short_grid.eval(1.0, 1.0), (Point{0.0, 0.0}));
  EXPECT_EQ(short_grid.eval(0.5, 0.5), m.eval(0.5, 0.5));
  EXPECT_EQ((BezierMesh{m.us, m.vs, {}}.eval(0.3, 0.3)), (Point{0.0, 0.0}));
  // One split value across: one patch column of width 1, local parameter 0, so the points form
  // one cubic down the rows; evenly spaced points on a line give a linear map of v.
  const BezierMesh column{{0.0}, {0.0, 1.0}, {{0, 0}, {0, 1}, {0, 2}, {0, 3}}};
  expect_point_near(column.eval(0.7, 0.5), {0.0, 1.5}, 1e-12);
  // Splits that do not rise: the span is not positive, so the local parameter is 0.
  const BezierMesh falling{{1.0, 0.0}, {0.0, 1.0}, m.points};
  EXPECT_EQ(falling.eval(0.4, 0.0), m.eval(0.0, 0.0));
  // No split values in a direction: nothing to evaluate.
  EXPECT_EQ((BezierMesh{{}, {0.0, 1.0}, m.points}.eval(0.5, 0.5)), (Point{0.0, 0.0}));
}

}  // namespace
}  // namespace corvanthel_geom::warp
