/*
 * Warps a surface by pins set on a triangle mesh. build_mesh lays squares over the opaque part,
 * and PuppetSolver binds the pins to triangles and builds one linear system. Its solve alternates
 * two steps: local fits a rotation to each triangle, and global finds the vertex positions that
 * agree best with those rotations and the pin targets. The system depends on the rest mesh and the
 * pin sources, not on targets, so it is built once and serves every iteration. deform runs this
 * chain and sorts the triangles by pin depth, and render passes the moved mesh to warp_triangles.
 */
#include "corvanthel_algo/puppet.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <numeric>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "corvanthel_algo/mesh_warp.hpp"
#include "corvanthel_base/pool_for.hpp"
#include "corvanthel_base/saturating.hpp"

#include "core/ascii_text.hpp"

namespace corvanthel_algo::puppet {

namespace {

using corvanthel_base::saturating_add;
using corvanthel_raster::Surface;

double pp_cross(const Point& a, const Point& b) { return a.x * b.y - a.y * b.x; }
double pp_dot(const Point& a, const Point& b) { return a.x * b.x + a.y * b.y; }
Point pp_sub(const Point& a, const Point& b) { return {a.x - b.x, a.y - b.y}; }
double pp_dist2(const Point& a, const Point& b) {
  const double dx = a.x - b.x, dy = a.y - b.y;
  return dx * dx + dy * dy;
}

// The squared Euclidean distance of every cell of a w × h grid to the nearest feature cell
// (infinite without one), exact on the integer lattice: two passes of the lower envelope of
// parabolas, one per axis.
std::vector<double> pp_distance2(const std::vector<bool>& feature, std::size_t w, std::size_t h) {
  // Infinity marks a cell that no feature has reached yet. Such entries are left out of the
  // envelope, because the crossing formula would subtract infinity from infinity.
  constexpr double kFar = std::numeric_limits<double>::infinity();
  std::vector<double> d(w * h);
  for (std::size_t k = 0; k < d.size(); ++k) d[k] = feature[k] ? 0.0 : kFar;
  const std::size_t n = std::max(w, h);
  std::vector<double> f(n), out(n), z(n + 1);
  std::vector<std::size_t> v(n);
  // Takes its input from f and leaves its result in out. v holds the parabolas of the envelope,
  // and z[k] to z[k + 1] is the range where v[k] is lowest.
  const auto line = [&](std::size_t len) {
    // Lower envelope of the parabolas (q - p)² + f[p] over the finite f[p].
    std::size_t k = 0;
    bool any = false;
    for (std::size_t q = 0; q < len; ++q) {
      if (f[q] == kFar) continue;
      if (!any) {
        v[0] = q;
        z[0] = -kFar;
        z[1] = kFar;
        any = true;
        continue;
      }
      double s = 0;
      while (true) {
        const double p = static_cast<double>(v[k]);
        const double qd = static_cast<double>(q);
        s = ((f[q] + qd * qd) - (f[v[k]] + p * p)) / (2 * qd - 2 * p);
        // A crossing at or before the place where v[k] begins means v[k] is lowest nowhere, so it
        // is dropped and the new parabola is tried against the one before it.
        if (s <= z[k] && k > 0) {
          --k;
          continue;
        }
        break;
      }
      if (s <= z[k]) {  // k == 0: the new parabola replaces the first
        v[0] = q;
        z[0] = -kFar;
        z[1] = kFar;
        continue;
      }
      ++k;
      v[k] = q;
      z[k] = s;
      z[k + 1] = kFar;
    }
    if (!any) {
      for (std::size_t q = 0; q < len; ++q) out[q] = kFar;
      return;
    }
    k = 0;
    for (std::size_t q = 0; q < len; ++q) {
      while (z[k + 1] < static_cast<double>(q)) ++k;
      const double t = static_cast<double>(q) - static_cast<double>(v[k]);
      out[q] = t * t + f[v[k]];
    }
  };
  for (std::size_t x = 0; x < w; ++x) {
    for (std::size_t y = 0; y < h; ++y) f[y] = d[y * w + x];
    line(h);
    for (std::size_t y = 0; y < h; ++y) d[y * w + x] = out[y];
  }
  // The rows take the squared column distances as their parabola heights. A feature at (0, 0)
  // gives 16 at (0, 4) in the first pass and 9 + 16 = 25 at (3, 4) in this one.
  for (std::size_t y = 0; y < h; ++y) {
    for (std::size_t x = 0; x < w; ++x) f[x] = d[y * w + x];
    line(w);
    for (std::size_t x = 0; x < w; ++x) d[y * w + x] = out[x];
  }
  return d;
}

// The edges of a triangle with the weight of each: (corner 1, corner 2) with c0, (corner 2,
// corner 0) with c1, (corner 0, corner 1) with c2.
struct Edge {
  std::size_t a, b;
  double c;
};
std::array<Edge, 3> pp_edges(const std::array<std::size_t, 3>& t, const std::array<double, 3>& c) {
  return {Edge{t[1], t[2], c[0]}, Edge{t[2], t[0], c[1]}, Edge{t[0], t[1], c[2]}};
}

Point pp_apply(const Rot& r, const Point& e) { return {r[0] * e.x + r[1] * e.y, r[2] * e.x + r[3] * e.y}; }

Rot pp_rotation(double angle) { return {std::cos(angle), -std::sin(angle), std::sin(angle), std::cos(angle)}; }

// The sum of a[k]·b[k] over k < n in four interleaved partial sums, added pairwise at the end: a
// fixed order, so the result depends on nothing but the numbers.
double pp_dot_run(const double* a, const double* b, std::size_t n) {
  double s0 = 0, s1 = 0, s2 = 0, s3 = 0;
  std::size_t k = 0;
#if defined(__SSE2__)
  // The four partial sums two to a register, each product and sum rounded as the scalar ones.
  __m128d s01 = _mm_setzero_pd(), s23 = _mm_setzero_pd();
  for (; k + 4 <= n; k += 4) {
    s01 = _mm_add_pd(s01, _mm_mul_pd(_mm_loadu_pd(a + k), _mm_loadu_pd(b + k)));
    s23 = _mm_add_pd(s23, _mm_mul_pd(_mm_loadu_pd(a + k + 2), _mm_loadu_pd(b + k + 2)));
  }
  s0 = _mm_cvtsd_f64(s01), s1 = _mm_cvtsd_f64(_mm_unpackhi_pd(s01, s01));
  s2 = _mm_cvtsd_f64(s23), s3 = _mm_cvtsd_f64(_mm_unpackhi_pd(s23, s23));
#endif
  for (; k + 4 <= n; k += 4) {
    s0 += a[k] * b[k];
    s1 += a[k + 1] * b[k + 1];
    s2 += a[k + 2] * b[k + 2];
    s3 += a[k + 3] * b[k + 3];
  }
  // The tail joins the first partial sum with or without SSE2: for n = 6, terms 4 and 5 go into
  // s0. Both paths must do this alike to round alike.
  for (; k < n; ++k) s0 += a[k] * b[k];
  return (s0 + s1) + (s2 + s3);
}

// to[k] −= row[k]·v for k below n, each as the scalar operations round it.
void pp_sub_run(double* to, const double* row, double v, std::size_t n) {
  std::size_t k = 0;
#if defined(__SSE2__)
  const __m128d vv = _mm_set1_pd(v);
  for (; k + 2 <= n; k += 2)
    _mm_storeu_pd(to + k, _mm_sub_pd(_mm_loadu_pd(to + k), _mm_mul_pd(_mm_loadu_pd(row + k), vv)));
#endif
  for (; k < n; ++k) to[k] -= row[k] * v;
}

// Follows parents to the root and points the visited entries at their grandparents on the way,
// which shortens later searches; hence parent is not const.
std::size_t pp_find(std::vector<std::size_t>& parent, std::size_t v) {
  while (parent[v] != v) {
    parent[v] = parent[parent[v]];
    v = parent[v];
  }
  return v;
}

}  // namespace

std::optional<PuppetMode> parse_mode(std::string_view text) {
  if (equals_ascii_lowered(text, "rigid")) return PuppetMode::Rigid;
  if (equals_ascii_lowered(text, "normal")) return PuppetMode::Normal;
  if (equals_ascii_lowered(text, "distort")) return PuppetMode::Distort;
  return std::nullopt;
}

std::optional<PuppetDensity> parse_density(std::string_view text) {
  if (equals_ascii_lowered(text, "fewer") || equals_ascii_lowered(text, "fewerpoints")) return PuppetDensity::Fewer;
  if (equals_ascii_lowered(text, "normal")) return PuppetDensity::Normal;
  if (equals_ascii_lowered(text, "more") || equals_ascii_lowered(text, "morepoints")) return PuppetDensity::More;
  return std::nullopt;
}

// A pin changes nothing if it stays exactly in place and its rotation is a whole number of turns.
// Depth is not examined: deform hands it to draw_order alone, and it moves no vertex.
bool pins_change_nothing(const std::vector<PuppetPin>& pins) {
  for (const PuppetPin& p : pins) {
    if (p.dst.x != p.src.x || p.dst.y != p.src.y) return false;
    if (p.rotate) {
      double r = std::fmod(*p.rotate, 360.0);
      // fmod keeps the sign, so -90 becomes 270 here. A tiny negative remainder can round to
      // exactly 360, which is why the test below accepts 360 as well as 0.
      if (r < 0) r += 360.0;
      if (r != 0.0 && r != 360.0) return false;
    }
  }
  return true;
}

PuppetMesh build_mesh(const Surface& surface, const Rect& b, PuppetDensity density, double expansion) {
  PuppetMesh mesh;
  if (b.is_empty()) return mesh;
  const double n_squares = density == PuppetDensity::Fewer ? 12.0 : density == PuppetDensity::More ? 32.0 : 20.0;
  const double longer = static_cast<double>(std::max(b.width(), b.height()));
  // The longer side is split into 12, 20 or 32 squares of side q, at least 2 units; occupancy is
  // sampled on finer cells of side c, about a quarter of that. Bounds of 400 by 200 at normal
  // density give q = 20 and c = 5.
  const double q = std::max(longer / n_squares, 2.0);
  const std::int32_t c = std::max(static_cast<std::int32_t>(std::floor(q / 4.0)), 1);
  // clamp passes NaN through, and converting NaN to an integer below would be undefined, so it
  // becomes 0 first.
  double e = std::isnan(expansion) ? 0.0 : std::clamp(expansion, -200.0, 200.0);
  // One cell plus the expansion leaves room to grow: with c = 5 and an expansion of 10, p is 15,
  // and bounds 400 wide get a grid 430 wide.
  const std::int32_t p = c + static_cast<std::int32_t>(std::ceil(std::max(e, 0.0)));
  const Rect g{saturating_add(b.x0, -p), saturating_add(b.y0, -p), saturating_add(b.x1, p), saturating_add(b.y1, p)};
  const auto cols = static_cast<std::size_t>((g.width() + c - 1) / c);
  const auto rows = static_cast<std::size_t>((g.height() + c - 1) / c);
  std::vector<bool> cells(cols * rows, false);
  const auto cell_rect = [&](std::size_t r, std::size_t col) {
    return Rect::from_size(saturating_add(g.x0, static_cast<std::int32_t>(col) * c),
                           saturating_add(g.y0, static_cast<std::int32_t>(r) * c), static_cast<std::uint32_t>(c),
                           static_cast<std::uint32_t>(c));
  };
  if (surface.format().alpha) {
    const std::size_t spp = surface.format().samples_per_pixel();
    // Rows are marked in separate vectors because they run in parallel: cells packs its flags into
    // shared words, so writing to it from several threads would be a race.
    std::vector<std::vector<char>> marks(rows);
    corvanthel_base::pool_for(std::size_t{0}, rows, [&](std::size_t r) {
      const Rect strip = Rect{g.x0, cell_rect(r, 0).y0, g.x1, cell_rect(r, 0).y1}.intersect(b);
      // A strip without tiles leaves marks[r] empty, and the copy after the loop then keeps that
      // row's cells unset.
      if (strip.is_empty() || !surface.has_tiles_in(strip)) return;
      const std::vector<float> px = surface.read_region(strip);
      std::vector<char> row(cols, 0);
      const auto sw = static_cast<std::size_t>(strip.width());
      for (std::size_t k = 0; k < px.size() / spp; ++k)
        if (px[k * spp + spp - 1] > 0.05f) {
          const std::int64_t x = strip.x0 + static_cast<std::int64_t>(k % sw);
          row[static_cast<std::size_t>((x - g.x0) / c)] = 1;
        }
      marks[r] = std::move(row);
    });
    for (std::size_t r = 0; r < rows; ++r)
      for (std::size_t col = 0; col < marks[r].size(); ++col) cells[r * cols + col] = marks[r][col] != 0;
  } else {
    for (std::size_t r = 0; r < rows; ++r)
      for (std::size_t col = 0; col < cols; ++col) cells[r * cols + col] = cell_rect(r, col).intersects(b);
  }
  // Grow or shrink by a disk of whole cells: a cell within the disk's reach of a set cell (grow),
  // or one whose disk holds only set cells inside the grid (shrink).
  const double radius = std::round(std::abs(e) / c);
  if (radius >= 1.0) {
    const double r2 = radius * radius;
    if (e > 0) {
      const std::vector<double> d = pp_distance2(cells, cols, rows);
      for (std::size_t k = 0; k < cells.size(); ++k) cells[k] = d[k] <= r2;
    } else {
      // A ring of clear cells wider than the radius surrounds the grid, so that the shape also
      // shrinks inwards from the grid's border. A cell survives if its nearest clear cell is
      // farther away than the radius.
      const auto pad = static_cast<std::size_t>(radius) + 1;
      const std::size_t pw = cols + 2 * pad, ph = rows + 2 * pad;
      std::vector<bool> clear(pw * ph, true);
      for (std::size_t r = 0; r < rows; ++r)
        for (std::size_t col = 0; col < cols; ++col) clear[(r + pad) * pw + col + pad] = !cells[r * cols + col];
      const std::vector<double> d = pp_distance2(clear, pw, ph);
      for (std::size_t r = 0; r < rows; ++r)
        for (std::size_t col = 0; col < cols; ++col) cells[r * cols + col] = d[(r + pad) * pw + col + pad] > r2;
    }
  }
  const double cd = c;
  const auto gy = static_cast<std::size_t>(std::ceil(cd * static_cast<double>(rows) / q));
  const auto gx = static_cast<std::size_t>(std::ceil(cd * static_cast<double>(cols) / q));
  constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
  // Corners get a vertex on first use. Kept squares thus share their corner vertices, and a corner
  // that no kept square touches adds none, so every vertex belongs to a triangle.
  std::vector<std::size_t> index((gx + 1) * (gy + 1), kNone);
  const auto corner = [&](std::size_t j, std::size_t i) {
    std::size_t& slot = index[i * (gx + 1) + j];
    if (slot == kNone) {
      slot = mesh.vertices.size();
      mesh.vertices.push_back({g.x0 + q * static_cast<double>(j), g.y0 + q * static_cast<double>(i)});
    }
    return slot;
  };
  for (std::size_t i = 0; i < gy; ++i) {
    // The cells the square overlaps, rounded outwards. With q = 22 and c = 5, square 1 spans 22 to
    // 44 and takes rows 4 to 8; row 8 counts for square 2 as well. The end is capped because the
    // last square may reach past the grid.
    const auto r0 = static_cast<std::size_t>(std::floor(q * static_cast<double>(i) / cd));
    const auto r1 = std::min(static_cast<std::size_t>(std::ceil(q * static_cast<double>(i + 1) / cd)), rows);
    for (std::size_t j = 0; j < gx; ++j) {
      const auto c0 = static_cast<std::size_t>(std::floor(q * static_cast<double>(j) / cd));
      const auto c1 = std::min(static_cast<std::size_t>(std::ceil(q * static_cast<double>(j + 1) / cd)), cols);
      bool in = false;
      for (std::size_t r = r0; r < r1 && !in; ++r)
        for (std::size_t col = c0; col < c1 && !in; ++col) in = cells[r * cols + col];
      if (!in) continue;
      const std::size_t tl = corner(j, i), tr = corner(j + 1, i), br = corner(j + 1, i + 1), bl = corner(j, i + 1);
      // The diagonal alternates as on a chessboard, so the mesh does not lean one way. Both splits
      // list their corners in the same turning direction.
      if ((i + j) % 2 == 0) {
        mesh.triangles.push_back({tl, tr, br});
        mesh.triangles.push_back({tl, br, bl});
      } else {
        mesh.triangles.push_back({tl, tr, bl});
        mesh.triangles.push_back({tr, br, bl});
      }
    }
  }
  mesh.spacing = q;
  return mesh;
}

// ---- sparse matrix and band factor ----

Csr Csr::from_triplets(std::size_t n, std::vector<Triplet> triplets) {
  // Stable sorting brings entries for the same cell together in the order they were given, so
  // their floating-point sum is reproducible.
  std::stable_sort(triplets.begin(), triplets.end(), [](const Triplet& a, const Triplet& b) {
    return a.row != b.row ? a.row < b.row : a.col < b.col;
  });
  Csr m;
  m.row_ptr.assign(n + 1, 0);
  for (std::size_t k = 0; k < triplets.size(); ++k) {
    const Triplet& t = triplets[k];
    if (k > 0 && triplets[k - 1].row == t.row && triplets[k - 1].col == t.col) {
      m.values.back() += t.value;
      continue;
    }
    m.col_idx.push_back(t.col);
    m.values.push_back(t.value);
    // Moves the end of this row along; rows without entries stay 0 until the loop below fills them
    // in. With two entries in row 0, none in row 1 and one in row 2, row_ptr goes from 0, 2, 0, 3
    // to 0, 2, 2, 3.
    m.row_ptr[t.row + 1] = m.values.size();
  }
  for (std::size_t i = 1; i <= n; ++i) m.row_ptr[i] = std::max(m.row_ptr[i], m.row_ptr[i - 1]);
  // Csr::solve divides by diag, so a missing or non-positive diagonal is replaced by 1.
  m.diag.assign(n, 1.0);
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t k = m.row_ptr[i]; k < m.row_ptr[i + 1]; ++k)
      if (m.col_idx[k] == i && m.values[k] > 0) m.diag[i] = m.values[k];
  return m;
}

// out is cleared before x is read, so the two must be different vectors.
void Csr::mul(const std::vector<double>& x, std::vector<double>& out) const {
  const std::size_t n = size();
  out.assign(n, 0.0);
  for (std::size_t i = 0; i < n; ++i) {
    double s = 0;
    for (std::size_t k = row_ptr[i]; k < row_ptr[i + 1]; ++k) s += values[k] * x[col_idx[k]];
    out[i] = s;
  }
}

// Conjugate gradients with the diagonal as preconditioner, which expects a symmetric positive
// definite matrix. x must come in with n entries and serves as the starting guess. Reaching the
// step limit is not reported; x then holds the last estimate.
void Csr::solve(const std::vector<double>& b, std::vector<double>& x) const {
  const std::size_t n = size();
  if (n == 0) return;
  const auto dot = [n](const std::vector<double>& u, const std::vector<double>& v) {
    double s = 0;
    for (std::size_t i = 0; i < n; ++i) s += u[i] * v[i];
    return s;
  };
  std::vector<double> r, q;
  mul(x, r);
  for (std::size_t i = 0; i < n; ++i) r[i] = b[i] - r[i];
  // The residual is judged against the length of b; the floor keeps the tolerance above zero when
  // b is zero.
  const double tol = std::max(std::sqrt(dot(b, b)), 1e-30) * 1e-12;
  std::vector<double> z(n);
  for (std::size_t i = 0; i < n; ++i) z[i] = r[i] / diag[i];
  std::vector<double> p = z;
  double rho = dot(r, z);
  const std::size_t limit = std::min<std::size_t>(4 * n > 50 ? 4 * n : 50, 2000);
  std::size_t done = 0;
  while (true) {
    if (std::sqrt(dot(r, r)) <= tol) break;
    mul(p, q);
    const double delta = dot(p, q);
    if (std::abs(delta) < 1e-300) break;
    const double alpha = rho / delta;
    for (std::size_t i = 0; i < n; ++i) {
      x[i] += alpha * p[i];
      r[i] -= alpha * q[i];
      z[i] = r[i] / diag[i];
    }
    const double next = dot(r, z);
    const double beta = next / rho;
    for (std::size_t i = 0; i < n; ++i) p[i] = z[i] + beta * p[i];
    if (++done >= limit) break;
    rho = next;
  }
}

// Computes the Cholesky factor L of a symmetric matrix, taking its values from the lower triangle.
// Returns nullopt if the band needs more than kMaxEntries entries or a pivot fails;
// PuppetSolver::global then uses Csr::solve instead.
std::optional<BandChol> BandChol::factor(const Csr& m) {
  const std::size_t n = m.size();
  std::size_t bw = 0;
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t k = m.row_ptr[i]; k < m.row_ptr[i + 1]; ++k)
      bw = std::max(bw, m.col_idx[k] > i ? m.col_idx[k] - i : i - m.col_idx[k]);
  std::size_t entries = 0;
  if (__builtin_mul_overflow(n, bw + 1, &entries) || entries > kMaxEntries) return std::nullopt;
  BandChol f;
  f.n = n;
  f.bandwidth = bw;
  f.band.assign(entries, 0.0);
  const std::size_t w = bw + 1;
  // A row stores bw + 1 entries with its diagonal last, and c must lie between r - bw and r. With
  // bw = 3, entry (5, 3) sits at 5 * 4 + 3 - 2 = 21 and the diagonal (5, 5) at 23.
  const auto at = [&](std::size_t r, std::size_t c) -> double& { return f.band[r * w + bw - (r - c)]; };
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t k = m.row_ptr[i]; k < m.row_ptr[i + 1]; ++k)
      if (m.col_idx[k] <= i) at(i, m.col_idx[k]) = m.values[k];
  // The factor keeps each row's envelope: entries left of a row's first stored entry stay zero in
  // L, so the sums start there (the terms passed over are exact zeros).
  std::vector<std::size_t>& first = f.first;
  first.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    first[i] = i;
    for (std::size_t k = m.row_ptr[i]; k < m.row_ptr[i + 1]; ++k) first[i] = std::min(first[i], m.col_idx[k]);
  }
  for (std::size_t row = 0; row < n; ++row) {
    const std::size_t c0 = std::max(row > bw ? row - bw : 0, first[row]);
    // Goes left to right, because an entry needs those before it in its own row and, for c < row,
    // the finished row c above. The sum starts where both rows can hold entries.
    for (std::size_t c = c0; c <= row; ++c) {
      const std::size_t k0 = std::max({c0, c > bw ? c - bw : 0, first[c]});
      double s = at(row, c);
      if (k0 < c) s -= pp_dot_run(&at(row, k0), &at(c, k0), c - k0);
      if (c < row) {
        at(row, c) = s / at(c, c);
      } else {
        // Written as a negation so that NaN fails too. Without a positive finite pivot the square
        // root, or the later divisions by it, would break down.
        if (!(s > 0.0) || !std::isfinite(s)) return std::nullopt;
        at(row, row) = std::sqrt(s);
      }
    }
  }
  return f;
}

namespace {

// Where row i of a band factor's solves starts: within its envelope, the zeros left of it passed
// over. The forward sums (`grouped`) pass over whole groups of four only, so that every term meets
// the partial sum it meets from the band's edge (the terms passed over are exact zeros added to
// zeros).
std::size_t pp_band_start(const BandChol& f, std::size_t i, bool grouped) {
  const std::size_t edge = i > f.bandwidth ? i - f.bandwidth : 0;
  const std::size_t from = f.first.size() == f.n ? std::max(edge, f.first[i]) : edge;
  // With the band's edge at column 10 and the first entry at 17, the grouped start is 10 + 7 / 4 *
  // 4 = 14, the other one 17.
  return grouped ? edge + (from - edge) / 4 * 4 : from;
}

}  // namespace

// Solves with L and then with its transpose. b needs at least n entries and is copied first, so x
// may be the same vector; what x held before does not matter.
void BandChol::solve(const std::vector<double>& b, std::vector<double>& x) const {
  const std::size_t w = bandwidth + 1;
  const auto at = [&](std::size_t r, std::size_t c) -> const double& { return band[r * w + bandwidth - (r - c)]; };
  std::vector<double> y(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(n));
  // Forward along the rows of L, each a contiguous run.
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t k0 = pp_band_start(*this, i, true);
    double s = y[i];
    if (k0 < i) s -= pp_dot_run(&at(i, k0), &y[k0], i - k0);
    y[i] = s / at(i, i);
  }
  // Backward by the rows of L too: once x[i] is known, its terms leave the rows above (the
  // zeros of its row left of its envelope leave them as they are).
  x = std::move(y);
  for (std::size_t i = n; i-- > 0;) {
    x[i] /= at(i, i);
    const std::size_t k0 = pp_band_start(*this, i, false);
    pp_sub_run(x.data() + k0, &at(i, k0), x[i], i - k0);
  }
}

// Solves for two right-hand sides in one walk over the factor; global uses it for the x and y
// coordinates. Both sides are copied before the outputs are assigned, but the two outputs must be
// separate vectors. A change to the steps here or in solve has to be made in both to keep their
// results equal.
void BandChol::solve_pair(const std::vector<double>& b, const std::vector<double>& c,
                          std::vector<double>& x, std::vector<double>& y) const {
  const std::size_t w = bandwidth + 1;
  const auto at = [&](std::size_t r, std::size_t col) -> const double& {
    return band[r * w + bandwidth - (r - col)];
  };
  // The steps of `solve` for each, row by row: the two chains of dependent sums and divisions
  // overlap.
  std::vector<double> p(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(n));
  std::vector<double> q(c.begin(), c.begin() + static_cast<std::ptrdiff_t>(n));
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t k0 = pp_band_start(*this, i, true);
    double s = p[i], t = q[i];
    if (k0 < i) {
      s -= pp_dot_run(&at(i, k0), &p[k0], i - k0);
      t -= pp_dot_run(&at(i, k0), &q[k0], i - k0);
    }
    p[i] = s / at(i, i);
    q[i] = t / at(i, i);
  }
  x = std::move(p);
  y = std::move(q);
  for (std::size_t i = n; i-- > 0;) {
    x[i] /= at(i, i);
    y[i] /= at(i, i);
    const std::size_t k0 = pp_band_start(*this, i, false);
    pp_sub_run(x.data() + k0, &at(i, k0), x[i], i - k0);
    pp_sub_run(y.data() + k0, &at(i, k0), y[i], i - k0);
  }
}

// ---- solver ----

PuppetSolver::PuppetSolver(PuppetMesh mesh, const std::vector<Point>& sources, const std::vector<bool>& rotated)
    : mesh_(std::move(mesh)) {
  const std::vector<Point>& rest = mesh_.vertices;
  const std::size_t n = rest.size();
  if (n == 0) return;  // nothing to bind the pins to: nothing is solved
  cot_.reserve(mesh_.triangles.size());
  for (const auto& t : mesh_.triangles) {
    std::array<double, 3> w{};
    for (int k = 0; k < 3; ++k) {
      const Point& pk = rest[t[k]];
      const Point a = pp_sub(rest[t[(k + 1) % 3]], pk);
      const Point b = pp_sub(rest[t[(k + 2) % 3]], pk);
      const double cr = std::abs(pp_cross(a, b));
      // Half the cotangent of the angle at corner k, which pp_edges assigns to the opposite edge.
      // In the right-angled halves of a square, the 45° corners give 0.5 and the right angle 0, so
      // the diagonal carries no weight. A triangle without area gets 0 instead of a division by
      // zero.
      w[k] = cr < 1e-12 ? 0.0 : 0.5 * pp_dot(a, b) / cr;
    }
    cot_.push_back(w);
  }
  for (const Point& s : sources) {
    Binding bind;
    bool found = false;
    for (const auto& t : mesh_.triangles) {
      const Point& a = rest[t[0]];
      const Point& b = rest[t[1]];
      const Point& c = rest[t[2]];
      const double d = pp_cross(pp_sub(b, a), pp_sub(c, a));
      if (!(std::abs(d) >= 1e-12)) continue;
      // Barycentric coordinates of the pin: u belongs to b, v to c and w to a, and they sum to 1.
      // The small slack below admits a pin on an edge, and the first triangle that holds it wins.
      const double u = pp_cross(pp_sub(s, a), pp_sub(c, a)) / d;
      const double v = pp_cross(pp_sub(b, a), pp_sub(s, a)) / d;
      const double w = 1.0 - u - v;
      if (u >= -1e-9 && v >= -1e-9 && w >= -1e-9) {
        bind = {{t[0], t[1], t[2]}, {w, u, v}};
        found = true;
        break;
      }
    }
    if (!found) {
      std::size_t best = 0;
      for (std::size_t v = 1; v < n; ++v)
        if (pp_dist2(rest[v], s) < pp_dist2(rest[best], s)) best = v;
      // A pin outside the mesh holds its nearest vertex with full weight. The other two slots
      // repeat that vertex with weight 0, so loops over three corners need no special case.
      bind = {{best, best, best}, {1.0, 0.0, 0.0}};
    }
    bindings_.push_back(bind);
  }
  std::vector<std::size_t> parent(n);
  std::iota(parent.begin(), parent.end(), std::size_t{0});
  for (const auto& t : mesh_.triangles) {
    // Joins the corners of a triangle under one root; after the loop, vertices share a root
    // exactly when they lie in the same connected piece.
    parent[pp_find(parent, t[1])] = pp_find(parent, t[0]);
    parent[pp_find(parent, t[2])] = pp_find(parent, t[0]);
  }
  std::vector<bool> pinned_root(n, false);
  for (const Binding& b : bindings_)
    for (std::size_t v : b.v) pinned_root[pp_find(parent, v)] = true;
  unpinned_.assign(n, false);
  // A piece that no pin holds could slide freely, which would make the matrix singular. Its
  // vertices are flagged here and tied to their rest positions later.
  for (std::size_t v = 0; v < n; ++v) unpinned_[v] = !pinned_root[pp_find(parent, v)];
  fans_.assign(sources.size(), {});
  for (std::size_t p = 0; p < sources.size(); ++p) {
    if (p >= rotated.size() || !rotated[p]) continue;
    const Binding& b = bindings_[p];
    // The hub is the bound vertex nearest the pin; the triangles around it take on the pin's
    // rotation in local.
    std::size_t hub = b.v[0];
    for (std::size_t k = 1; k < 3; ++k)
      if (pp_dist2(rest[b.v[k]], sources[p]) < pp_dist2(rest[hub], sources[p])) hub = b.v[k];
    for (std::size_t t = 0; t < mesh_.triangles.size(); ++t) {
      const auto& tri = mesh_.triangles[t];
      if (tri[0] == hub || tri[1] == hub || tri[2] == hub) fans_[p].push_back(t);
    }
  }
  std::vector<Csr::Triplet> triplets;
  triplets.reserve(mesh_.triangles.size() * 12 + bindings_.size() * 9 + n);
  double total = 0;
  for (std::size_t t = 0; t < mesh_.triangles.size(); ++t) {
    // An edge adds its weight to two diagonal entries and subtracts it from the two entries that
    // couple its ends. Shifting a whole piece therefore costs nothing until pins or rest ties hold
    // it.
    for (const Edge& e : pp_edges(mesh_.triangles[t], cot_[t])) {
      triplets.push_back({e.a, e.a, e.c});
      triplets.push_back({e.b, e.b, e.c});
      triplets.push_back({e.a, e.b, -e.c});
      triplets.push_back({e.b, e.a, -e.c});
    }
    total += 2.0 * (cot_[t][0] + cot_[t][1] + cot_[t][2]);
  }
  // total is the sum of the diagonal so far, so this is its mean, at least 1, times 10000. Pins
  // are stiff springs rather than fixed values, and the large factor makes them outweigh the
  // edges.
  pin_weight_ = std::max(total / static_cast<double>(std::max<std::size_t>(n, 1)), 1.0) * 10000.0;
  // A pin pulls on the weighted mean of its corners, which couples them: weights 0.5, 0.5 and 0
  // add a quarter of pin_weight_ to four entries.
  for (const Binding& b : bindings_)
    for (int p = 0; p < 3; ++p)
      for (int q = 0; q < 3; ++q) triplets.push_back({b.v[p], b.v[q], pin_weight_ * b.w[p] * b.w[q]});
  for (std::size_t v = 0; v < n; ++v)
    if (unpinned_[v]) triplets.push_back({v, v, pin_weight_});
  matrix_ = Csr::from_triplets(n, std::move(triplets));
  factor_ = BandChol::factor(matrix_);
}

// Fits to each triangle the angle that best turns its rest edges into its current ones, as the
// atan2 of their summed cross and dot products, weighted by cot_.
std::vector<Rot> PuppetSolver::local(const std::vector<Point>& x, PuppetMode mode,
                                     const std::vector<std::optional<double>>& rotations) const {
  const std::vector<Point>& rest = mesh_.vertices;
  std::vector<Rot> out(mesh_.triangles.size());
  for (std::size_t t = 0; t < mesh_.triangles.size(); ++t) {
    double sx = 0, sy = 0, ss = 0;
    for (const Edge& e : pp_edges(mesh_.triangles[t], cot_[t])) {
      const Point er = pp_sub(rest[e.a], rest[e.b]);
      const Point f = pp_sub(x[e.a], x[e.b]);
      sx += e.c * pp_dot(er, f);
      sy += e.c * pp_cross(er, f);
      ss += e.c * pp_dot(er, er);
    }
    const double theta = std::atan2(sy, sx);
    double s = 1.0;
    // A triangle enlarged evenly by 4 has hypot / ss = 4: Distort keeps the 4, Normal takes its
    // root 2, and Rigid stays at 1.
    if (mode == PuppetMode::Normal) s = std::sqrt(std::hypot(sx, sy) / std::max(ss, 1e-12));
    if (mode == PuppetMode::Distort) s = std::hypot(sx, sy) / std::max(ss, 1e-12);
    // A collapsed triangle, or one without edge weights, has no usable scale and falls back to 1.
    if (!(s > 0.0) || !std::isfinite(s)) s = 1.0;
    out[t] = {s * std::cos(theta), -s * std::sin(theta), s * std::sin(theta), s * std::cos(theta)};
  }
  // A pin's own rotation replaces the fitted one in its fan, scale included. Where fans overlap,
  // the later pin wins.
  for (std::size_t p = 0; p < fans_.size() && p < rotations.size(); ++p) {
    if (!rotations[p]) continue;
    const Rot r = pp_rotation(*rotations[p] * std::numbers::pi / 180.0);
    for (std::size_t t : fans_[p]) out[t] = r;
  }
  return out;
}

// Solves for the positions that best fit the given rotations and targets. rotations needs an entry
// per triangle and positions one per vertex.
void PuppetSolver::global(const std::vector<Rot>& rotations, const std::vector<Point>& targets,
                          std::vector<Point>& positions) const {
  const std::vector<Point>& rest = mesh_.vertices;
  const std::size_t n = rest.size();
  std::vector<double> bx(n, 0.0), by(n, 0.0);
  for (std::size_t t = 0; t < mesh_.triangles.size(); ++t)
    for (const Edge& e : pp_edges(mesh_.triangles[t], cot_[t])) {
      // The turned rest edge is the difference its two ends should have, so it is added at one end
      // and subtracted at the other, matching the signs in the matrix.
      const Point r = pp_apply(rotations[t], pp_sub(rest[e.a], rest[e.b]));
      bx[e.a] += e.c * r.x;
      by[e.a] += e.c * r.y;
      bx[e.b] -= e.c * r.x;
      by[e.b] -= e.c * r.y;
    }
  for (std::size_t p = 0; p < bindings_.size() && p < targets.size(); ++p)
    for (int k = 0; k < 3; ++k) {
      bx[bindings_[p].v[k]] += pin_weight_ * bindings_[p].w[k] * targets[p].x;
      by[bindings_[p].v[k]] += pin_weight_ * bindings_[p].w[k] * targets[p].y;
    }
  // The diagonal carries the same weight for these vertices, so matrix and right-hand side
  // together draw them to rest.
  for (std::size_t v = 0; v < n; ++v)
    if (unpinned_[v]) {
      bx[v] += pin_weight_ * rest[v].x;
      by[v] += pin_weight_ * rest[v].y;
    }
  // The old positions are the starting guess for Csr::solve; solve_pair overwrites them unread.
  std::vector<double> xs(n), ys(n);
  for (std::size_t v = 0; v < n; ++v) {
    xs[v] = positions[v].x;
    ys[v] = positions[v].y;
  }
  if (factor_) {
    factor_->solve_pair(bx, by, xs, ys);
  } else {
    matrix_.solve(bx, xs);
    matrix_.solve(by, ys);
  }
  for (std::size_t v = 0; v < n; ++v) positions[v] = {xs[v], ys[v]};
}

// Returns the positions and the energy after each iteration. Zero iterations give the starting
// pose without energies, and an empty mesh gives two empty lists. A start whose size differs from
// the vertex count is ignored.
std::pair<std::vector<Point>, std::vector<double>> PuppetSolver::solve(
    const std::vector<Point>& targets, const std::vector<std::optional<double>>& rotations, PuppetMode mode,
    std::uint32_t iterations, const std::optional<std::vector<Point>>& start) const {
  const std::vector<Point>& rest = mesh_.vertices;
  const std::size_t n = rest.size();
  std::vector<double> energies;
  if (n == 0) return {{}, energies};
  std::vector<Point> x;
  if (start && start->size() == n) {
    x = *start;
  } else {
    x = rest;
    std::vector<std::pair<Point, double>> hints;
    for (std::size_t p = 0; p < bindings_.size() && p < rotations.size(); ++p) {
      if (!rotations[p]) continue;
      const Binding& b = bindings_[p];
      Point h{0, 0};
      for (int k = 0; k < 3; ++k) {
        h.x += b.w[k] * rest[b.v[k]].x;
        h.y += b.w[k] * rest[b.v[k]].y;
      }
      hints.emplace_back(h, *rotations[p] * std::numbers::pi / 180.0);
    }
    std::vector<Rot> first(mesh_.triangles.size(), Rot{1, 0, 0, 1});
    if (!hints.empty())
      for (std::size_t t = 0; t < mesh_.triangles.size(); ++t) {
        const auto& tri = mesh_.triangles[t];
        const Point m{(rest[tri[0]].x + rest[tri[1]].x + rest[tri[2]].x) / 3.0,
                      (rest[tri[0]].y + rest[tri[1]].y + rest[tri[2]].y) / 3.0};
        double num = 0, den = 0;
        for (const auto& [h, phi] : hints) {
          // Inverse squared distance, with 1 added so that a centroid on the pin does not divide
          // by zero. With a single hint the weight cancels and every triangle starts at that pin's
          // angle. Angles are averaged as plain numbers: midway between 0° and 360° the result is
          // 180°.
          const double w = 1.0 / (pp_dist2(h, m) + 1.0);
          num += w * phi;
          den += w;
        }
        first[t] = pp_rotation(num / den);
      }
    global(first, targets, x);
  }
  for (std::uint32_t it = 0; it < iterations; ++it) {
    global(local(x, mode, rotations), targets, x);
    // The energy uses rotations without scale in every mode, so it also counts the stretch that
    // Normal and Distort let through.
    const std::vector<Rot> rigid = local(x, PuppetMode::Rigid, rotations);
    double energy = 0;
    for (std::size_t t = 0; t < mesh_.triangles.size(); ++t)
      for (const Edge& e : pp_edges(mesh_.triangles[t], cot_[t])) {
        const Point r = pp_apply(rigid[t], pp_sub(rest[e.a], rest[e.b]));
        const Point f = pp_sub(x[e.a], x[e.b]);
        energy += e.c * pp_dist2(f, r);
      }
    for (std::size_t p = 0; p < bindings_.size() && p < targets.size(); ++p) {
      const Binding& b = bindings_[p];
      Point at{0, 0};
      for (int k = 0; k < 3; ++k) {
        at.x += b.w[k] * x[b.v[k]].x;
        at.y += b.w[k] * x[b.v[k]].y;
      }
      energy += pin_weight_ * pp_dist2(at, targets[p]);
    }
    energies.push_back(energy);
  }
  return {x, energies};
}

// Orders triangles by the depth of the pin nearest their centroid, measured in the rest pose, with
// low depths first. The sort is stable, so triangles of equal depth keep their mesh order; if two
// pins are equally near, the earlier one counts.
std::vector<std::size_t> PuppetSolver::draw_order(const std::vector<std::int32_t>& depths,
                                                  const std::vector<Point>& sources) const {
  std::vector<std::size_t> order(mesh_.triangles.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  if (depths.empty() || sources.empty() || std::all_of(depths.begin(), depths.end(), [](std::int32_t d) { return d == 0; }))
    return order;
  const std::vector<Point>& rest = mesh_.vertices;
  std::vector<std::int32_t> key(order.size());
  for (std::size_t t = 0; t < order.size(); ++t) {
    const auto& tri = mesh_.triangles[t];
    const Point m{(rest[tri[0]].x + rest[tri[1]].x + rest[tri[2]].x) / 3.0,
                  (rest[tri[0]].y + rest[tri[1]].y + rest[tri[2]].y) / 3.0};
    std::size_t best = 0;
    for (std::size_t p = 1; p < sources.size(); ++p)
      if (pp_dist2(sources[p], m) < pp_dist2(sources[best], m)) best = p;
    key[t] = best < depths.size() ? depths[best] : 0;
  }
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return key[a] < key[b]; });
  return order;
}

Deformed deform(const Surface& surface, const Rect& bounds, const PuppetParams& params, std::uint32_t iterations) {
  PuppetMesh mesh = build_mesh(surface, bounds, params.density, params.expansion);
  // These lists run in parallel: index p means the same pin in each of them and in the solver's
  // bindings.
  std::vector<Point> sources, targets;
  std::vector<bool> rotated;
  std::vector<std::optional<double>> rotations;
  std::vector<std::int32_t> depths;
  for (const PuppetPin& p : params.pins) {
    sources.push_back(p.src);
    targets.push_back(p.dst);
    rotated.push_back(p.rotate.has_value());
    rotations.push_back(p.rotate);
    depths.push_back(p.depth);
  }
  PuppetSolver solver(std::move(mesh), sources, rotated);
  std::vector<Point> positions = solver.solve(targets, rotations, params.mode, iterations, std::nullopt).first;
  std::vector<std::size_t> order = solver.draw_order(depths, sources);
  // The solver is moved out last, after solve and draw_order have read its mesh.
  return {std::move(solver), std::move(positions), std::move(order)};
}

Surface render(const Surface& surface, const Rect& bounds, const PuppetSolver& solver, const std::vector<Point>& positions,
               const std::vector<std::size_t>& order, transform::Interp interpolation) {
  const PuppetMesh& mesh = solver.mesh();
  // A positions list shorter than the mesh cuts the vertices off there, and the filter below drops
  // triangles that refer to the rest.
  const std::size_t n = std::min(positions.size(), mesh.vertices.size());
  std::vector<warp::MeshVertex> vertices;
  vertices.reserve(n);
  for (std::size_t v = 0; v < n; ++v)
    vertices.push_back({positions[v].x, positions[v].y, mesh.vertices[v].x, mesh.vertices[v].y});
  std::vector<warp::Triangle> triangles;
  triangles.reserve(order.size());
  for (std::size_t t : order) {
    const auto& tri = mesh.triangles[t];
    if (tri[0] < n && tri[1] < n && tri[2] < n) triangles.push_back({tri[0], tri[1], tri[2]});
  }
  return warp::warp_triangles(surface, bounds, vertices, triangles, static_cast<std::uint32_t>(interpolation));
}

Surface puppet_warp(const Surface& surface, const Rect& bounds, const PuppetParams& params, transform::Interp interpolation) {
  const Deformed d = deform(surface, bounds, params, 40);
  // Nothing opaque to mesh: the pins hold nothing and the layer stays as it is.
  if (d.solver.mesh().vertices.empty()) return surface;
  return render(surface, bounds, d.solver, d.positions, d.order, interpolation);
}

}  // namespace corvanthel_algo::puppet
