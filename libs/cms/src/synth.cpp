// The synthetic CMYK output profile generator.
#include "corvanthel_cms/synth.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "corvanthel_base/pool_for.hpp"

namespace corvanthel_cms::synth {

using pipeline::Stage;

namespace {

// XYZ of the D50 white that ICC profiles use as reference. It anchors `lab_to_xyz` here and the
// media scaling in `CmykModel::lab`.
constexpr Vec3 kWhite{0.9642, 1.0, 0.8249};
constexpr double kEpsilon = 216.0 / 24389.0;
constexpr double kTwoPi = 2.0 * std::numbers::pi;

// Inverts the CIE Lab formula. The branch tests the cube, because cube and straight line meet at
// `kEpsilon`. For L = 16, fy = 32/116 = 0.276 and its cube 0.021 is above 0.00886, so Y = 0.021.
Vec3 lab_to_xyz(double l, double a, double b) {
  const double fy = (l + 16.0) / 116.0;
  const double fx = fy + a / 500.0;
  const double fz = fy - b / 200.0;
  const auto ratio = [](double t) {
    const double t3 = t * t * t;
    return t3 > kEpsilon ? t3 : (116.0 * t - 16.0) / (24389.0 / 27.0);
  };
  return {kWhite[0] * ratio(fx), kWhite[1] * ratio(fy), kWhite[2] * ratio(fz)};
}

double clamp01(double v) { return v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v); }

double sq3(const Vec3& e) { return e[0] * e[0] + e[1] * e[1] + e[2] * e[2]; }

Vec3 diff(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }

}  // namespace

// Builds the 16 solid-ink overprints that `xyz` blends. The index is a bit mask (1 cyan, 2
// magenta, 4 yellow, 8 black), so the rows of `kLab` must stay in that order: row 3 is cyan plus
// magenta, row 7 all three.
CmykModel CmykModel::coated(const std::array<double, 4>& dot_gain) {
  static constexpr double kLab[8][3] = {{95, 0, -2},  {55, -37, -50}, {48, 74, -3}, {24, 22, -46},
                                        {89, -5, 93}, {50, -65, 27},  {47, 68, 48}, {23, 0, 0}};
  std::array<Vec3, 16> xyz{};
  for (int i = 0; i < 8; ++i) xyz[i] = lab_to_xyz(kLab[i][0], kLab[i][1], kLab[i][2]);
  const Vec3 paper = xyz[0];
  const Vec3 black = lab_to_xyz(16.0, 0.0, 0.0);
  // Overprints with black are the black-free ones squeezed linearly between `floor` and the black
  // ink. Index 8 (paper under black) comes out as exactly `black`, and a colour at `floor` stays
  // there.
  for (int i = 8; i < 16; ++i) {
    for (int c = 0; c < 3; ++c) {
      const double floor = 0.006 * paper[c];
      xyz[i][c] = ((xyz[i - 8][c] - floor) * (black[c] - floor)) / (paper[c] - floor) + floor;
    }
  }
  CmykModel m;
  for (int i = 0; i < 16; ++i) {
    // Primaries are kept as square roots because `xyz` averages in that domain and squares the
    // sum. The zero guard keeps a negative XYZ from turning into NaN.
    for (int c = 0; c < 3; ++c) m.primaries[i][c] = std::sqrt(xyz[i][c] < 0.0 ? 0.0 : xyz[i][c]);
  }
  m.dot_gain = dot_gain;
  m.paper = paper;
  return m;
}

// Blends the primaries by the area each ink combination covers, assuming the dots overlap
// independently. The 16 weights sum to 1, and squaring at the end undoes the square roots taken in
// `coated`.
Vec3 CmykModel::xyz(double c, double m, double y, double k) const {
  std::array<double, 4> v{c, m, y, k};
  for (int i = 0; i < 4; ++i) {
    const double x = clamp01(v[i]);
    // Dot gain is a parabola that leaves 0 and 1 fixed and adds the full `dot_gain` at one half:
    // with a gain of 0.2, ink 0.5 prints as 0.7.
    v[i] = clamp01(x + 4.0 * dot_gain[i] * x * (1.0 - x));
  }
  Vec3 sum{0.0, 0.0, 0.0};
  for (int i = 0; i < 16; ++i) {
    const double w = (((i & 1) ? v[0] : 1.0 - v[0]) * ((i & 2) ? v[1] : 1.0 - v[1])) *
                     ((i & 4) ? v[2] : 1.0 - v[2]) * ((i & 8) ? v[3] : 1.0 - v[3]);
    if (w == 0.0) continue;
    for (int j = 0; j < 3; ++j) sum[j] += w * primaries[i][j];
  }
  return {sum[0] * sum[0], sum[1] * sum[1], sum[2] * sum[2]};
}

// Lab relative to the paper: each ratio reduces to XYZ over paper XYZ, so blank paper gives L =
// 100, a = b = 0 whatever its own tint.
Vec3 CmykModel::lab(double c, double m, double y, double k) const {
  const Vec3 p = xyz(c, m, y, k);
  const double rx = (p[0] * 0.9642 / paper[0]) / 0.9642;
  const double ry = p[1] / paper[1];
  const double rz = (p[2] * 0.8249 / paper[2]) / 0.8249;
  const auto f = [](double r) { return r > kEpsilon ? std::cbrt(r) : (r * 24389.0 / 27.0 + 16.0) / 116.0; };
  const double fx = f(rx), fy = f(ry), fz = f(rz);
  return {116.0 * fy - 16.0, 500.0 * (fx - fy), 200.0 * (fy - fz)};
}

// Brings inks into 0..1 with a sum of at most `limit`, cutting the inks above zero equally. A cut
// can push an ink below zero, hence the rounds: {0.9, 0.9, 0.1} with limit 1 becomes {0.6, 0.6,
// -0.2}, then {0.5, 0.5, 0}. Three inks need at most three cuts.
Vec3 project(Vec3 p, double limit) {
  for (int round = 0; round < 4; ++round) {
    for (double& v : p) v = clamp01(v);
    const double sum = p[0] + p[1] + p[2];
    if (sum <= limit + 1e-12) return p;
    int n = 0;
    for (double v : p) n += v > 0.0 ? 1 : 0;
    if (n < 1) n = 1;
    const double cut = (sum - limit) / n;
    for (double& v : p) {
      if (v > 0.0) v -= cut;
    }
  }
  return p;
}

// Finds the CMY whose Lab is nearest `target` at a fixed `k`, by damped least squares
// (Levenberg-Marquardt) from each start in turn. Returns the inks and the remaining Lab distance;
// with no starts that is zero ink and infinity.
std::array<double, 4> solve_cmy(const CmykModel& model, const Vec3& target,
                                std::span<const Vec3> starts, double k, double limit) {
  const auto residual = [&](const Vec3& p) { return diff(model.lab(p[0], p[1], p[2], k), target); };
  Vec3 best{0.0, 0.0, 0.0};
  double best_err = std::numeric_limits<double>::infinity();
  for (const Vec3& start : starts) {
    Vec3 p = project(start, limit);
    Vec3 e = residual(p);
    double err = sq3(e);
    double lambda = 0.001;
    for (int iteration = 0; iteration < 60; ++iteration) {
      double jac[3][3];  // jac[row][ink]
      for (int j = 0; j < 3; ++j) {
        Vec3 q = p;
        q[j] += 1e-5;
        const Vec3 ej = residual(q);
        // Forward difference: how Lab component r changes per unit of ink j. It costs three model
        // evaluations per iteration.
        for (int r = 0; r < 3; ++r) jac[r][j] = (ej[r] - e[r]) / 1e-5;
      }
      double a[3][3];
      double g[3];
      for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
          // Normal equations: `a` is the Jacobian transposed times itself, `g` the Jacobian
          // transposed times the residual.
          a[i][j] = jac[0][i] * jac[0][j] + jac[1][i] * jac[1][j] + jac[2][i] * jac[2][j];
        }
        g[i] = jac[0][i] * e[0] + jac[1][i] * e[1] + jac[2][i] * e[2];
      }
      bool accepted = false;
      Vec3 q{};
      Vec3 eq{};
      double err_q = 0.0;
      // Each failed attempt raises the damping tenfold, which shortens the step and turns it
      // towards steepest descent. Starting from 0.001, the eight attempts reach 10000.
      for (int attempt = 0; attempt < 8; ++attempt) {
        double b[3][3];
        for (int i = 0; i < 3; ++i) {
          for (int j = 0; j < 3; ++j) b[i][j] = a[i][j];
          // The added 1.0 keeps the diagonal positive even where an ink has no effect on Lab and
          // its column is zero.
          b[i][i] = a[i][i] + lambda * (a[i][i] + 1.0);
        }
        const double c00 = b[1][1] * b[2][2] - b[1][2] * b[2][1];
        const double c01 = b[1][2] * b[2][0] - b[1][0] * b[2][2];
        const double c02 = b[1][0] * b[2][1] - b[1][1] * b[2][0];
        const double det = b[0][0] * c00 + b[0][1] * c01 + b[0][2] * c02;
        if (!std::isfinite(det) || std::abs(det) < 1e-12) {
          lambda *= 10.0;
          continue;
        }
        // Adjugate of `b`; divided by `det` it is the inverse, and the step is minus that inverse
        // times `g`.
        const double adj[3][3] = {
            {c00, b[0][2] * b[2][1] - b[0][1] * b[2][2], b[0][1] * b[1][2] - b[0][2] * b[1][1]},
            {c01, b[0][0] * b[2][2] - b[0][2] * b[2][0], b[0][2] * b[1][0] - b[0][0] * b[1][2]},
            {c02, b[0][1] * b[2][0] - b[0][0] * b[2][1], b[0][0] * b[1][1] - b[0][1] * b[1][0]},
        };
        Vec3 trial{};
        for (int i = 0; i < 3; ++i) {
          const double delta =
              -((adj[i][0] / det) * g[0] + (adj[i][1] / det) * g[1] + (adj[i][2] / det) * g[2]);
          trial[i] = p[i] + delta;
        }
        // Projecting before measuring means the error compared is that of inks within the limit,
        // so an accepted point is always feasible.
        q = project(trial, limit);
        eq = residual(q);
        err_q = sq3(eq);
        // Only a strict improvement is taken, so the error falls with each accepted step. A NaN
        // error compares false and is rejected.
        if (err_q < err) {
          accepted = true;
          break;
        }
        lambda *= 10.0;
      }
      if (!accepted) break;
      double step = 0.0;
      for (int i = 0; i < 3; ++i) step = std::max(step, std::abs(q[i] - p[i]));
      p = q;
      e = eq;
      if (step <= 1e-9 || err_q < 1e-10) {
        err = err_q;
        break;
      }
      lambda = std::max(0.3 * lambda, 1e-9);
      err = err_q;
    }
    if (err < best_err) {
      best = p;
      best_err = err;
      // Squared error, so this is a Lab distance of 0.001. Later starts are then skipped, which
      // makes the order of `starts` matter for both speed and the solution chosen.
      if (best_err < 1e-6) break;
    }
  }
  return {best[0], best[1], best[2], std::sqrt(best_err)};
}

// Separates in two passes: CMY alone shows how much gray the colour holds, that sets black, then
// CMY is solved again around it. `previous` goes first among the starts so that neighbouring nodes
// tend to settle on similar inks. The fifth result is the Lab error.
std::array<double, 5> separate(const CmykModel& model, const CmykParams& params, const Vec3& target,
                               const std::optional<std::array<double, 4>>& previous) {
  std::vector<Vec3> starts;
  starts.reserve(8);
  if (previous) starts.push_back({(*previous)[0], (*previous)[1], (*previous)[2]});
  for (const Vec3& s : {Vec3{0.3, 0.3, 0.3}, Vec3{0.05, 0.05, 0.05}, Vec3{0.8, 0.8, 0.8},
                        Vec3{0.9, 0.2, 0.2}, Vec3{0.2, 0.9, 0.9}}) {
    starts.push_back(s);
  }
  // A limit of 3.0 is no limit for three inks; the total ink limit applies only in the second
  // pass.
  const auto first = solve_cmy(model, target, starts, 0.0, 3.0);
  const double c = first[0], m = first[1], y = first[2];
  const double gray = std::min(std::min(c, m), y);
  double k = 0.0;
  // The test also keeps the base of `pow` positive. With start 0.2, maximum 0.9 and exponent 2, a
  // gray of 0.6 gives 0.9 * (0.4 / 0.8)^2 = 0.225.
  if (gray > params.black_start) {
    k = params.black_max *
        std::pow((gray - params.black_start) / (1.0 - params.black_start), params.black_exponent);
  }
  std::vector<Vec3> second;
  second.reserve(starts.size() + 2);
  // First guess: black replaces an equal amount of each ink.
  second.push_back({std::max(c - k, 0.0), std::max(m - k, 0.0), std::max(y - k, 0.0)});
  second.push_back({c, m, y});
  second.insert(second.end(), starts.begin(), starts.end());
  const auto r = solve_cmy(model, target, second, k, std::max(params.total_ink - k, 0.0));
  return {r[0], r[1], r[2], k, r[3]};
}

// Tabulates the largest chroma printable within the ink limit, over 41 lightness bands (2.5 L
// apart) and 72 hue sectors (5 degrees each), and records the darkest L reached.
GamutBoundary gamut_boundary(const CmykModel& model, const CmykParams& params) {
  std::vector<double> chroma(41 * 72, 0.0);
  double min_l = 100.0;
  for (int ic = 0; ic <= 20; ++ic) {
    for (int im = 0; im <= 20; ++im) {
      for (int iy = 0; iy <= 20; ++iy) {
        for (int ik = 0; ik <= 10; ++ik) {
          const double c = ic / 20.0, m = im / 20.0, y = iy / 20.0, k = ik / 10.0;
          if (c + m + y + k > params.total_ink + 1e-9) continue;
          const Vec3 lab = model.lab(c, m, y, k);
          const double ch = std::hypot(lab[1], lab[2]);
          double h = std::fmod(std::atan2(lab[2], lab[1]), kTwoPi);
          if (h < 0.0) h += kTwoPi;
          double band = std::round(lab[0] / 100.0 * 40.0);
          band = band < 0.0 ? 0.0 : (band > 40.0 ? 40.0 : band);
          const auto r = static_cast<std::size_t>(band);
          // Rounding can give 72, which is sector 0 again: hue 359 degrees is 71.8, rounds to 72
          // and wraps.
          const auto s = static_cast<std::size_t>(std::round(h / kTwoPi * 72.0)) % 72;
          chroma[r * 72 + s] = std::max(chroma[r * 72 + s], ch);
          min_l = std::min(min_l, lab[0]);
        }
      }
    }
  }
  // Folds the 3 x 3 cells around (r, s). Lightness stops at the edges, so an edge row counts twice
  // there, while hue wraps round.
  const auto neighbourhood = [](const std::vector<double>& t, int r, int s, auto&& combine,
                                double init) {
    double acc = init;
    for (int dr = -1; dr <= 1; ++dr) {
      const int rr = std::clamp(r + dr, 0, 40);
      for (int ds = -1; ds <= 1; ++ds) {
        const int ss = ((s + ds) % 72 + 72) % 72;
        acc = combine(acc, t[static_cast<std::size_t>(rr * 72 + ss)]);
      }
    }
    return acc;
  };
  // Taking the maximum first fills cells no sample hit from their neighbours; the mean then
  // smooths the steps. Each pass needs its own buffer because it reads neighbours of cells already
  // written.
  std::vector<double> widened(41 * 72);
  std::vector<double> smooth(41 * 72);
  for (int r = 0; r <= 40; ++r) {
    for (int s = 0; s < 72; ++s) {
      widened[static_cast<std::size_t>(r * 72 + s)] = neighbourhood(
          chroma, r, s, [](double a, double b) { return std::max(a, b); }, 0.0);
    }
  }
  for (int r = 0; r <= 40; ++r) {
    for (int s = 0; s < 72; ++s) {
      smooth[static_cast<std::size_t>(r * 72 + s)] =
          neighbourhood(widened, r, s, [](double a, double b) { return a + b; }, 0.0) / 9.0;
    }
  }
  return {std::move(smooth), min_l};
}

// Samples the model on an even CMYK grid, cyan varying slowest and black fastest.
clut::Clut a2b_table(const CmykModel& model, const CmykParams& params) {
  const std::size_t n = params.a2b_grid;
  const auto coord = [n](std::size_t i) {
    return n < 2 ? 0.0 : static_cast<double>(static_cast<float>(i) / static_cast<float>(n - 1));
  };
  std::vector<float> data;
  data.reserve(n * n * n * n * 3);
  const auto enc = [](double v) { return static_cast<float>(clamp01(v)); };
  for (std::size_t i0 = 0; i0 < n; ++i0) {
    for (std::size_t i1 = 0; i1 < n; ++i1) {
      for (std::size_t i2 = 0; i2 < n; ++i2) {
        for (std::size_t i3 = 0; i3 < n; ++i3) {
          const Vec3 lab = model.lab(coord(i0), coord(i1), coord(i2), coord(i3));
          // The 16-bit Lab encoding of lut16 tables: L = 100 becomes 65280/65535, and a = 0
          // becomes 32768/65535. `b2a_row` decodes its nodes with the inverse.
          data.push_back(enc(lab[0] / 100.390625));
          data.push_back(enc((lab[1] + 128.0) * 256.0 / 65535.0));
          data.push_back(enc((lab[2] + 128.0) * 256.0 / 65535.0));
        }
      }
    }
  }
  return clut::Clut({n, n, n, n}, 3, std::move(data));
}

// Computes the nodes for one pair of L (`row / n`) and a (`row % n`), with b running along the
// row. Without a boundary the node's Lab is the target; with one, lightness and chroma are first
// compressed into the printable range.
std::vector<float> b2a_row(const CmykModel& model, const CmykParams& params,
                           const GamutBoundary* boundary, std::size_t row) {
  const std::size_t n = params.b2a_grid;
  const double last = static_cast<double>(n - 1);
  const auto target_of = [&](double l, double a, double b) -> Vec3 {
    if (!boundary) return {l, a, b};
    // Maps L 0..100 onto `min_l`..100: with a darkest L of 10, 50 becomes 55. The cap is needed
    // because the top node decodes to about 100.39.
    const double lp = boundary->min_l + std::min(l, 100.0) * (100.0 - boundary->min_l) / 100.0;
    const double c = std::hypot(a, b);
    if (c < 1e-9) return {lp, 0.0, 0.0};
    const double h = std::atan2(b, a);
    const double t = std::clamp(lp / 100.0, 0.0, 1.0) * 40.0;
    double hm = std::fmod(h, kTwoPi);
    if (hm < 0.0) hm += kTwoPi;
    const double hf = hm / kTwoPi * 72.0;
    const double fl = std::floor(hf);
    const auto r0 = static_cast<std::size_t>(std::floor(t));
    const std::size_t r1 = std::min<std::size_t>(r0 + 1, 40);
    const std::size_t s0 = static_cast<std::size_t>(fl) % 72;
    const std::size_t s1 = (static_cast<std::size_t>(fl) + 1) % 72;
    const double u = hf - fl;
    const double c0 = boundary->at(r0, s0) + u * (boundary->at(r0, s1) - boundary->at(r0, s0));
    const double c1 = boundary->at(r1, s0) + u * (boundary->at(r1, s1) - boundary->at(r1, s0));
    // Chroma limit interpolated between two hue sectors and two bands. The minimum keeps `cmax -
    // knee` above zero for the division below.
    const double cmax = std::max(c0 + (t - static_cast<double>(r0)) * (c1 - c0), 0.001);
    const double knee = 0.8 * cmax;
    double cp = c;
    // Chroma up to 80% of the limit is unchanged; beyond it tanh approaches the limit without a
    // jump in slope. With a limit of 50, chroma 40 stays 40 and 50 becomes 47.6.
    if (c > knee) cp = knee + (cmax - knee) * std::tanh((c - knee) / (cmax - knee));
    return {lp, cp * std::cos(h), cp * std::sin(h)};
  };
  const std::size_t i0 = row / n, i1 = row % n;
  const double l = (static_cast<double>(i0) / last) * 100.0 * 65535.0 / 65280.0;
  const double a = (static_cast<double>(i1) / last) * 65535.0 / 256.0 - 128.0;
  std::vector<float> out(n * 4);
  // Starts empty in each row, so a row depends on no other and rows can be computed in any order.
  std::optional<std::array<double, 4>> previous;
  for (std::size_t i2 = 0; i2 < n; ++i2) {
    const double b = (static_cast<double>(i2) / last) * 65535.0 / 256.0 - 128.0;
    const auto r = separate(model, params, target_of(l, a, b), previous);
    previous = std::array<double, 4>{r[0], r[1], r[2], r[3]};
    for (std::size_t k = 0; k < 4; ++k) out[i2 * 4 + k] = static_cast<float>(r[k]);
  }
  return out;
}

clut::Clut b2a_table(const CmykModel& model, const CmykParams& params,
                     const GamutBoundary* boundary) {
  const std::size_t n = params.b2a_grid;
  std::vector<float> data(n * n * n * 4);
  // Each row writes its own slice of `n * 4` floats, so the tasks share `data` without a lock.
  corvanthel_base::pool_for(std::size_t{0}, n * n, [&](std::size_t row) {
    const std::vector<float> r = b2a_row(model, params, boundary, row);
    std::copy(r.begin(), r.end(), data.begin() + static_cast<std::ptrdiff_t>(row * n * 4));
  });
  return clut::Clut({n, n, n}, 4, std::move(data));
}

// Wraps a grid in identity curves on both sides; channel counts come from the grid, so it serves
// both directions.
profile::Lut lut16(const clut::Clut& grid) {
  const auto identity = [](std::size_t count) {
    std::vector<curve::Curve> curves(count, curve::Curve::table({0.0f, 1.0f}));
    return Stage(Stage::Curves{std::move(curves)});
  };
  profile::Lut lut;
  lut.kind = profile::LutKind::Lut16;
  lut.inputs = grid.inputs();
  lut.outputs = grid.outputs();
  lut.stages.push_back(identity(grid.inputs()));
  lut.stages.emplace_back(Stage::Clut{grid});
  lut.stages.push_back(identity(grid.outputs()));
  return lut;
}

profile::Profile cmyk_profile(const CmykParams& params) {
  const CmykModel model = CmykModel::coated(params.dot_gain);
  const clut::Clut a2b = a2b_table(model, params);
  const GamutBoundary boundary = gamut_boundary(model, params);
  // The null boundary leaves targets uncompressed; colours out of reach get the nearest inks the
  // solver finds.
  const clut::Clut colorimetric = b2a_table(model, params, nullptr);
  const clut::Clut perceptual = b2a_table(model, params, &boundary);
  profile::Profile p;
  p.class_ = profile::ProfileClass::Output{};
  p.color_space = profile::ColorSpace::Cmyk{};
  p.pcs = profile::Pcs::Lab;
  p.version_major = 4;
  p.version_minor = 0x30;
  p.intent = Intent::Perceptual;
  p.description = params.description;
  p.copyright = "No copyright: CC0-1.0 public domain dedication. Generated by corvanthel-cms.";
  // Rounds to steps of 1/65536, the resolution of ICC s15Fixed16 numbers.
  for (int i = 0; i < 3; ++i) p.white_point[i] = std::round(model.paper[i] * 65536.0) / 65536.0;
  const profile::Lut forward = lut16(a2b);
  p.a2b = {forward, forward, forward};
  const profile::Lut perc = lut16(perceptual);
  // The compressed table fills the first and last slots, the uncompressed one the middle; all
  // three forward slots share one table.
  p.b2a = {perc, lut16(colorimetric), perc};
  return std::move(p).with_encoded_bytes();
}

}  // namespace corvanthel_cms::synth
