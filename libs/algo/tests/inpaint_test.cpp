// Patch-based completion: the summed-area table against direct counts, the solver's distance,
// ties and vote rules, the completion recovering a periodic texture (whose exact matches exist),
// its shortcuts, the pyramid's depth, determinism across thread counts, progress and
// cancellation; quilting and the best offset on periodic images.
#include "corvanthel_algo/inpaint.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "box_mask.hpp"
#include "corvanthel_algo/poisson.hpp"
#include "retouch/inpaint/solver.hpp"
#include "thread_counts.hpp"

namespace corvanthel_algo::inpaint {
namespace inpaint_test {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();

using test_support::box_mask;

// A texture repeating every `period` pixels in both directions, three channels.
std::vector<float> periodic(std::size_t w, std::size_t h, std::size_t period) {
  std::vector<float> img(w * h * 3);
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = 0; x < w; ++x) {
      const std::size_t u = x % period, v = y % period;
      float* p = img.data() + (y * w + x) * 3;
      p[0] = float((u * 5 + v * 3) % period) / float(period);
      p[1] = (u + v) % 3 == 0 ? 0.9f : 0.2f;
      p[2] = float(u * v % 7) / 7.0f;
    }
  return img;
}

TEST(InpaintTest, WindowCountsMatchDirectCounts) {
  const std::size_t w = 13, h = 9;
  std::vector<std::uint8_t> mask(w * h);
  for (std::size_t i = 0; i < mask.size(); ++i) mask[i] = (i * 7 + i / 5) % 4 == 0;
  const auto table = integral(w, h, mask);
  ASSERT_EQ(table.size(), (w + 1) * (h + 1));
  for (std::int32_t y0 = -3; y0 < 12; y0 += 2)
    for (std::int32_t x0 = -4; x0 < 15; x0 += 3)
      for (const auto& [dx, dy] : {std::pair{1, 1}, {5, 3}, {20, 20}, {0, 4}, {-2, 3}}) {
        std::int32_t want = 0;
        for (std::int32_t y = std::max(y0, 0); y < std::min(y0 + dy, std::int32_t(h)); ++y)
          for (std::int32_t x = std::max(x0, 0); x < std::min(x0 + dx, std::int32_t(w)); ++x)
            want += mask[std::size_t(y) * w + std::size_t(x)];
        EXPECT_EQ(window_count(table, w, h, x0, y0, x0 + dx, y0 + dy), want)
            << x0 << "," << y0 << " +" << dx << "," << dy;
      }
}

// A solver over a 12 × 10 single-channel level with a 2 × 2 hole and radius 1.
struct SolverFixture {
  std::size_t w = 12, h = 10;
  std::vector<float> image;
  std::vector<std::uint8_t> hole, target, valid;
  std::vector<Match> sources;
  Solver solver;

  SolverFixture() {
    image.resize(w * h);
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = float((i * 13) % 17) / 16.0f;
    hole = box_mask(w, h, 5, 4, 7, 6);
    target.assign(w * h, 0);
    valid.assign(w * h, 0);
    const auto table = integral(w, h, hole);
    for (std::size_t y = 0; y < h; ++y)
      for (std::size_t x = 0; x < w; ++x) {
        const auto xi = std::int32_t(x), yi = std::int32_t(y);
        const std::int32_t n = window_count(table, w, h, xi - 1, yi - 1, xi + 2, yi + 2);
        target[y * w + x] = n != 0;
        if (n == 0 && x >= 1 && y >= 1 && x + 1 < w && y + 1 < h) {
          valid[y * w + x] = 1;
          sources.push_back({xi, yi});
        }
      }
    solver = Solver{valid, sources, target, image, hole, [] { return false; }, w, h, 1, 1};
  }
  float at(std::int32_t x, std::int32_t y) const {
    return image[std::size_t(y) * w + std::size_t(x)];
  }
};

TEST(InpaintTest, DistanceIsTheMeanSquaredDifferenceOverThePatchInside) {
  SolverFixture f;
  // An inner patch: nine values.
  double sum = 0;
  for (int j = -1; j <= 1; ++j)
    for (int k = -1; k <= 1; ++k)
      sum += std::pow(double(f.at(5 + k, 4 + j)) - f.at(2 + k, 2 + j), 2);
  EXPECT_NEAR(f.solver.dist(5, 4, 2, 2, kInf), sum / 9, 1e-6);
  // A corner patch: the four values inside the level only.
  sum = 0;
  for (int j = 0; j <= 1; ++j)
    for (int k = 0; k <= 1; ++k) sum += std::pow(double(f.at(k, j)) - f.at(8 + k, 7 + j), 2);
  EXPECT_NEAR(f.solver.dist(0, 0, 8, 7, kInf), sum / 4, 1e-6);
  // A bound it cannot beat ends it early.
  EXPECT_EQ(f.solver.dist(5, 4, 2, 2, 0.0f), kInf);
}

TEST(InpaintTest, EqualDistancesKeepTheEarlierMatchAndVotesFollowTheirRules) {
  SolverFixture f;
  // A uniform image: every candidate ties at 0, so no pass moves any match.
  std::fill(f.image.begin(), f.image.end(), 0.5f);
  std::vector<Match> field(f.w * f.h);
  for (std::size_t i = 0; i < field.size(); ++i)
    if (f.target[i]) field[i] = f.sources[i % f.sources.size()];
  const std::vector<Match> start = field;
  std::vector<float> distances(field.size(), kInf);
  ASSERT_TRUE(f.solver.refresh(field, distances));
  f.solver.patchmatch(field, distances, 7, 0, false, 8);
  f.solver.patchmatch(field, distances, 7, 1, true, 8);
  EXPECT_EQ(field, start);
  // Without a finite distance no hole pixel changes (σ is then 1).
  std::vector<float> none(field.size(), kInf);
  std::fill(f.image.begin(), f.image.end(), 0.25f);
  f.image[4 * f.w + 5] = 0.75f;
  f.solver.vote(field, none);
  EXPECT_EQ(f.at(5, 4), 0.75f);
  // With finite distances the hole pixel takes the (uniform) voted value.
  f.solver.vote(field, distances);
  EXPECT_EQ(f.at(5, 4), 0.25f);
}

TEST(InpaintTest, CompletionRecoversAPeriodicTexture) {
  const std::size_t w = 72, h = 64, period = 8;
  const auto img = periodic(w, h, period);
  const auto mask = box_mask(w, h, 30, 26, 42, 38);
  auto holed = img;
  for (std::size_t i = 0; i < w * h; ++i)
    if (mask[i]) holed[i * 3] = holed[i * 3 + 1] = holed[i * 3 + 2] = 0.0f;
  const auto done = complete_with(w, h, 3, holed, mask, CompletionParams{}, {});
  ASSERT_TRUE(done.has_value());
  ASSERT_TRUE(done->has_value());
  const auto& out = **done;
  double worst = 0;
  for (std::size_t i = 0; i < w * h; ++i)
    for (std::size_t c = 0; c < 3; ++c) {
      const double d = std::fabs(double(out[i * 3 + c]) - img[i * 3 + c]);
      if (mask[i])
        worst = std::max(worst, d);
      else
        EXPECT_EQ(out[i * 3 + c], holed[i * 3 + c]);
    }
  EXPECT_LT(worst, 0.02);
}

TEST(InpaintTest, CompletionShortcutsAndNoResult) {
  const auto img = periodic(20, 20, 5);
  EXPECT_EQ(**complete_with(20, 20, 3, img, std::vector<std::uint8_t>(400, 0), {}, {}), img);
  EXPECT_EQ(**complete_with(0, 20, 3, {}, {}, {}, {}), std::vector<float>{});
  const auto all = complete_with(20, 20, 3, img, std::vector<std::uint8_t>(400, 1), {}, {});
  ASSERT_TRUE(all.has_value());
  EXPECT_FALSE(all->has_value());
}

TEST(InpaintTest, SameSeedSameResultOnAnyThreadCountAndProgressGrows) {
  const std::size_t w = 160, h = 140;
  auto img = periodic(w, h, 11);
  for (std::size_t i = 0; i < img.size(); ++i) img[i] += float(i % 13) / 200.0f;
  const auto mask = box_mask(w, h, 40, 30, 110, 100);
  CompletionParams params;
  params.seed = 5;
  std::vector<float> seen;
  const auto run = [&] {
    seen.clear();
    const WorkContext context{corvanthel_base::interrupt::never,
                              [&](float p) { seen.push_back(p); }};
    return **complete_with(w, h, 3, img, mask, params, context);
  };
  const auto [one, eight] = test_support::on_one_and_eight(run);
  EXPECT_EQ(one, eight);
  ASSERT_FALSE(seen.empty());
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  EXPECT_EQ(seen.back(), 1.0f);
  params.seed = 6;
  EXPECT_NE(run(), one);
}

// The pyramid grows while the hole is wider than two patches (2p = 14 with r = 3) and the
// halved level stays at least three patches (21 pixels) on each side; every level that runs
// reports its share of the pixels once, so the reports count the levels.
TEST(InpaintTest, PyramidDepthFollowsTheHoleAndTheLevelSize) {
  struct Case {
    std::size_t w, h, x0, y0, x1, y1;
    std::vector<float> reports;
  };
  const std::vector<Case> cases = {
      {20, 20, 0, 0, 15, 4, {1.0f}},              // extent 15, but 20 ÷ 2 < 21
      {100, 90, 40, 40, 54, 54, {1.0f}},          // extent 14
      {100, 90, 40, 40, 55, 50, {0.2f, 1.0f}},    // extent 15: then 50 × 45, extent 8
      {100, 41, 30, 10, 70, 30, {1.0f}},          // extent 40, but ⌊41 ÷ 2⌋ = 20 < 21
      // extent 40 → 20 → 10: 100 × 90, 50 × 45 and 25 × 23 pixels of 11825
      {100, 90, 30, 25, 70, 65, {575.0f / 11825, 2825.0f / 11825, 1.0f}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(::testing::Message() << k.w << "x" << k.h << " hole " << k.x1 - k.x0);
    const auto img = periodic(k.w, k.h, 7);
    std::vector<float> seen;
    const WorkContext context{corvanthel_base::interrupt::never,
                              [&](float p) { seen.push_back(p); }};
    const auto done =
        complete_with(k.w, k.h, 3, img, box_mask(k.w, k.h, k.x0, k.y0, k.x1, k.y1), {}, context);
    ASSERT_TRUE(done.has_value() && done->has_value());
    ASSERT_EQ(seen.size(), k.reports.size());
    for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_NEAR(seen[i], k.reports[i], 1e-3f) << i;
  }
}

TEST(InpaintTest, CompletionCancels) {
  const auto img = periodic(64, 64, 8);
  const auto mask = box_mask(64, 64, 20, 20, 44, 44);
  for (int after : {0, 3, 40}) {
    int asked = 0;
    const WorkContext context{[&] { return ++asked > after; }, corvanthel_base::interrupt::ignore};
    const auto r = complete_with(64, 64, 3, img, mask, {}, context);
    EXPECT_FALSE(r.has_value()) << after;
  }
}

TEST(InpaintTest, SynthesisPastesKnownTilesIntoTheHoleOnly) {
  const std::size_t w = 64, h = 48;
  const auto img = periodic(w, h, 4);
  const auto mask = box_mask(w, h, 20, 16, 30, 26);
  auto holed = img;
  for (std::size_t i = 0; i < w * h; ++i)
    if (mask[i]) holed[i * 3] = 5.0f;
  const auto out = synthesize(w, h, 3, holed, mask, 8, 24301);
  for (std::size_t i = 0; i < w * h; ++i) {
    if (mask[i]) {
      EXPECT_LE(out[i * 3], 1.0f) << i;  // every hole value comes from a known tile
    } else {
      EXPECT_EQ(out[i * 3], holed[i * 3]);
    }
  }
  EXPECT_EQ(synthesize(w, h, 3, holed, mask, 8, 24301), out);
  EXPECT_EQ(synthesize(w, h, 3, img, std::vector<std::uint8_t>(w * h, 0), 8, 1), img);
  // Too small for any hole-free window (width at most g + 2m): the membrane fill.
  const auto small = periodic(12, 12, 4);
  const auto small_mask = box_mask(12, 12, 4, 4, 8, 8);
  EXPECT_EQ(synthesize(12, 12, 3, small, small_mask, 8, 1),
            poisson::membrane_fill(12, 12, 3, small, small_mask));
}

TEST(InpaintTest, BestOffsetFindsAPeriodOfThePattern) {
  const std::size_t w = 80, h = 60;
  const auto img = periodic(w, h, 6);
  const auto mask = box_mask(w, h, 34, 24, 42, 32);
  for (const std::int32_t search : {30, 48}) {
    const auto offset = best_offset(w, h, 3, img, mask, 4, search);
    ASSERT_TRUE(offset.has_value()) << search;
    const auto [dx, dy] = *offset;
    EXPECT_FALSE(dx == 0 && dy == 0);
    EXPECT_EQ(((dx % 6) + 6) % 6, 0) << dx;
    EXPECT_EQ(((dy % 6) + 6) % 6, 0) << dy;
  }
  EXPECT_FALSE(best_offset(w, h, 3, img, mask, 4, -1).has_value());
  EXPECT_FALSE(best_offset(w, h, 3, img, std::vector<std::uint8_t>(w * h, 0), 4, 30).has_value());
  // No displaced box fits a hole that fills the image but a one-pixel rim.
  EXPECT_FALSE(best_offset(w, h, 3, img, box_mask(w, h, 1, 1, w - 1, h - 1), 4, 30).has_value());
}

}  // namespace
}  // namespace inpaint_test
}  // namespace corvanthel_algo::inpaint
