#include "corvanthel_algo/segment/gmm.hpp"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

namespace corvanthel_algo::segment::gmm {
namespace gmm_test {
namespace {

// Points scattered by at most ±`spread` around each centre, `per` points a centre, interleaved.
std::vector<Rgb> clusters(const std::vector<Rgb>& centres, std::size_t per, float spread,
                          unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> off(-spread, spread);
  std::vector<Rgb> out;
  for (std::size_t i = 0; i < per; ++i)
    for (const Rgb& c : centres) out.push_back({c[0] + off(rng), c[1] + off(rng), c[2] + off(rng)});
  return out;
}

// Log of Σ w·N(x; μ, Σ) from the stored weights, means and covariances, with OpenCV's inverse
// and determinant.
double peer_log_prob(const Gmm& model, const Rgb& x) {
  double p = 0;
  for (const Gaussian& g : model.components) {
    cv::Matx33d cov;
    for (int i = 0; i < 9; ++i) cov.val[i] = double(g.cov[std::size_t(i)]);
    const cv::Vec3d d(double(x[0]) - double(g.mean[0]), double(x[1]) - double(g.mean[1]),
                      double(x[2]) - double(g.mean[2]));
    const double q = d.dot(cov.inv() * d);
    p += double(g.weight) * std::exp(-0.5 * q) /
         std::sqrt(std::pow(2 * CV_PI, 3) * cv::determinant(cov));
  }
  return std::log(p);
}

TEST(GmmTest, FromLabelsMatchesTheSampleMoments) {
  const std::vector<Rgb> samples = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0.5f, 0.5f, 0.5f}};
  const std::vector<std::size_t> labels = {0, 0, 0, 0, 1, 1};  // the extra label is ignored
  const auto model = Gmm::from_labels(samples, labels, 3, 0.1f);
  ASSERT_TRUE(model);
  // Label 1 has one sample: covariance reg·I; label 2 has none and is left out.
  ASSERT_EQ(model->components.size(), 2u);
  const Gaussian& g = model->components[0];
  EXPECT_EQ(g.weight, 0.8f);
  EXPECT_EQ(g.mean, (Rgb{0.25f, 0.25f, 0.25f}));
  for (std::size_t r = 0; r < 3; ++r)
    for (std::size_t c = 0; c < 3; ++c)
      EXPECT_FLOAT_EQ(g.cov[r * 3 + c], r == c ? 0.1875f + 0.1f : -0.0625f);
  cv::Matx33d cov;
  for (int i = 0; i < 9; ++i) cov.val[i] = double(g.cov[std::size_t(i)]);
  const cv::Matx33d inv = cov.inv();
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(g.inv_cov[std::size_t(i)], inv.val[i], 1e-5);
  EXPECT_NEAR(g.log_norm,
              std::log(0.8) - 0.5 * std::log(cv::determinant(cov)) - 1.5 * std::log(2 * CV_PI),
              1e-6);
  const Gaussian& single = model->components[1];
  EXPECT_EQ(single.weight, 0.2f);
  EXPECT_EQ(single.cov, (std::array<float, 9>{0.1f, 0, 0, 0, 0.1f, 0, 0, 0, 0.1f}));

  for (const Rgb& x : {Rgb{0, 0, 0}, Rgb{0.3f, 0.7f, 0.1f}, Rgb{2, -1, 0.5f}})
    EXPECT_NEAR(Gmm::log_prob(*model, x), peer_log_prob(*model, x), 1e-5);
}

TEST(GmmTest, IdenticalSamples) {
  const std::vector<Rgb> same(50, Rgb{0.5f, 0.25f, 0.75f});
  // Seeding stops after the first centre: every remaining distance is 0.
  EXPECT_EQ(kmeans(same, 4, 10), (std::vector<Rgb>{same[0]}));
  const auto model = Gmm::fit_em(same, 5, 3, 2e-5f);
  ASSERT_TRUE(model);
  ASSERT_EQ(model->components.size(), 1u);
  EXPECT_EQ(model->components[0].cov,
            (std::array<float, 9>{2e-5f, 0, 0, 0, 2e-5f, 0, 0, 0, 2e-5f}));
  EXPECT_EQ(model->components[0].weight, 1.0f);
  // Without regularisation the covariance is singular and no component qualifies.
  EXPECT_FALSE(Gmm::fit_em(same, 5, 3, 0));
}

TEST(GmmTest, DegenerateInputsGiveNoModel) {
  EXPECT_FALSE(Gmm::fit_em({}, 5, 3, 2e-5f));
  EXPECT_FALSE(Gmm::from_labels({}, {}, 5, 2e-5f));
  EXPECT_FALSE(Gmm::refit(Gmm{}, {{0, 0, 0}}));
  EXPECT_TRUE(kmeans({}, 3, 10).empty());
  EXPECT_EQ(Gmm::log_prob(Gmm{}, {0, 0, 0}), -std::numeric_limits<double>::infinity());
}

TEST(GmmTest, MoreComponentsThanSamples) {
  const std::vector<Rgb> two = {{0, 0, 0}, {1, 1, 1}};
  const auto centres = kmeans(two, 10, 10);
  EXPECT_LE(centres.size(), 2u);
  EXPECT_EQ(kmeans(two, 0, 10).size(), 1u);  // k = 0 still gives one centre
  // One sample a cluster: with regularisation each is reg·I, without it they vanish.
  const auto model = Gmm::fit_em(two, 10, 3, 1e-3f);
  ASSERT_TRUE(model);
  EXPECT_EQ(model->components.size(), 2u);
  EXPECT_FALSE(Gmm::fit_em(two, 10, 3, 0));
}

TEST(GmmTest, KmeansFindsSeparatedClusters) {
  const std::vector<Rgb> truth = {{0.1f, 0.1f, 0.1f}, {0.9f, 0.2f, 0.1f}, {0.3f, 0.8f, 0.9f}};
  const std::vector<Rgb> samples = clusters(truth, 200, 0.05f, 7);
  std::vector<Rgb> centres = kmeans(samples, 3, 20);
  ASSERT_EQ(centres.size(), 3u);
  // The exact cluster means, computed here in double.
  std::vector<Rgb> means;
  for (std::size_t c = 0; c < 3; ++c) {
    double s[3] = {0, 0, 0};
    for (std::size_t i = c; i < samples.size(); i += 3)
      for (std::size_t r = 0; r < 3; ++r) s[r] += double(samples[i][r]);
    means.push_back({float(s[0] / 200), float(s[1] / 200), float(s[2] / 200)});
  }
  std::sort(centres.begin(), centres.end());
  std::sort(means.begin(), means.end());
  for (std::size_t c = 0; c < 3; ++c)
    for (std::size_t r = 0; r < 3; ++r) EXPECT_NEAR(centres[c][r], means[c][r], 1e-6);
}

TEST(GmmTest, FitIsDeterministicAndSeparatesClusters) {
  const std::vector<Rgb> truth = {{0.2f, 0.2f, 0.7f}, {0.8f, 0.6f, 0.1f}};
  const std::vector<Rgb> samples = clusters(truth, 300, 0.1f, 11);
  const auto a = Gmm::fit_em(samples, 5, 3, 2e-5f);
  const auto b = Gmm::fit_em(samples, 5, 3, 2e-5f);
  ASSERT_TRUE(a);
  EXPECT_EQ(*a, *b);
  EXPECT_EQ(a->reg, 2e-5f);
  double weight = 0;
  for (const Gaussian& g : a->components) weight += double(g.weight);
  EXPECT_NEAR(weight, 1.0, 1e-5);
  // Each true centre is far more likely than a colour between the clusters.
  for (const Rgb& c : truth)
    EXPECT_GT(Gmm::log_prob(*a, c), Gmm::log_prob(*a, {0.5f, 0.4f, 0.4f}) + 3);
  for (const Rgb& x : {truth[0], truth[1], Rgb{0.5f, 0.5f, 0.5f}})
    EXPECT_NEAR(Gmm::log_prob(*a, x), peer_log_prob(*a, x), 1e-4);
}

TEST(GmmTest, LogProbReadsOnlySixteenComponents) {
  const std::vector<Rgb> samples = clusters({{0.5f, 0.5f, 0.5f}}, 40, 0.2f, 3);
  const auto base = Gmm::fit_em(samples, 1, 0, 1e-3f);
  ASSERT_TRUE(base);
  Gmm many;
  for (int j = 0; j < 16; ++j) many.components.push_back(base->components[0]);
  Gmm sixteen = many;
  // Components 17 to 20 would dominate the density if they were read.
  Gaussian loud = base->components[0];
  loud.log_norm += 50;
  for (int j = 0; j < 4; ++j) many.components.push_back(loud);
  for (const Rgb& x : {Rgb{0.5f, 0.5f, 0.5f}, Rgb{0.1f, 0.9f, 0.3f}})
    EXPECT_EQ(Gmm::log_prob(many, x), Gmm::log_prob(sixteen, x));
}

TEST(GmmTest, RefitDropsEmptyComponentsAndKeepsOrder) {
  const std::vector<Rgb> truth = {{0.1f, 0.1f, 0.1f}, {0.5f, 0.5f, 0.5f}, {0.9f, 0.9f, 0.9f}};
  const std::vector<Rgb> samples = clusters(truth, 50, 0.05f, 5);
  std::vector<std::size_t> labels;
  for (std::size_t i = 0; i < samples.size(); ++i) labels.push_back(i % 3);
  const auto model = Gmm::from_labels(samples, labels, 3, 1e-4f);
  ASSERT_TRUE(model);
  ASSERT_EQ(model->components.size(), 3u);
  // Refit on samples of the outer clusters only: the middle component loses every sample.
  std::vector<Rgb> outer;
  for (std::size_t i = 0; i < samples.size(); ++i)
    if (i % 3 != 1) outer.push_back(samples[i]);
  const auto refit = Gmm::refit(*model, outer);
  ASSERT_TRUE(refit);
  ASSERT_EQ(refit->components.size(), 2u);
  EXPECT_LT(refit->components[0].mean[0], 0.2f);
  EXPECT_GT(refit->components[1].mean[0], 0.8f);
  EXPECT_EQ(refit->reg, 1e-4f);
  // Refitting the model on its own samples reproduces it.
  EXPECT_EQ(*Gmm::refit(*model, samples), *model);
}

}  // namespace
}  // namespace gmm_test
}  // namespace corvanthel_algo::segment::gmm
