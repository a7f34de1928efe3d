/*
 * Fits Gaussian mixtures to RGB samples and evaluates them. fit_em clusters the samples with
 * kmeans, turns the clusters into components through from_labels, and then alternates soft
 * assignment with re-estimation; refit makes a single hard-assignment pass from an existing model.
 * Both routes collect weighted sums in Acc and hand them to build, which drops empty or singular
 * components, so a model may hold fewer components than requested. Scores stay in the log domain
 * so that very small densities remain comparable.
 */
#include "corvanthel_algo/segment/gmm.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "corvanthel_base/panic.hpp"

namespace corvanthel_algo::segment::gmm {
namespace {

// (3/2)·ln 2π.
constexpr double kHalfLog2Pi3 = 2.756815599614018;
constexpr double kMinDet = 1e-30;

// Sufficient statistics of one component: weight, the sums of x, the sums of x·xᵀ (row-major).
struct Acc {
  double count = 0;
  std::array<double, 3> sum{};
  std::array<double, 9> prod{};

  // w is 1 for a hard label and a fractional responsibility during the soft passes; both feed the
  // same sums.
  void add(const Rgb& x, double w) {
    const double v[3] = {double(x[0]), double(x[1]), double(x[2])};
    count += w;
    for (int r = 0; r < 3; ++r) {
      sum[std::size_t(r)] += w * v[r];
      for (int c = 0; c < 3; ++c) prod[std::size_t(r * 3 + c)] += w * v[r] * v[c];
    }
  }
};

// The component of one accumulator over n samples, or none when it is empty or singular.
std::optional<Gaussian> build(const Acc& a, std::size_t n, float reg) {
  const double c = a.count;
  if (!(c > 0) || !(c / double(n) > 0)) return std::nullopt;
  double mu[3];
  for (int r = 0; r < 3; ++r) mu[r] = a.sum[std::size_t(r)] / c;
  double s[9];
  for (int r = 0; r < 3; ++r)
    for (int k = 0; k < 3; ++k) s[r * 3 + k] = a.prod[std::size_t(r * 3 + k)] / c - mu[r] * mu[k];
  // Indices 0, 4 and 8 are the diagonal. Without this term a cluster of one repeated colour would
  // have a zero determinant and be dropped below.
  for (int r = 0; r < 3; ++r) s[r * 4] += double(reg);
  const double c00 = s[4] * s[8] - s[5] * s[7];
  const double c01 = s[5] * s[6] - s[3] * s[8];
  const double c02 = s[3] * s[7] - s[4] * s[6];
  const double det = s[0] * c00 + s[1] * c01 + s[2] * c02;
  // Written as a negated comparison so that a NaN determinant is rejected too.
  if (!(det > kMinDet)) return std::nullopt;

  Gaussian g;
  // Adjugate over the determinant: entry (r, k) is the cofactor of (k, r).
  const double adj[9] = {c00, s[2] * s[7] - s[1] * s[8], s[1] * s[5] - s[2] * s[4],
                         c01, s[0] * s[8] - s[2] * s[6], s[2] * s[3] - s[0] * s[5],
                         c02, s[1] * s[6] - s[0] * s[7], s[0] * s[4] - s[1] * s[3]};
  for (std::size_t i = 0; i < 9; ++i) g.inv_cov[i] = adj[i] / det;
  // The share is taken of all n samples, including those of components that get dropped, so the
  // weights of a model can sum to less than 1.
  const double w = c / double(n);
  // The log weight is folded in here, so score compares components by weight times density without
  // adding it again.
  g.log_norm = std::log(w) - 0.5 * std::log(det) - kHalfLog2Pi3;
  g.weight = float(w);
  for (std::size_t r = 0; r < 3; ++r) g.mean[r] = float(mu[r]);
  for (std::size_t i = 0; i < 9; ++i) g.cov[i] = float(s[i]);
  return g;
}

std::optional<Gmm> build_all(const std::vector<Acc>& accs, std::size_t n, float reg) {
  Gmm model;
  model.reg = reg;
  // Dropping a component shifts the later ones down, so an index into the model need not match the
  // label it was built from.
  for (const Acc& a : accs)
    if (auto g = build(a, n, reg)) model.components.push_back(*g);
  if (model.components.empty()) return std::nullopt;
  return model;
}

float sq_dist(const Rgb& a, const Rgb& b) {
  const float d0 = a[0] - b[0];
  const float d1 = a[1] - b[1];
  const float d2 = a[2] - b[2];
  return d0 * d0 + d1 * d1 + d2 * d2;
}

// Index of the centre nearest to x, ties to the lower index.
std::size_t nearest(const Rgb& x, const std::vector<Rgb>& centres) {
  std::size_t best = 0;
  // The first centre is read unconditionally, so the list must not be empty.
  float best_d = sq_dist(x, centres[0]);
  for (std::size_t j = 1; j < centres.size(); ++j) {
    const float d = sq_dist(x, centres[j]);
    if (d < best_d) {
      best_d = d;
      best = j;
    }
  }
  return best;
}

// Index of the component with the highest score, ties to the lower index.
std::size_t best_component(const Gmm& model, const Rgb& x) {
  std::size_t best = 0;
  // A NaN or minus infinity score never beats this start value; if no score does, the sample goes
  // to component 0.
  double best_s = std::numeric_limits<double>::lowest();
  for (std::size_t j = 0; j < model.components.size(); ++j) {
    const double s = score(model.components[j], x);
    if (s > best_s) {
      best_s = s;
      best = j;
    }
  }
  return best;
}

// The k-means++ generator: xorshift over a state seeded from the sample count.
struct Draws {
  std::uint64_t s;
  // Setting the low bit keeps the state nonzero, since xorshift would stay at zero for good.
  // Seeding from the count alone makes repeated fits of the same samples draw the same numbers.
  explicit Draws(std::size_t n) : s(((std::uint64_t(n) + 0x5EEDu) * 0x9E3779B97F4A7C15u) | 1u) {}
  std::uint64_t next() {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return s;
  }
};

}  // namespace

double score(const Gaussian& g, const Rgb& colour) {
  double d[3];
  for (std::size_t r = 0; r < 3; ++r) d[r] = double(colour[r] - g.mean[r]);
  double q = 0;
  for (std::size_t r = 0; r < 3; ++r)
    q += d[r] *
         (g.inv_cov[r * 3] * d[0] + g.inv_cov[r * 3 + 1] * d[1] + g.inv_cov[r * 3 + 2] * d[2]);
  // Log of weight times density: the quadratic form q is the squared distance from the mean,
  // measured in units of the component's spread.
  return g.log_norm - 0.5 * q;
}

std::optional<Gmm> Gmm::from_labels(const std::vector<Rgb>& samples,
                                    const std::vector<std::size_t>& labels, std::size_t k,
                                    float reg) {
  const std::size_t pairs = std::min(samples.size(), labels.size());
  // Labels are checked before any accumulation because they index accs directly.
  for (std::size_t i = 0; i < pairs; ++i)
    if (labels[i] >= k) corvanthel_base::panic("colour model label beyond the component count");
  std::vector<Acc> accs(pairs == 0 ? 0 : k);
  for (std::size_t i = 0; i < pairs; ++i) accs[labels[i]].add(samples[i], 1.0);
  return build_all(accs, samples.size(), reg);
}

std::optional<Gmm> Gmm::refit(const Gmm& model, const std::vector<Rgb>& samples) {
  if (model.components.empty()) return std::nullopt;
  std::vector<std::size_t> labels(samples.size());
  // Each sample goes wholly to its best component; a component that wins none is empty and
  // disappears from the result.
  for (std::size_t i = 0; i < samples.size(); ++i) labels[i] = best_component(model, samples[i]);
  return from_labels(samples, labels, model.components.size(), model.reg);
}

std::optional<Gmm> Gmm::fit_em(const std::vector<Rgb>& samples, std::size_t k,
                               std::size_t iterations, float reg) {
  const std::size_t n = samples.size();
  if (n == 0) return std::nullopt;
  const std::vector<Rgb> centres = kmeans(samples, k == 0 ? 1 : std::min(k, n), 10);
  std::vector<std::size_t> labels(n);
  for (std::size_t i = 0; i < n; ++i) labels[i] = nearest(samples[i], centres);
  std::optional<Gmm> model = from_labels(samples, labels, centres.size(), reg);
  if (!model) return std::nullopt;

  std::vector<double> s;
  for (std::size_t it = 0; it < iterations; ++it) {
    const std::size_t m = model->components.size();
    std::vector<Acc> accs(m);
    s.resize(m);
    for (const Rgb& x : samples) {
      double top = -std::numeric_limits<double>::infinity();
      for (std::size_t j = 0; j < m; ++j) {
        s[j] = score(model->components[j], x);
        top = std::max(top, s[j]);
      }
      double total = 0;
      for (std::size_t j = 0; j < m; ++j) {
        // Subtracting the top score first avoids underflow: scores of -1000 and -1001 would both
        // become 0 under exp, but relative to the top they give 1 and 0.37, hence shares of about
        // 0.73 and 0.27.
        s[j] = std::exp(s[j] - top);
        total += s[j];
      }
      for (std::size_t j = 0; j < m; ++j) {
        const double rho = s[j] / total;
        if (rho > 1e-6) accs[j].add(x, rho);
      }
    }
    // If no component survives, the previous model stays. If some do, the next round reads the
    // new, possibly smaller count.
    if (auto next = build_all(accs, n, reg)) model = std::move(next);
  }
  return model;
}

double Gmm::log_prob(const Gmm& model, const Rgb& colour) {
  // The scores live in a fixed array of 16, so components past the sixteenth don't contribute.
  const std::size_t m = std::min<std::size_t>(model.components.size(), 16);
  if (m == 0) return -std::numeric_limits<double>::infinity();
  std::array<double, 16> s{};
  double top = -std::numeric_limits<double>::infinity();
  for (std::size_t j = 0; j < m; ++j) {
    s[j] = score(model.components[j], colour);
    top = std::max(top, s[j]);
  }
  double total = 0;
  for (std::size_t j = 0; j < m; ++j) total += std::exp(s[j] - top);
  // Adding top back undoes the shift made inside the exponentials.
  return top + std::log(total);
}

std::vector<Rgb> kmeans(const std::vector<Rgb>& samples, std::size_t k, std::size_t iterations) {
  const std::size_t n = samples.size();
  if (n == 0) return {};
  k = std::max<std::size_t>(k, 1);
  Draws draws(n);
  std::vector<Rgb> centres{samples[draws.next() % n]};
  std::vector<float> dist(n);
  for (std::size_t i = 0; i < n; ++i) dist[i] = sq_dist(samples[i], centres[0]);
  while (centres.size() < k) {
    double total = 0;
    for (float d : dist) total += double(d);
    // Stops when the samples practically coincide with the chosen centres, so fewer than k centres
    // can come back.
    if (total <= 1e-12) break;
    // The upper 24 bits divided by 2^24 give a value in [0, 1) that a float holds exactly.
    const float u = float(draws.next() >> 40) / 16777216.0f;
    double target = total * double(u);
    // The last sample is the fallback if rounding leaves target above zero after the whole walk.
    std::size_t pick = n - 1;
    for (std::size_t i = 0; i < n; ++i) {
      // Picks a sample with probability proportional to its squared distance: distances 1, 0 and 3
      // with u = 0.5 start at 2, step to 1, 1 and -2, and choose index 2.
      target -= double(dist[i]);
      if (target <= 0) {
        pick = i;
        break;
      }
    }
    centres.push_back(samples[pick]);
    for (std::size_t i = 0; i < n; ++i)
      dist[i] = std::min(dist[i], sq_dist(samples[i], samples[pick]));
  }

  for (std::size_t it = 0; it < iterations; ++it) {
    std::vector<std::array<double, 3>> sums(centres.size(), {0, 0, 0});
    std::vector<std::size_t> counts(centres.size(), 0);
    for (const Rgb& x : samples) {
      const std::size_t j = nearest(x, centres);
      for (std::size_t r = 0; r < 3; ++r) sums[j][r] += double(x[r]);
      ++counts[j];
    }
    std::vector<Rgb> next;
    // A centre that attracted no samples is left out, which also avoids dividing by a zero count.
    for (std::size_t j = 0; j < centres.size(); ++j)
      if (counts[j] > 0)
        next.push_back({float(sums[j][0] / double(counts[j])),
                        float(sums[j][1] / double(counts[j])),
                        float(sums[j][2] / double(counts[j]))});
    const bool same = next == centres;
    centres = std::move(next);
    if (same) break;
  }
  return centres;
}

}  // namespace corvanthel_algo::segment::gmm
