#include "corvanthel_text/composer.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <random>

namespace corvanthel_text::layout {
namespace {

// A paragraph of words of the given widths separated by spaces of width `space`: every word is
// one cluster and every space one cluster.
struct Para {
  std::vector<ComposerCluster> clusters;
  float total = 0.0f;
};

Para words(const std::vector<float>& widths, float space) {
  Para p;
  float x = 0.0f;
  for (std::size_t i = 0; i < widths.size(); ++i) {
    if (i > 0) {
      p.clusters.push_back({x, true, false});
      x += space;
    }
    p.clusters.push_back({x, false, i > 0});
    x += widths[i];
  }
  p.total = x;
  return p;
}

// The lines a greedy breaker makes when given one maximum width per line: each line takes the
// longest run of words whose width without trailing spaces fits. Returns the start cluster of
// every line after the first.
// The first line also holds the indent.
std::vector<std::size_t> greedy(const Para& p, const std::vector<float>& widths, float indent) {
  std::vector<std::size_t> starts;
  std::size_t start = 0;
  const std::size_t n = p.clusters.size();
  for (float w : widths) {
    std::size_t best = 0;
    for (std::size_t e = start + 1; e <= n; ++e) {
      if (e < n && !p.clusters[e].opens) continue;
      std::size_t end = e;
      while (end - 1 > start && p.clusters[end - 1].space) --end;
      const float x1 = end >= n ? p.total : p.clusters[end].x;
      if (x1 - p.clusters[start].x + (start == 0 ? indent : 0.0f) <= w) best = e;
    }
    if (best == 0 || best == n) break;
    starts.push_back(best);
    start = best;
  }
  return starts;
}

// The cheapest line starts by trying every subset of breakpoints; nothing when none fits, and
// `unique` false when two choices share the best cost.
std::optional<std::vector<std::size_t>> exhaustive(const Para& p, float width, float indent,
                                                   bool& unique) {
  std::vector<std::size_t> opens;
  for (std::size_t i = 1; i < p.clusters.size(); ++i)
    if (p.clusters[i].opens) opens.push_back(i);
  const std::size_t n = p.clusters.size();
  std::optional<std::vector<std::size_t>> best;
  double best_cost = std::numeric_limits<double>::infinity();
  unique = true;
  for (std::uint32_t mask = 0; mask < (1u << opens.size()); ++mask) {
    std::vector<std::size_t> bounds = {0};
    for (std::size_t k = 0; k < opens.size(); ++k)
      if (mask & (1u << k)) bounds.push_back(opens[k]);
    bounds.push_back(n);
    double cost = 0.0;
    bool fits = true;
    for (std::size_t j = 0; j + 1 < bounds.size() && fits; ++j) {
      std::size_t e = bounds[j + 1];
      while (e - 1 > bounds[j] && p.clusters[e - 1].space) --e;
      const float w = (e >= n ? p.total : p.clusters[e].x) - p.clusters[bounds[j]].x;
      const float room = j == 0 ? width - indent : width;
      if (w > room + 0.01f) fits = false;
      if (j + 2 < bounds.size()) cost += double(room - w) * double(room - w);
    }
    if (!fits) continue;
    if (cost < best_cost - 1e-3) {
      best_cost = cost;
      best = std::vector<std::size_t>(bounds.begin() + 1, bounds.end() - 1);
      unique = true;
    } else if (std::abs(cost - best_cost) <= 1e-3) {
      unique = false;
    }
  }
  return best;
}

TEST(Composer, MatchesExhaustiveSearchAndAGreedyBreakerFollowsIt) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> word(5.0f, 60.0f);
  std::uniform_int_distribution<int> count(2, 12);
  int compared = 0;
  for (int trial = 0; trial < 400; ++trial) {
    std::vector<float> widths(static_cast<std::size_t>(count(rng)));
    for (float& w : widths) w = std::round(word(rng) * 4.0f) / 4.0f;
    const Para p = words(widths, 4.0f);
    const float width = std::uniform_real_distribution<float>(60.0f, 160.0f)(rng);
    const float indent = trial % 3 == 0 ? 12.0f : 0.0f;
    bool unique = true;
    const auto want = exhaustive(p, width, indent, unique);
    const auto got = compose(p.clusters, p.total, width, indent);
    ASSERT_EQ(got.has_value(), want.has_value()) << trial;
    if (!got || !unique) continue;
    EXPECT_EQ(greedy(p, *got, indent), *want) << trial;
    ++compared;
  }
  EXPECT_GT(compared, 100);
}

TEST(Composer, EdgeCases) {
  // A single word wider than the line: give up.
  EXPECT_FALSE(compose(words({50, 200}, 4).clusters, 254, 100, 0));
  // No space at all: one line when it fits, else give up.
  const std::vector<ComposerCluster> solid = {{0, false, false}, {10, false, false}};
  EXPECT_EQ(compose(solid, 20, 100, 0)->size(), 1u);
  EXPECT_FALSE(compose(solid, 20, 15, 0));
  // The last line costs nothing: two lines put as much as fits on the first.
  const Para two = words({30, 30, 30}, 5);
  const auto w = compose(two.clusters, two.total, 70, 0);
  ASSERT_TRUE(w);
  EXPECT_EQ(greedy(two, *w, 0), std::vector<std::size_t>{4});
  // An indent takes room from the first line only.
  const auto indented = compose(two.clusters, two.total, 70, 10);
  ASSERT_TRUE(indented);
  EXPECT_EQ(greedy(two, *indented, 10), std::vector<std::size_t>{2});
  // Lines may start after a hyphen mark.
  EXPECT_TRUE(opens_line(false, false, true));
  EXPECT_FALSE(opens_line(true, true, false));
  EXPECT_TRUE(opens_line(false, true, false));
}

}  // namespace
}  // namespace corvanthel_text::layout
