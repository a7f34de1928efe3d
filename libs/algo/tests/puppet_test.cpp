// Puppet warp: the mesh over the opaque region against its stated sizes and a direct marking of
// the grid, the band factor and the iteration against Eigen's Cholesky solvers, the solver's
// exact translation and quarter turn, the draw order by depth, and whole renders that translate
// the layer or give it back unchanged.
#include "corvanthel_algo/puppet.hpp"

#include "corvanthel_algo/resample.hpp"

#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <Eigen/SparseCholesky>
#include <cmath>
#include <set>

namespace puppet_test {
namespace {

using corvanthel_color::ColorMode;
using corvanthel_color::PixelFormat;
using corvanthel_color::SampleType;
using corvanthel_geom::Point;
using corvanthel_geom::Rect;
using corvanthel_raster::Surface;
using namespace corvanthel_algo::puppet;

// The third field is the one read as format.alpha below: with it a pixel is four floats, the last
// being its opacity; without it, three.
const PixelFormat kPpRgba8{ColorMode::Rgb, SampleType::U8, true};
const PixelFormat kPpRgb8{ColorMode::Rgb, SampleType::U8, false};

Surface pp_block(const Rect& r, const PixelFormat& format = kPpRgba8) {
  Surface s(format);
  std::vector<float> v;
  for (std::int32_t y = r.y0; y < r.y1; ++y)
    for (std::int32_t x = r.x0; x < r.x1; ++x) {
      // Values go in row by row with the channels interleaved. The channels repeat every 11, 17
      // and 5 steps, so a misplaced copy shows: a shift of 30 in x moves x % 17 by 13, even where
      // a shift of 10 in y leaves y % 5 alone. Negative coordinates would make % yield values
      // below 0.
      v.insert(v.end(), {float((x * 7 + y * 3) % 11) / 10.0f, float(x % 17) / 16.0f, float(y % 5) / 4.0f});
      if (format.alpha) v.push_back(1.0f);
    }
  s.write_region(r, v);
  return s;
}

TEST(PuppetMesh, SizesOfTheGrid) {
  // 400 × 200 fully opaque at (10, 20): Q = 20, C = 5, P = 7, 21 × 11 squares.
  const PuppetMesh m = build_mesh(pp_block({10, 20, 410, 220}), {10, 20, 410, 220}, PuppetDensity::Normal, 2);
  // The padded box starts at (10 − 7, 20 − 7) = (3, 13) and measures 414 × 214, which squares of
  // 20 cover in 21 columns and 11 rows. That makes 22 · 12 = 264 vertices, 2 · 21 · 11 = 462
  // triangles and a last vertex at (3 + 420, 13 + 220).
  EXPECT_EQ(m.spacing, 20.0);
  EXPECT_EQ(m.vertices.size(), 264u);
  EXPECT_EQ(m.triangles.size(), 462u);
  EXPECT_EQ(m.vertices.front(), (Point{3, 13}));
  EXPECT_EQ(m.vertices.back(), (Point{423, 233}));
  // Vertices are numbered as the squares first use them, not row by row: the second square shares
  // 1 and 2 with the first and adds 4. The diagonal alternates, running 0–2 in the first square
  // and 4–2 in the second.
  EXPECT_EQ(m.triangles[0], (std::array<std::size_t, 3>{0, 1, 2}));  // i + j even
  EXPECT_EQ(m.triangles[1], (std::array<std::size_t, 3>{0, 2, 3}));
  EXPECT_EQ(m.triangles[2], (std::array<std::size_t, 3>{1, 4, 2}));  // i + j odd
  struct Case {
    Surface surface;
    Rect bounds;
    PuppetDensity density;
    double spacing;
    bool empty;
  };
  // Alpha 0.04 stays under the 0.05 a cell has to exceed, so no triangles come out, yet the
  // spacing is still reported as 50 / 12.
  Surface faint(kPpRgba8);
  faint.fill_rect({0, 0, 50, 50}, std::vector<float>{1, 1, 1, 0.04f});
  // Empty bounds give spacing 0. A surface with an opaque default and nothing written to it is
  // expected to give no mesh either, although its spacing is set.
  const Case cases[] = {
      {pp_block({0, 0, 10, 10}), {}, PuppetDensity::Normal, 0, true},
      {faint, {0, 0, 50, 50}, PuppetDensity::Fewer, 50.0 / 12, true},
      {Surface::with_default(kPpRgba8, std::vector<float>{1, 1, 1, 1}), {0, 0, 30, 30}, PuppetDensity::Normal, 2, true},
      {pp_block({0, 0, 10, 10}), {0, 0, 10, 10}, PuppetDensity::More, 2, false},
  };
  for (const Case& c : cases) {
    const PuppetMesh mesh = build_mesh(c.surface, c.bounds, c.density, 2);
    EXPECT_DOUBLE_EQ(mesh.spacing, c.spacing);
    EXPECT_EQ(mesh.vertices.empty(), c.empty);
    EXPECT_EQ(mesh.triangles.empty(), c.empty);
  }
  // A 10 × 10 region: Q = 2 and C = 1, so P = 3 and 8 × 8 squares over 16 × 16 cells; the grow
  // by a disk of 2 cells leaves the four corner squares out. Without alpha every cell meeting the
  // bounds counts, which here is the same region.
  EXPECT_EQ(build_mesh(pp_block({0, 0, 10, 10}), {0, 0, 10, 10}, PuppetDensity::More, 2).triangles.size(), 2u * 60);
  EXPECT_EQ(build_mesh(pp_block({0, 0, 10, 10}, kPpRgb8), {0, 0, 10, 10}, PuppetDensity::Normal, 2).triangles.size(),
            2u * 60);
}

// The squares of a small mesh (Q = 2, C = 1: each square two by two cells) from a direct marking
// of the cells and a grow or shrink over every offset of the disk.
std::set<std::pair<double, double>> pp_expected_squares(const Surface& s, const Rect& b, double e) {
  // The margin is one cell plus the growth rounded up, so a grown region cannot reach the edge of
  // the grid: e = 7.6 gives p = 9 against a disk radius of 8. A shrink needs just the one cell.
  const std::int32_t p = 1 + static_cast<std::int32_t>(std::ceil(std::max(e, 0.0)));
  const Rect g{b.x0 - p, b.y0 - p, b.x1 + p, b.y1 + p};
  const auto cols = static_cast<std::int32_t>(g.width()), rows = static_cast<std::int32_t>(g.height());
  std::vector<char> cell(static_cast<std::size_t>(cols * rows), 0);
  std::vector<float> px(4);
  for (std::int32_t y = b.y0; y < b.y1; ++y)
    for (std::int32_t x = b.x0; x < b.x1; ++x) {
      s.read_pixel(x, y, px);
      // The comparison is strict and reads the fourth channel, so this helper needs a format with
      // alpha.
      if (px[3] > 0.05f) cell[static_cast<std::size_t>((y - g.y0) * cols + (x - g.x0))] = 1;
    }
  // The radius is rounded, not rounded up; below 0.5 it is 0 and the marking stays as it is.
  const auto r = static_cast<std::int32_t>(std::round(std::abs(e)));
  if (r >= 1) {
    std::vector<char> out(cell.size(), 0);
    for (std::int32_t y = 0; y < rows; ++y)
      for (std::int32_t x = 0; x < cols; ++x) {
        bool any = false, all = true;
        for (std::int32_t dy = -r; dy <= r; ++dy)
          for (std::int32_t dx = -r; dx <= r; ++dx) {
            // The disk includes its rim: r = 1 keeps 5 offsets, r = 2 keeps 13, with (2, 0) in and
            // (2, 1) out because 5 > 4.
            if (dx * dx + dy * dy > r * r) continue;
            const std::int32_t xx = x + dx, yy = y + dy;
            const bool inside = xx >= 0 && yy >= 0 && xx < cols && yy < rows;
            // Cells outside the grid count as unset, and the short circuit keeps them from being
            // indexed.
            const bool set = inside && cell[static_cast<std::size_t>(yy * cols + xx)];
            any = any || set;
            all = all && set;
          }
        // Growing needs one set cell under the disk, shrinking needs all of them. The result goes
        // to a second array because writing into cell would let cells already changed affect their
        // neighbours.
        out[static_cast<std::size_t>(y * cols + x)] = e > 0 ? any : all;
      }
    cell = out;
  }
  std::set<std::pair<double, double>> squares;
  for (std::int32_t i = 0; 2 * i < rows; ++i)
    for (std::int32_t j = 0; 2 * j < cols; ++j) {
      bool in = false;
      // The limits cut the last square short when the grid has an odd number of cells.
      for (std::int32_t y = 2 * i; y < std::min(2 * i + 2, rows); ++y)
        for (std::int32_t x = 2 * j; x < std::min(2 * j + 2, cols); ++x) in = in || cell[static_cast<std::size_t>(y * cols + x)];
      // A square is named by its top-left corner. The coordinates are small whole numbers, so
      // comparing doubles exactly works.
      if (in) squares.insert({g.x0 + 2.0 * j, g.y0 + 2.0 * i});
    }
  return squares;
}

TEST(PuppetMesh, GrowAndShrinkFollowTheDisk) {
  // A ring with a bar: growing fills the hole, shrinking removes the thin bar.
  Surface s(kPpRgba8);
  const Rect b{0, 0, 36, 30};
  for (std::int32_t y = 0; y < 30; ++y)
    for (std::int32_t x = 0; x < 36; ++x) {
      const double d = std::hypot(x - 14.5, y - 14.5);
      // The bar covers rows 10 and 11 only, so a shrink by 1 already removes it, while the ring is
      // 8 cells thick. The hole has radius 6: a growth by 3 leaves part of it open, 7.6 (radius 8)
      // closes it.
      const bool on = (d < 14 && d > 6) || (x > 28 && y >= 10 && y < 12);
      if (on) s.write_pixel(x, y, std::vector<float>{0.5f, 0.5f, 0.5f, 1.0f});
    }
  for (double e : {0.0, 1.0, 3.0, 7.6, -1.0, -2.0, -4.0}) {
    const PuppetMesh m = build_mesh(s, b, PuppetDensity::Normal, e);
    // The reference marking assumes squares of two cells, so any other spacing would make the
    // comparison meaningless.
    ASSERT_EQ(m.spacing, 2.0);
    std::set<std::pair<double, double>> got;
    // Each square contributes two triangles in a row, and the first one starts at the top-left
    // corner whichever way the diagonal runs; hence the step of 2.
    for (std::size_t t = 0; t < m.triangles.size(); t += 2) got.insert({m.vertices[m.triangles[t][0]].x, m.vertices[m.triangles[t][0]].y});
    EXPECT_EQ(got, pp_expected_squares(s, b, e)) << e;
    // The set drops duplicates, so this count is what catches a square emitted twice.
    EXPECT_EQ(m.triangles.size(), 2 * got.size());
  }
}

// A prepared solver over a 60 × 44 block with a notch, pinned at two places.
PuppetSolver pp_solver(std::vector<Point> pins, std::vector<bool> rotated = {}) {
  Surface s = pp_block({0, 0, 60, 44});
  // The notch ends at row 30 of 44, so the two halves stay joined below it and the mesh is one
  // piece, which the single-pin test relies on.
  s.fill_rect({20, 0, 26, 30}, std::vector<float>{0, 0, 0, 0});
  // Pins without a flag become unrotated, and the list ends up exactly as long as the pins.
  rotated.resize(pins.size(), false);
  return PuppetSolver(build_mesh(s, {0, 0, 60, 44}, PuppetDensity::Normal, 2), pins, rotated);
}

TEST(PuppetSolverMatrix, FactorAndIterationAgreeWithEigen) {
  const PuppetSolver solver = pp_solver({{10, 10}, {50, 35}});
  const Csr& a = solver.matrix();
  const std::size_t n = a.size();
  ASSERT_GT(n, 50u);
  ASSERT_TRUE(solver.factor());
  Eigen::SparseMatrix<double> sparse(static_cast<Eigen::Index>(n), static_cast<Eigen::Index>(n));
  std::vector<Eigen::Triplet<double>> entries;
  // The entries of row i lie from row_ptr[i] up to, but not including, row_ptr[i + 1].
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t k = a.row_ptr[i]; k < a.row_ptr[i + 1]; ++k)
      entries.emplace_back(static_cast<int>(i), static_cast<int>(a.col_idx[k]), a.values[k]);
  sparse.setFromTriplets(entries.begin(), entries.end());
  const Eigen::MatrixXd dense(sparse);
  Eigen::VectorXd b(static_cast<Eigen::Index>(n));
  std::vector<double> bv(n);
  for (std::size_t i = 0; i < n; ++i) b[static_cast<Eigen::Index>(i)] = bv[i] = std::sin(0.37 * double(i)) * 1e4;
  const Eigen::VectorXd llt = dense.llt().solve(b);
  Eigen::SimplicialLLT<Eigen::SparseMatrix<double>> simplicial(sparse);
  const Eigen::VectorXd sllt = simplicial.solve(b);
  // The band solve gets an empty vector and has to size it; the iteration gets n zeros.
  std::vector<double> band, cg(n, 0.0);
  solver.factor()->solve(bv, band);
  a.solve(bv, cg);
  // The tolerance is relative to the norm of the whole solution, since a component near 0 could
  // not meet a bound relative to itself.
  const double scale = llt.norm();
  for (std::size_t i = 0; i < n; ++i) {
    const auto e = static_cast<Eigen::Index>(i);
    EXPECT_NEAR(band[i], llt[e], 1e-9 * scale) << i;
    EXPECT_NEAR(band[i], sllt[e], 1e-9 * scale) << i;
    EXPECT_NEAR(cg[i], llt[e], 1e-9 * scale) << i;
  }
  // Two right-hand sides solved side by side: each gets the bits of its own solve.
  std::vector<double> other(n), alone, first, second;
  for (std::size_t i = 0; i < n; ++i) other[i] = std::cos(0.11 * double(i)) * 3e3 - 50.0;
  solver.factor()->solve(other, alone);
  solver.factor()->solve_pair(bv, other, first, second);
  EXPECT_TRUE(first == band);
  EXPECT_TRUE(second == alone);
  // The factor itself: L·Lᵀ gives the matrix back.
  const BandChol& f = *solver.factor();
  Eigen::MatrixXd l = Eigen::MatrixXd::Zero(static_cast<Eigen::Index>(n), static_cast<Eigen::Index>(n));
  for (std::size_t r = 0; r < n; ++r)
    for (std::size_t c = r > f.bandwidth ? r - f.bandwidth : 0; c <= r; ++c)
      l(static_cast<Eigen::Index>(r), static_cast<Eigen::Index>(c)) = f.band[r * (f.bandwidth + 1) + f.bandwidth - (r - c)];
  // Eigen's LLT reads just the lower triangle, so this comparison over the full matrix is also the
  // one that would reveal an unsymmetric matrix.
  EXPECT_LT((l * l.transpose() - dense).cwiseAbs().maxCoeff(), 1e-9 * dense.cwiseAbs().maxCoeff());
}

TEST(PuppetSolverMatrix, TripletsDiagonalAndTheBandCap) {
  // The two (0, 0) entries add up to 3, and the input need not be sorted. Where the diagonal is
  // negative (row 1) or absent (row 2), diag holds 1 instead.
  const Csr m = Csr::from_triplets(3, {{0, 0, 1.0}, {2, 1, 5.0}, {0, 0, 2.0}, {1, 1, -4.0}});
  EXPECT_EQ(m.row_ptr, (std::vector<std::size_t>{0, 1, 2, 3}));
  EXPECT_EQ(m.values, (std::vector<double>{3.0, -4.0, 5.0}));
  EXPECT_EQ(m.diag, (std::vector<double>{3.0, 1.0, 1.0}));
  EXPECT_FALSE(BandChol::factor(m));  // row 1 is not positive
  const std::optional<BandChol> d = BandChol::factor(Csr::from_triplets(2, {{0, 0, 4.0}, {1, 1, 9.0}}));
  ASSERT_TRUE(d);
  EXPECT_EQ(d->bandwidth, 0u);
  std::vector<double> x;
  d->solve({8.0, 9.0}, x);
  EXPECT_EQ(x, (std::vector<double>{2.0, 1.0}));
  std::vector<double> zero(2, 0.0);
  // A zero right-hand side must give zeros; an iteration that divided by its zero residual would
  // give NaN.
  Csr::from_triplets(2, {{0, 0, 4.0}, {1, 1, 9.0}}).solve({0.0, 0.0}, zero);
  EXPECT_EQ(zero, (std::vector<double>{0.0, 0.0}));
  // 100,000 rows: bandwidth 399 fills exactly 40,000,000 band entries, 400 one row too many.
  for (std::size_t bw : {399u, 400u}) {
    std::vector<Csr::Triplet> t;
    for (std::size_t i = 0; i < 100000; ++i) t.push_back({i, i, 2.0});
    // The pair is symmetric and small beside the diagonal of 2 (4 − 0.25 > 0), so the matrix stays
    // positive definite and a refusal can come only from the cap.
    t.push_back({0, bw, 0.5});
    t.push_back({bw, 0, 0.5});
    EXPECT_EQ(BandChol::factor(Csr::from_triplets(100000, std::move(t))).has_value(), bw == 399) << bw;
  }
}

TEST(PuppetSolverSteps, TranslationQuarterTurnAndRest) {
  // One pin dragged: the connected mesh translates exactly, in every mode.
  for (PuppetMode mode : {PuppetMode::Rigid, PuppetMode::Normal, PuppetMode::Distort}) {
    const PuppetSolver solver = pp_solver({{10, 10}});
    // The pin moves by (30, −10), and so must every vertex. Forty iterations report forty
    // energies.
    const auto [x, energies] = solver.solve({{40, 0}}, {std::nullopt}, mode, 40, std::nullopt);
    ASSERT_EQ(x.size(), solver.mesh().vertices.size());
    ASSERT_EQ(energies.size(), 40u);
    for (std::size_t v = 0; v < x.size(); ++v) {
      EXPECT_NEAR(x[v].x, solver.mesh().vertices[v].x + 30, 1e-6);
      EXPECT_NEAR(x[v].y, solver.mesh().vertices[v].y - 10, 1e-6);
    }
  }
  // A pin turned by 90° in place: after the first global step every rest edge (Q, 0) is (0, Q).
  const PuppetSolver turned = pp_solver({{30, 38}}, {true});
  // With 0 iterations the first global step still runs, but no energy is recorded. The target
  // equals the rest position, so the turn comes from the angle alone.
  const auto [x, energies] = turned.solve({{30, 38}}, {90.0}, PuppetMode::Rigid, 0, std::nullopt);
  EXPECT_TRUE(energies.empty());
  const auto& rest = turned.mesh().vertices;
  std::size_t edges = 0;
  for (const auto& t : turned.mesh().triangles)
    for (int k = 0; k < 3; ++k) {
      const std::size_t a = t[k], b = t[(k + 1) % 3];
      // This keeps the horizontal edges walked in the direction of growing x and skips verticals,
      // diagonals and reversed edges.
      if (rest[b].y != rest[a].y || rest[b].x - rest[a].x != turned.mesh().spacing) continue;
      ++edges;
      EXPECT_NEAR(x[b].x - x[a].x, 0.0, 1e-6);
      EXPECT_NEAR(x[b].y - x[a].y, turned.mesh().spacing, 1e-6);
    }
  // Without this count the loop would also pass if no edge had matched.
  EXPECT_GT(edges, 20u);
  // No pins: every vertex is anchored where it rests.
  const PuppetSolver none = pp_solver({});
  const auto [r, e] = none.solve({}, {}, PuppetMode::Normal, 5, std::nullopt);
  for (std::size_t v = 0; v < r.size(); ++v) {
    EXPECT_NEAR(r[v].x, none.mesh().vertices[v].x, 1e-9);
    EXPECT_NEAR(r[v].y, none.mesh().vertices[v].y, 1e-9);
  }
}

TEST(PuppetSolverSteps, DrawOrderByDepth) {
  const PuppetSolver solver = pp_solver({{5, 5}, {55, 40}});
  const auto& m = solver.mesh();
  std::vector<std::size_t> identity(m.triangles.size());
  for (std::size_t t = 0; t < identity.size(); ++t) identity[t] = t;
  // Equal depths leave the triangles in mesh order.
  EXPECT_EQ(solver.draw_order({0, 0}, {{5, 5}, {55, 40}}), identity);
  const std::vector<std::size_t> order = solver.draw_order({1, 0}, {{5, 5}, {55, 40}});
  // Triangles nearer the deeper first pin come after all others, each group in mesh order.
  const auto nearer_first = [&](std::size_t t) {
    const auto& tri = m.triangles[t];
    const Point c{(m.vertices[tri[0]].x + m.vertices[tri[1]].x + m.vertices[tri[2]].x) / 3,
                  (m.vertices[tri[0]].y + m.vertices[tri[1]].y + m.vertices[tri[2]].y) / 3};
    // A triangle equally far from both pins goes to the first one, hence <= and not <.
    return std::hypot(c.x - 5, c.y - 5) <= std::hypot(c.x - 55, c.y - 40);
  };
  std::vector<std::size_t> want;
  // The shallow group is collected first, so the deeper pin's triangles are drawn last.
  for (bool deep : {false, true})
    for (std::size_t t = 0; t < m.triangles.size(); ++t)
      if (nearer_first(t) == deep) want.push_back(t);
  EXPECT_EQ(order, want);
}

TEST(PuppetWarp, OnePinTranslatesAndStillPinsGiveTheLayerBack) {
  const Rect block{20, 40, 70, 70};
  const Surface src = pp_block(block);
  const Rect canvas{0, 0, 140, 120};
  for (auto interp : {corvanthel_algo::transform::Interp::Nearest, corvanthel_algo::transform::Interp::Bilinear,
                      corvanthel_algo::transform::Interp::Bicubic}) {
    PuppetParams params;
    // The pin moves by whole pixels, so each kernel samples exactly on pixel centres and the
    // result can be compared without tolerance. The moved block, (50, 30) to (100, 60), still lies
    // inside the canvas.
    params.pins = {{{45, 55}, {75, 45}, std::nullopt, 0}};
    const Surface out = puppet_warp(src, block, params, interp);
    EXPECT_EQ(out.read_region(canvas), corvanthel_algo::resample::translate_surface(src, 30, -10).read_region(canvas)) << int(interp);
    params.pins[0].dst = params.pins[0].src;
    EXPECT_EQ(puppet_warp(src, block, params, interp).read_region(canvas), src.read_region(canvas)) << int(interp);
  }
  // Nothing opaque: the layer comes back as it is.
  const Surface empty(kPpRgba8);
  PuppetParams moved;
  moved.pins = {{{5, 5}, {9, 9}, std::nullopt, 0}};
  // The pin does move, by (4, 4), so it is the lack of opaque pixels that returns the layer.
  EXPECT_TRUE(puppet_warp(empty, {0, 0, 10, 10}, moved, corvanthel_algo::transform::Interp::Bicubic) == empty);
}

TEST(PuppetParamsText, ModesAndDensities) {
  EXPECT_EQ(parse_mode("RIGID"), PuppetMode::Rigid);
  EXPECT_EQ(parse_mode("Distort"), PuppetMode::Distort);
  // Names match in any letter case but only as a whole; an unknown word or an added space gives
  // nullopt.
  EXPECT_EQ(parse_mode("stiff"), std::nullopt);
  EXPECT_EQ(parse_density("morePoints"), PuppetDensity::More);
  EXPECT_EQ(parse_density("FEWERPOINTS"), PuppetDensity::Fewer);
  EXPECT_EQ(parse_density("more points"), std::nullopt);
  EXPECT_EQ(parse_density("Normal"), PuppetDensity::Normal);
  const auto pin = [](double dx, std::optional<double> rot) { return PuppetPin{{1, 1}, {1 + dx, 1}, rot, 0}; };
  EXPECT_TRUE(pins_change_nothing({}));
  // Whole turns in either direction count as no rotation, so 360 and −720 pass where 10 does not.
  EXPECT_TRUE(pins_change_nothing({pin(0, 360.0), pin(0, -720.0), pin(0, std::nullopt)}));
  EXPECT_FALSE(pins_change_nothing({pin(0, 10.0)}));
  EXPECT_FALSE(pins_change_nothing({pin(0.5, std::nullopt)}));
}

}  // namespace
}  // namespace puppet_test
