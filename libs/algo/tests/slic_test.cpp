#include "corvanthel_algo/segment/slic.hpp"

#include <gtest/gtest.h>

#include <random>
#include <set>

namespace corvanthel_algo::segment::slic {
namespace {

TEST(SlicTest, RgbToLab) {
  struct Case {
    Rgb rgb;
    Lab lab;
  };
  const Case cases[] = {
      {{1, 1, 1}, {100, 0, 0}},
      {{0, 0, 0}, {0, 0, 0}},
      {{1, 0, 0}, {53.24f, 80.09f, 67.20f}},  // sRGB red, D65
      {{0, 0, 1}, {32.30f, 79.19f, -107.86f}},
  };
  for (const Case& c : cases) {
    const Lab lab = rgb_to_lab(c.rgb);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(lab[i], c.lab[i], 0.05) << i;
  }
}

// Every label in 0..count − 1 is used by exactly one 4-connected piece.
void expect_connected(const Superpixels& sp) {
  const std::size_t w = sp.width, h = sp.height;
  ASSERT_EQ(sp.labels.size(), w * h);
  std::vector<std::uint8_t> seen(w * h, 0);
  std::set<std::uint32_t> used;
  for (std::size_t i = 0; i < w * h; ++i) {
    if (seen[i]) continue;
    const std::uint32_t l = sp.labels[i];
    ASSERT_LT(l, sp.count);
    ASSERT_TRUE(used.insert(l).second) << "label " << l << " in two pieces";
    std::vector<std::size_t> stack{i};
    seen[i] = 1;
    while (!stack.empty()) {
      const std::size_t p = stack.back();
      stack.pop_back();
      const std::size_t x = p % w, y = p / w;
      for (std::size_t q :
           {x > 0 ? p - 1 : p, x + 1 < w ? p + 1 : p, y > 0 ? p - w : p, y + 1 < h ? p + w : p})
        if (!seen[q] && sp.labels[q] == l) {
          seen[q] = 1;
          stack.push_back(q);
        }
    }
  }
  EXPECT_EQ(used.size(), sp.count);
}

TEST(SlicTest, SuperpixelsAreConnectedAndNumberedDensely) {
  std::mt19937 rng(4);
  std::uniform_real_distribution<float> u(0, 1);
  for (const auto [w, h, k] :
       {std::array<std::size_t, 3>{60, 40, 24}, {33, 17, 16}, {100, 3, 10}}) {
    std::vector<Lab> lab(w * h);
    for (std::size_t i = 0; i < w * h; ++i) {
      const bool left = i % w < w / 2;
      lab[i] = rgb_to_lab({left ? 0.8f : 0.1f, 0.3f + 0.2f * u(rng), left ? 0.2f : 0.7f});
    }
    const Superpixels sp = slic_lab(lab, w, h, k, 8, 10);
    SCOPED_TRACE(w);
    EXPECT_EQ(sp.step, std::sqrt(float(w * h) / float(k)));
    expect_connected(sp);
    // No superpixel mixes the two halves of the picture.
    std::vector<int> side(sp.count, -1);
    for (std::size_t i = 0; i < w * h; ++i) {
      const int s = i % w < w / 2;
      if (side[sp.labels[i]] < 0) side[sp.labels[i]] = s;
      EXPECT_EQ(side[sp.labels[i]], s);
    }
  }
}

TEST(SlicTest, DegenerateSizes) {
  // Empty: no labels, no superpixel.
  const Superpixels none = slic_lab({}, 0, 5, 10, 8, 10);
  EXPECT_TRUE(none.labels.empty());
  EXPECT_EQ(none.count, 0u);
  EXPECT_EQ(none.step, 1.0f);
  // A column narrower than S/2 gets no seed: one superpixel of label 0.
  const std::vector<Lab> column(10, Lab{50, 10, -10});
  const Superpixels one = slic_lab(column, 1, 10, 1, 8, 10);
  EXPECT_EQ(one.count, 1u);
  EXPECT_EQ(one.labels, std::vector<std::uint32_t>(10, 0));
  // k = 0 counts as 1: the interval is √N.
  EXPECT_EQ(slic_lab(std::vector<Lab>(64, Lab{}), 8, 8, 0, 1, 10).step, 8.0f);
}

}  // namespace
}  // namespace corvanthel_algo::segment::slic
