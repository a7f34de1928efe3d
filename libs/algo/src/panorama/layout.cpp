// The global adjustment of all placements of one layout, the focal estimate and the automatic
// choice of layout.
#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "corvanthel_algo/panorama.hpp"
#include "corvanthel_algo/photo_util.hpp"

namespace corvanthel_algo::panorama {

namespace {

// Turns pairwise matches between photographs into one placement per photograph in a shared plane.
// align settles a focal length, then either solves the requested layout or solves three candidates
// and picks one by how far they stretch and how wide they reach. align_layout does the solving: it
// re-fits each pair, chains the fits outwards from a reference photograph for a first guess, then
// refines the guess with Levenberg-Marquardt. Problem maps the flat parameter vector to placements
// and residuals, so its order of parameters and of rows must agree with the code that builds the
// vector and the Jacobian.
struct LayoutTraits {
  Projection projection;
  MotionModel model;
};

// On a cylinder or sphere a camera turn becomes nearly a shift, so three rigid parameters replace
// the eight a flat perspective needs. Auto shares the perspective traits here; align settles Auto
// before it calls align_layout.
LayoutTraits traits(Layout layout) {
  switch (layout) {
    case Layout::Cylindrical: return {Projection::Cylindrical, MotionModel::Rigid};
    case Layout::Spherical: return {Projection::Spherical, MotionModel::Rigid};
    case Layout::Collage: return {Projection::Planar, MotionModel::Similarity};
    case Layout::Reposition: return {Projection::Planar, MotionModel::Translation};
    case Layout::Auto:
    case Layout::Perspective:
    default: return {Projection::Planar, MotionModel::Projective};
  }
}

// The enumerator's numeric value indexes the table, so reordering MotionModel breaks it. Each
// count must equal the values matrix_of reads and parameters_of appends for that model.
std::size_t parameter_count(MotionModel model) {
  static constexpr std::array<std::size_t, 4> kCounts{2, 3, 4, 8};
  return kCounts[static_cast<std::size_t>(model)];
}

// The projected coordinates of a centred point, without radial term (as `Placement::forward`).
Point project_point(Projection projection, double focal, double dx, double dy) {
  switch (projection) {
    case Projection::Cylindrical:
      // The angle is scaled by the focal length, so the result stays in pixels and the centre
      // keeps its scale. With dx equal to focal, x becomes 0.785 × focal and y becomes 0.707 × dy.
      return {focal * std::atan2(dx, focal), focal * dy / std::hypot(dx, focal)};
    case Projection::Spherical:
      return {focal * std::atan2(dx, focal), focal * std::atan2(dy, std::hypot(dx, focal))};
    case Projection::Planar:
    default: return {dx, dy};
  }
}

// The motion takes projected, centred points of b to those of a. The inlier count is the full one,
// before thinning, and serves as the strength of the link.
struct WorkLink {
  std::size_t a = 0;
  std::size_t b = 0;
  std::size_t inliers = 0;
  Homography motion;
};

// Points at the same index correspond. They are raw pixel positions rather than projected ones,
// because the solver projects them again whenever the focal length or radial term changes.
struct CorrespondenceSet {
  std::size_t a = 0;
  std::size_t b = 0;
  std::vector<Point> a_points;
  std::vector<Point> b_points;
};

// The inverse of parameters_of: both must use the same parameter order. Similarity stores scale ×
// cosine and scale × sine instead of scale and angle, which keeps the matrix linear in its
// parameters.
Homography matrix_of(MotionModel model, std::span<const double> p) {
  switch (model) {
    case MotionModel::Translation:
      return Homography{{1.0, 0.0, p[0], 0.0, 1.0, p[1], 0.0, 0.0, 1.0}};
    case MotionModel::Rigid: {
      const double c = std::cos(p[0]), s = std::sin(p[0]);
      return Homography{{c, -s, p[1], s, c, p[2], 0.0, 0.0, 1.0}};
    }
    case MotionModel::Similarity:
      return Homography{{p[0], -p[1], p[2], p[1], p[0], p[3], 0.0, 0.0, 1.0}};
    case MotionModel::Projective:
    default: return Homography{{p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], 1.0}};
  }
}

void parameters_of(MotionModel model, const Homography& h, std::vector<double>& out) {
  std::array<double, 9> m = h.h;
  // A homography is defined only up to scale. Dividing by the last entry makes it 1, the value
  // matrix_of writes there; the entry must therefore not be zero.
  for (double& v : m) v /= h.h[8];
  switch (model) {
    case MotionModel::Translation: out.insert(out.end(), {m[2], m[5]}); break;
    // Only the angle and shift survive for a rigid motion; any scale picked up while chaining
    // matrices is dropped here.
    case MotionModel::Rigid: out.insert(out.end(), {std::atan2(m[3], m[0]), m[2], m[5]}); break;
    case MotionModel::Similarity: out.insert(out.end(), {m[0], m[3], m[2], m[5]}); break;
    case MotionModel::Projective:
      out.insert(out.end(), {m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7]});
      break;
  }
}

// Everything the residuals read, fixed for the whole solve.
struct Problem {
  // A view on the caller's array, which has to outlive this object.
  std::span<const ImageFeatures> features;
  LayoutTraits kind;
  bool correct = false;
  bool curved = false;
  double focal = 1.0;
  std::size_t reference = 0;
  std::vector<std::size_t> free;  // ascending
  Homography reference_matrix;
  std::vector<CorrespondenceSet> sets;

  // The vector holds one block per free photograph, then the radial term if corrected, then the
  // log focal length if curved. Two free photographs with a rigid model and both extras give 8
  // values: blocks at 0 and 3, the radial term at 6, the log focal at 7. Photographs neither free
  // nor the reference stay empty.
  [[nodiscard]] std::vector<std::optional<Placement>> placements(std::span<const double> p) const {
    std::vector<std::optional<Placement>> out(features.size());
    const std::size_t per = parameter_count(kind.model);
    // Solving for the logarithm keeps the focal length positive whatever step the solver takes.
    const double f = curved ? std::exp(p.back()) : focal;
    const double k1 = correct ? p[free.size() * per] : 0.0;
    auto fill = [&](std::size_t i, const Homography& m) {
      Placement pl;
      pl.focal = f;
      pl.center = {static_cast<double>(features[i].width) / 2.0,
                   static_cast<double>(features[i].height) / 2.0};
      pl.k1 = k1;
      pl.matrix = m;
      pl.projection = kind.projection;
      out[i] = pl;
    };
    fill(reference, reference_matrix);
    for (std::size_t k = 0; k < free.size(); ++k)
      fill(free[k], matrix_of(kind.model, p.subspan(k * per, per)));
    return out;
  }

  // The residuals of set `s` under `placed` (both of its photographs placed), two a point, from
  // `out` on.
  static void set_residuals(const CorrespondenceSet& s,
                            std::span<const std::optional<Placement>> placed, double* out) {
    const std::size_t n = std::min(s.a_points.size(), s.b_points.size());
    for (std::size_t k = 0; k < n; ++k) {
      const Point pa = placed[s.a]->forward(s.a_points[k].x, s.a_points[k].y);
      const Point pb = placed[s.b]->forward(s.b_points[k].x, s.b_points[k].y);
      out[2 * k] = pa.x - pb.x;
      out[2 * k + 1] = pa.y - pb.y;
    }
  }

  [[nodiscard]] std::vector<double> residuals(std::span<const double> p) const {
    const auto placed = placements(p);
    std::vector<double> r;
    for (const CorrespondenceSet& s : sets) {
      if (!placed[s.a] || !placed[s.b]) continue;
      const std::size_t at = r.size();
      // The vector grows before its data pointer is taken, since resizing can move the storage.
      r.resize(at + 2 * std::min(s.a_points.size(), s.b_points.size()));
      set_residuals(s, placed, r.data() + at);
    }
    // A pull towards zero distortion: a radial term of 0.05 costs as much as a one pixel error in
    // one coordinate. These extra rows come after the point rows, so the offsets from set_rows
    // stay valid.
    if (correct) r.push_back(20.0 * p[free.size() * parameter_count(kind.model)]);
    // A pull towards the initial focal length, equal for growth and shrinkage: doubling or halving
    // it gives a residual of about 1.39 in size.
    if (curved) r.push_back(2.0 * (p.back() - std::log(focal)));
    return r;
  }

  // The first residual row of each set whose photographs are both placed (the same for every
  // parameter vector).
  [[nodiscard]] std::vector<std::optional<std::size_t>> set_rows() const {
    std::vector<bool> placed(features.size(), false);
    placed[reference] = true;
    for (std::size_t i : free) placed[i] = true;
    std::vector<std::optional<std::size_t>> rows(sets.size());
    std::size_t row = 0;
    // This must skip and count exactly as residuals does, otherwise Jacobian entries land in the
    // wrong rows.
    for (std::size_t k = 0; k < sets.size(); ++k) {
      const CorrespondenceSet& s = sets[k];
      if (!placed[s.a] || !placed[s.b]) continue;
      rows[k] = row;
      row += 2 * std::min(s.a_points.size(), s.b_points.size());
    }
    return rows;
  }
};

// Rows [first, last) of a Jacobian column that may differ from zero, ascending.
using Support = std::vector<std::pair<std::size_t, std::size_t>>;

// The sum of x[k] × y[k] over the rows both supports hold, in ascending order: the sum over
// every row when the columns are zero outside their supports and finite, since adding a zero
// product leaves a sum that started at +0 unchanged.
double sparse_dot(const std::vector<double>& x, const Support& sx, const std::vector<double>& y,
                  const Support& sy) {
  double s = 0.0;
  std::size_t i = 0, j = 0;
  // Both lists must be ascending and free of overlaps within themselves. For [0,10) and [20,30)
  // against [5,25) the loop sums rows 5 to 9 and then 20 to 24.
  while (i < sx.size() && j < sy.size()) {
    const std::size_t lo = std::max(sx[i].first, sy[j].first);
    const std::size_t hi = std::min(sx[i].second, sy[j].second);
    for (std::size_t k = lo; k < hi; ++k) s += x[k] * y[k];
    // The range that ends first cannot meet anything later in the other list, so it is the one to
    // leave.
    if (sx[i].second < sy[j].second)
      ++i;
    else
      ++j;
  }
  return s;
}

bool all_finite(std::span<const double> v) {
  return std::all_of(v.begin(), v.end(), [](double x) { return std::isfinite(x); });
}

double cost_of(std::span<const double> r) {
  double c = 0.0;
  for (double v : r) c += v * v;
  return c;
}

}  // namespace

std::size_t retained_count(std::size_t inliers) {
  if (inliers == 0) return 0;
  // Rounding the step up keeps the result at 80 or below. 200 inliers give step 3 and 67 points;
  // 81 give step 2 and 41. The sampling in align_layout uses the same step, so the two have to
  // change together.
  const std::size_t step = std::max<std::size_t>(1, (inliers + 79) / 80);
  return (inliers - 1) / step + 1;
}

std::optional<Alignment> align_layout(std::span<const ImageFeatures> features,
                                      std::span<const PairMatch> pairs, const AlignOptions& options,
                                      Layout layout, double focal) {
  const std::size_t n = features.size();
  const LayoutTraits kind = traits(layout);
  std::vector<WorkLink> links;
  Problem pb;
  pb.features = features;
  pb.kind = kind;
  pb.correct = options.geometric_correction;
  pb.curved = kind.projection != Projection::Planar;
  pb.focal = focal;
  // 1. Re-fit every pair with the layout's motion on projected points, the pairs side by side
  // and gathered in their order.
  struct Refit {
    WorkLink link;
    CorrespondenceSet set;
  };
  // Each task writes only the slot of its own pair, so the links come out in input order however
  // the threads are scheduled. Rejected pairs leave their slot empty.
  std::vector<std::optional<Refit>> refits(pairs.size());
  photo_util::par_for(pairs.size(), [&](std::size_t pair) {
    const PairMatch& pm = pairs[pair];
    if (pm.a >= n || pm.b >= n) return;
    const ImageFeatures& fa = features[pm.a];
    const ImageFeatures& fb = features[pm.b];
    const double ca_x = static_cast<double>(fa.width) / 2.0,
                 ca_y = static_cast<double>(fa.height) / 2.0;
    const double cb_x = static_cast<double>(fb.width) / 2.0,
                 cb_y = static_cast<double>(fb.height) / 2.0;
    std::vector<Point> pa, pbp;
    pa.reserve(pm.a_points.size());
    pbp.reserve(pm.b_points.size());
    for (const Point& p : pm.a_points)
      pa.push_back(project_point(kind.projection, focal, p.x - ca_x, p.y - ca_y));
    for (const Point& p : pm.b_points)
      pbp.push_back(project_point(kind.projection, focal, p.x - cb_x, p.y - cb_y));
    // The tolerance grows with the longer side of the first photograph, within 2 to 5 pixels: 1000
    // pixels give 4, while 400 would give 1.6 and is raised to 2.
    const double t =
        std::clamp(static_cast<double>(std::max(fa.width, fa.height)) / 250.0, 2.0, 5.0);
    if (pa.size() < pbp.size()) return;
    const auto fitres = ransac_motion(kind.model, pbp, pa, 600, pm.a * 977 + pm.b, t);
    if (!fitres) return;
    const std::size_t inl = fitres->inliers.size();
    // A pair needs at least 8 inliers and at least half of its matches. Of 30 matches 15 suffice;
    // of 12 matches 6 do not.
    if (inl < 8 || static_cast<double>(inl) < static_cast<double>(pm.a_points.size()) / 2.0) return;
    Refit out{{pm.a, pm.b, inl, fitres->motion}, {pm.a, pm.b, {}, {}}};
    // Even thinning bounds the solver's work per pair and keeps one rich pair from outweighing the
    // others by sheer number of rows.
    const std::size_t step = std::max<std::size_t>(1, (inl + 79) / 80);
    for (std::size_t k = 0; k < inl; k += step) {
      out.set.a_points.push_back(pm.a_points[fitres->inliers[k]]);
      out.set.b_points.push_back(pm.b_points[fitres->inliers[k]]);
    }
    refits[pair] = std::move(out);
  });
  for (auto& refit : refits) {
    if (!refit) continue;
    links.push_back(refit->link);
    pb.sets.push_back(std::move(refit->set));
  }
  if (links.empty()) return std::nullopt;
  // 3. Weights and 4. reference.
  std::vector<std::uint64_t> weight(n, 0);
  for (const WorkLink& l : links) {
    weight[l.a] += l.inliers;
    weight[l.b] += l.inliers;
  }
  std::size_t reference = 0;
  // An index outside the photographs is ignored and the automatic choice applies.
  if (options.reference && *options.reference < n) {
    reference = *options.reference;
  } else if (n >= 2) {
    const auto mid = static_cast<std::int64_t>(n / 2);
    auto dist = [&](std::size_t i) { return std::abs(static_cast<std::int64_t>(i) - mid); };
    // The most strongly linked photograph wins. On equal weight the one nearer the middle index
    // wins, and at equal distance the later one: four equally weighted photographs give index 2.
    for (std::size_t c = 1; c < n; ++c)
      if (weight[c] > weight[reference] ||
          (weight[c] == weight[reference] && dist(c) <= dist(reference)))
        reference = c;
  }
  // 5. and 6. Initial states along a maximum spanning tree.
  std::vector<std::optional<Homography>> state(n);
  // States map centred coordinates to the shared plane. This shift puts the reference back at its
  // own pixel coordinates, and since it is never a free parameter it pins the whole layout, which
  // could otherwise drift as one.
  state[reference] =
      Homography{{1.0, 0.0, static_cast<double>(features[reference].width) / 2.0, 0.0, 1.0,
                  static_cast<double>(features[reference].height) / 2.0, 0.0, 0.0, 1.0}};
  // Each round takes the strongest link with exactly one placed end and places the other, so the
  // loop ends after at most n - 1 additions. The first of equally strong links wins. Photographs
  // that no chain of usable links ties to the reference stay unplaced.
  for (;;) {
    std::optional<std::pair<std::size_t, Homography>> pick;
    std::size_t pick_inliers = 0;
    for (const WorkLink& l : links) {
      const bool pa = state[l.a].has_value(), pbb = state[l.b].has_value();
      if (pa == pbb) continue;
      std::optional<std::pair<std::size_t, Homography>> cand;
      if (pa) {
        cand = std::pair{l.b, Homography::mul(*state[l.a], l.motion)};
      } else {
        // The link runs from b to a, so reaching a from a placed b needs the inverse motion.
        const auto& m = l.motion.h;
        const double det = m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) +
                           m[2] * (m[3] * m[7] - m[4] * m[6]);
        // Written as a negated comparison so that a NaN determinant is rejected too.
        if (!(std::abs(det) >= 1e-12)) continue;
        const auto inv = Homography::inverse(l.motion);
        if (!inv) continue;
        cand = std::pair{l.a, Homography::mul(*state[l.b], *inv)};
      }
      if (!pick || l.inliers > pick_inliers) {
        pick = cand;
        pick_inliers = l.inliers;
      }
    }
    if (!pick) break;
    state[pick->first] = pick->second;
  }
  // 7. Placed and free photographs.
  std::size_t placed_count = 0;
  // Ascending order here fixes which parameter block belongs to which photograph; the initial
  // parameters below are appended in the same order.
  for (std::size_t i = 0; i < n; ++i)
    if (state[i]) {
      ++placed_count;
      if (i != reference) pb.free.push_back(i);
    }
  if (placed_count < 2) return std::nullopt;
  pb.reference = reference;
  pb.reference_matrix = *state[reference];
  // 8. Initial parameters.
  std::vector<double> p;
  for (std::size_t i : pb.free) parameters_of(kind.model, *state[i], p);
  // The order of these two appends matters: Problem reads the radial term right after the blocks
  // and the log focal length from the end.
  if (pb.correct) p.push_back(0.0);
  if (pb.curved) p.push_back(std::log(focal));
  // 10. Levenberg-Marquardt.
  double lambda = 0.001;
  std::vector<double> r = pb.residuals(p);
  double cost = cost_of(r);
  const std::size_t np = p.size();
  // A photograph's own parameters move only the rows of the sets it belongs to: while every
  // residual is finite, its columns are central differences of those sets alone, zero elsewhere
  // (the value the whole difference gives there), and the normal equations sum over the rows
  // two columns share. The focal length and the radial term move every row.
  const std::vector<std::optional<std::size_t>> set_rows = pb.set_rows();
  const std::size_t per = parameter_count(kind.model), own = pb.free.size() * per;
  for (int iter = 0; iter < 40; ++iter) {
    std::vector<std::vector<double>> jac(np);
    std::vector<Support> support(np);
    const bool finite = all_finite(r);
    const auto placed = pb.placements(p);
    photo_util::par_for(np, [&](std::size_t j) {
      // The step scales with the parameter but never vanishes: a value of 0 moves by 1e-6, a value
      // of 999 by 0.001.
      const double h = (std::abs(p[j]) + 1.0) * 1e-6;
      if (!finite || j >= own) {
        std::vector<double> q = p;
        q[j] = p[j] + h;
        const std::vector<double> rp = pb.residuals(q);
        q[j] = (p[j] + h) - 2.0 * h;
        const std::vector<double> rm = pb.residuals(q);
        std::vector<double> col(rp.size());
        for (std::size_t k = 0; k < rp.size() && k < rm.size(); ++k)
          col[k] = (rp[k] - rm[k]) / (2.0 * h);
        support[j] = {{0, col.size()}};
        jac[j] = std::move(col);
        return;
      }
      // With three parameters per photograph, column 7 belongs to free block 2, at offset 1 within
      // it.
      const std::size_t k = j / per, image = pb.free[k];
      std::vector<double> q(p.begin() + static_cast<std::ptrdiff_t>(k * per),
                            p.begin() + static_cast<std::ptrdiff_t>((k + 1) * per));
      q[j - k * per] = p[j] + h;
      // Only the matrix of this one photograph changes; focal length and radial term are already
      // right in the copies.
      std::vector<std::optional<Placement>> plus = placed, minus = placed;
      plus[image]->matrix = matrix_of(kind.model, q);
      // The same expression as in the full difference above. Writing p[j] - h could round
      // differently, and the two ways would no longer give equal columns.
      q[j - k * per] = (p[j] + h) - 2.0 * h;
      minus[image]->matrix = matrix_of(kind.model, q);
      std::vector<double> col(r.size(), 0.0), rp, rm;
      for (std::size_t si = 0; si < pb.sets.size(); ++si) {
        const CorrespondenceSet& s = pb.sets[si];
        if (!set_rows[si] || (s.a != image && s.b != image)) continue;
        const std::size_t rows = 2 * std::min(s.a_points.size(), s.b_points.size());
        rp.resize(rows);
        rm.resize(rows);
        Problem::set_residuals(s, plus, rp.data());
        Problem::set_residuals(s, minus, rm.data());
        const std::size_t at = *set_rows[si];
        for (std::size_t e = 0; e < rows; ++e) col[at + e] = (rp[e] - rm[e]) / (2.0 * h);
        support[j].emplace_back(at, at + rows);
      }
      std::sort(support[j].begin(), support[j].end());
      jac[j] = std::move(col);
    });
    // Zero times infinity or NaN is NaN, so skipping zero rows is only equal to the full sum while
    // every column is finite. One bad value sends all sums down the dense path.
    bool sparse = finite;
    for (std::size_t j = 0; j < np && sparse; ++j) sparse = all_finite(jac[j]);
    std::vector<double> a(np * np, 0.0), g(np, 0.0);
    // Task j fills row j from the diagonal on and mirrors it into column j, so no two tasks write
    // the same cell.
    photo_util::par_for(np, [&](std::size_t j) {
      for (std::size_t l = j; l < np; ++l) {
        double s = 0.0;
        if (sparse) {
          s = sparse_dot(jac[j], support[j], jac[l], support[l]);
        } else {
          const std::size_t len = std::min(jac[j].size(), jac[l].size());
          for (std::size_t k = 0; k < len; ++k) s += jac[j][k] * jac[l][k];
        }
        a[j * np + l] = s;
        a[l * np + j] = s;
      }
      double s = 0.0;
      if (sparse)
        s = sparse_dot(jac[j], support[j], r, {{0, r.size()}});
      else
        for (std::size_t k = 0; k < jac[j].size() && k < r.size(); ++k) s += jac[j][k] * r[k];
      g[j] = -s;
    });
    bool success = false;
    double new_cost = cost;
    for (int attempt = 0; attempt < 8; ++attempt) {
      std::vector<double> damped = a;
      // Damping is proportional to each diagonal entry, which suits parameters of very different
      // size such as angles and pixel shifts. The small constant gives a parameter that moves no
      // residual a nonzero diagonal.
      for (std::size_t d = 0; d < np; ++d) damped[d * np + d] += lambda * (a[d * np + d] + 1e-9);
      const auto delta = photo_util::solve_dense(np, std::move(damped), g);
      if (delta) {
        std::vector<double> q = p;
        for (std::size_t j = 0; j < np; ++j) q[j] += (*delta)[j];
        std::vector<double> rq = pb.residuals(q);
        const double cq = cost_of(rq);
        // A NaN cost fails this comparison, so a step into invalid projections counts as rejected.
        // The parameters and residuals are replaced together and thus keep describing the same
        // state.
        if (cq < cost) {
          success = true;
          new_cost = cq;
          p = std::move(q);
          r = std::move(rq);
          break;
        }
      }
      // A larger factor shortens the step and turns it towards plain descent. Eight rejections in
      // a row raise it by 1e8, after which the solve stops at the last accepted state.
      lambda = 10.0 * lambda;
    }
    if (!success) break;
    const double decrease = cost - new_cost;
    cost = new_cost;
    // The limit is relative: at a cost of 1000 an improvement of 1e-7 or less ends the solve. The
    // inner floor keeps the limit above zero for a near perfect fit.
    if (decrease <= (r.empty() ? 1e-22 : 1e-10 * std::max(new_cost, 1e-12))) break;
    lambda = std::max(0.3 * lambda, 1e-9);
  }
  // 11. Result.
  Alignment out;
  out.placements = pb.placements(p);
  for (const WorkLink& l : links) out.links.push_back({l.a, l.b, l.inliers});
  out.reference = reference;
  out.focal = pb.curved ? std::exp(p.back()) : focal;
  out.k1 = pb.correct ? p[pb.free.size() * parameter_count(kind.model)] : 0.0;
  // The error is summed anew from the points, because the solver's cost also contains the pulls on
  // radial term and focal length, which are not distances.
  double sum = 0.0;
  std::size_t count = 0;
  for (const CorrespondenceSet& s : pb.sets) {
    count += std::min(s.a_points.size(), s.b_points.size());
    if (!out.placements[s.a] || !out.placements[s.b]) continue;
    for (std::size_t k = 0; k < std::min(s.a_points.size(), s.b_points.size()); ++k) {
      const Point pa = out.placements[s.a]->forward(s.a_points[k].x, s.a_points[k].y);
      const Point pq = out.placements[s.b]->forward(s.b_points[k].x, s.b_points[k].y);
      sum += (pa.x - pq.x) * (pa.x - pq.x) + (pa.y - pq.y) * (pa.y - pq.y);
    }
  }
  out.rms = std::sqrt(sum / static_cast<double>(std::max<std::size_t>(count, 1)));
  out.layout = layout;
  return out;
}

// Assumes a camera that only turns between the two photographs. The homography is then a rotation
// between two focal scalings, and the orthogonality and equal length of the rotation's columns and
// rows yield the squared focal lengths. Returns nothing if neither can be derived, as for the
// identity, where all four denominators are zero.
std::optional<double> focal_from_homography(const Homography& h, Point centre_a, Point centre_b) {
  const Homography ta{{1.0, 0.0, -centre_a.x, 0.0, 1.0, -centre_a.y, 0.0, 0.0, 1.0}};
  const Homography tb{{1.0, 0.0, centre_b.x, 0.0, 1.0, centre_b.y, 0.0, 0.0, 1.0}};
  // Moves the origin of both photographs to their centres, where the focal scalings have no
  // offset.
  const auto c = Homography::mul(Homography::mul(ta, h), tb).h;
  // Picks between two estimates of one squared focal length. Negative, zero and NaN values are
  // dropped; of two usable ones, that with the larger denominator is less sensitive to noise.
  auto choose = [](std::optional<double> v1, double m1, std::optional<double> v2,
                   double m2) -> std::optional<double> {
    if (v1 && !(*v1 > 0.0)) v1.reset();
    if (v2 && !(*v2 > 0.0)) v2.reset();
    if (v1 && v2) return std::abs(m1) >= std::abs(m2) ? v1 : v2;
    return v1 ? v1 : v2;
  };
  const double d1 = c[6] * c[7], d2 = c[6] * c[6] - c[7] * c[7];
  std::optional<double> a1, a2;
  // The first two columns give the squared focal length of photograph a. A homography without
  // perspective terms has both denominators at zero and yields no estimate here.
  if (std::abs(d1) > 1e-12) a1 = -(c[0] * c[1] + c[3] * c[4]) / d1;
  if (std::abs(d2) > 1e-12) a2 = (c[1] * c[1] + c[4] * c[4] - c[0] * c[0] - c[3] * c[3]) / d2;
  const auto first = choose(a1, d1, a2, d2);
  const double e1 = c[0] * c[3] + c[1] * c[4],
               e2 = c[0] * c[0] + c[1] * c[1] - c[3] * c[3] - c[4] * c[4];
  std::optional<double> b1, b2;
  // The first two rows give the squared focal length of photograph b in the same way.
  if (std::abs(e1) > 1e-12) b1 = -(c[2] * c[5]) / e1;
  if (std::abs(e2) > 1e-12) b2 = (c[5] * c[5] - c[2] * c[2]) / e2;
  const auto second = choose(b1, e1, b2, e2);
  // The fourth root of the product of squares is the geometric mean of the two focal lengths: 900
  // and 1100 give about 995.
  if (first && second) return std::sqrt(std::sqrt(*first * *second));
  if (first) return std::sqrt(*first);
  if (second) return std::sqrt(*second);
  return std::nullopt;
}

std::optional<Alignment> align(std::span<const ImageFeatures> features,
                               std::span<const PairMatch> pairs, const AlignOptions& options) {
  if (pairs.empty() || features.size() < 2) return std::nullopt;
  double focal = 0.0;
  if (options.focal && *options.focal > 1.0) {
    focal = *options.focal;
  } else {
    double d = 0.0;
    for (const ImageFeatures& f : features)
      d = std::max(d, static_cast<double>(std::max(f.width, f.height)));
    std::vector<double> kept;
    for (const PairMatch& pm : pairs) {
      if (pm.a >= features.size() || pm.b >= features.size()) continue;
      const ImageFeatures& fa = features[pm.a];
      const ImageFeatures& fb = features[pm.b];
      const auto f = focal_from_homography(
          pm.b_to_a, {static_cast<double>(fa.width) / 2.0, static_cast<double>(fa.height) / 2.0},
          {static_cast<double>(fb.width) / 2.0, static_cast<double>(fb.height) / 2.0});
      // Implausible estimates are dropped by comparison with the longest side of all photographs:
      // for 4000 pixels, only values between 800 and 80000 remain.
      if (f && std::isfinite(*f) && 0.2 * d < *f && *f < 20.0 * d) kept.push_back(*f);
    }
    if (kept.empty()) {
      // A focal length equal to the longest side means a view of about 53 degrees along it.
      focal = d;
    } else {
      std::sort(kept.begin(), kept.end());
      // The median resists single bad pairs; with an even count it is the upper of the two middle
      // values.
      focal = kept[kept.size() / 2];
    }
  }
  if (options.layout != Layout::Auto)
    return align_layout(features, pairs, options, options.layout, focal);
  // The three layouts the choice may take are solved side by side on the pool; each is the
  // solution it would be alone.
  constexpr Layout kTried[] = {Layout::Perspective, Layout::Cylindrical, Layout::Spherical};
  std::array<std::optional<Alignment>, 3> solved;
  photo_util::par_for(3, [&](std::size_t k) {
    solved[k] = align_layout(features, pairs, options, kTried[k], focal);
  });
  if (auto& r1 = solved[0]) {
    // The flat perspective is kept only if no placed photograph is folded, mirrored or strongly
    // stretched and the whole is not too wide.
    bool ok = true;
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    const std::size_t count = std::min(features.size(), r1->placements.size());
    for (std::size_t k = 0; k < count && ok; ++k) {
      const auto& pl = r1->placements[k];
      if (!pl) continue;
      const double w = features[k].width, h = features[k].height;
      const std::array<Point, 4> corners{Point{0.0, 0.0}, Point{w, 0.0}, Point{w, h},
                                         Point{0.0, h}};
      std::array<Point, 4> mapped{};
      for (std::size_t c = 0; c < 4; ++c) {
        mapped[c] = pl->forward(corners[c].x, corners[c].y);
        if (!(pl->project(corners[c].x, corners[c].y).second > 0.0)) ok = false;
        lo = std::min(lo, mapped[c].x);
        hi = std::max(hi, mapped[c].x);
      }
      double area = 0.0;
      for (std::size_t c = 0; c < 4; ++c) {
        const Point& p = mapped[c];
        const Point& q = mapped[(c + 1) % 4];
        area += p.x * q.y - q.x * p.y;
      }
      // The corner sum is twice the signed area, so an unchanged photograph gives 1. A mirrored
      // one gives a negative ratio and fails the lower limit, and an empty one gives a non-finite
      // ratio and fails as well.
      const double ratio = 0.5 * area / (w * h);
      if (!std::isfinite(ratio) || ratio < 0.3 || ratio > 3.0) ok = false;
    }
    // The limit is 110 degrees across. At a focal length of 1000, a width of 2000 spans 90 degrees
    // and passes, while 3000 spans about 113 and moves on to the curved layouts.
    if (ok && 2.0 * std::atan(0.5 * (hi - lo) / r1->focal) <= 1.9198621771937625)
      return std::move(r1);
  }
  auto& r2 = solved[1];
  if (!r2) return std::nullopt;
  double top = std::numeric_limits<double>::infinity(), bottom = -top;
  bool any = false;
  const std::size_t count = std::min(features.size(), r2->placements.size());
  for (std::size_t k = 0; k < count; ++k) {
    if (!r2->placements[k]) continue;
    const Bounds b = r2->placements[k]->bounds(features[k].width, features[k].height);
    top = std::min(top, b.min_y);
    bottom = std::max(bottom, b.max_y);
    any = true;
  }
  // With nothing placed the extent is minus infinity, which keeps the cylindrical result.
  const double extent = any ? bottom - top : -std::numeric_limits<double>::infinity();
  // Height on a cylinder grows with the tangent of the elevation, so tall scenes stretch at top
  // and bottom. A ratio of 1.4 is about 70 degrees when centred on the horizon; beyond it the
  // spherical result is handed back as it came out, even if empty.
  if (extent / r2->focal > 1.4) return std::move(solved[2]);
  return std::move(r2);
}

}  // namespace corvanthel_algo::panorama
