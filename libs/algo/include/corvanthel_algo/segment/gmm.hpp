// Colour models of the automatic selectors: mixtures of full-covariance 3-D Gaussians over
// working RGB colours, started by k-means, fitted by expectation-maximisation, refitted from hard
// assignments and evaluated as a log-density per pixel. Models are immutable once built and may be
// read from several threads at once.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <vector>

#include "corvanthel_algo/segment/mod.hpp"

namespace corvanthel_algo::segment::gmm {

// One mixture component.
struct Gaussian {
  std::array<double, 9> inv_cov{};  // inverse of the regularised covariance, row-major
  double log_norm = 0;              // ln(weight) − ½·ln(det Σ) − (3/2)·ln 2π
  float weight = 0;                 // share of the samples
  Rgb mean{};
  std::array<float, 9> cov{};  // the regularised covariance Σ, row-major

  friend bool operator==(const Gaussian&, const Gaussian&) = default;
};

struct Gmm {
  std::vector<Gaussian> components;  // in label order; may be fewer than asked for
  float reg = 0;                     // added to every covariance diagonal when (re)built

  friend bool operator==(const Gmm&, const Gmm&) = default;

  // One component per label value 0..k−1 from the first min(len(samples), len(labels)) pairs;
  // none when no component has samples and a covariance of determinant above 1e-30.
  static std::optional<Gmm> from_labels(const std::vector<Rgb>& samples,
                                        const std::vector<std::size_t>& labels, std::size_t k,
                                        float reg);
  // Every sample to its best component of `model`, then `from_labels` with the model's count and
  // reg; components left empty or singular disappear.
  static std::optional<Gmm> refit(const Gmm& model, const std::vector<Rgb>& samples);
  // A k-means start and exactly `iterations` expectation-maximisation rounds; none for no samples
  // or when the start yields no component.
  static std::optional<Gmm> fit_em(const std::vector<Rgb>& samples, std::size_t k,
                                   std::size_t iterations, float reg);
  // Log of the mixture density at `colour` over the first 16 components; −∞ without components.
  static double log_prob(const Gmm& model, const Rgb& colour);
};

// Score of `colour` under one component: log_norm − ½·dᵀ·inv_cov·d with d = colour − mean.
double score(const Gaussian& g, const Rgb& colour);

// k-means++ seeding from a generator seeded by the sample count, then at most `iterations` Lloyd
// rounds: between 1 and max(k, 1) centres (none for no samples).
std::vector<Rgb> kmeans(const std::vector<Rgb>& samples, std::size_t k, std::size_t iterations);

}  // namespace corvanthel_algo::segment::gmm
