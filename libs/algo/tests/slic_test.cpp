#include "corvanthel_algo/segment/slic.hpp"

#include <gtest/gtest.h>
#include <opencv2/ximgproc/slic.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <set>

#include "test_surfaces.hpp"

namespace corvanthel_algo::segment::slic {
namespace slic_test {
namespace {

// SplitMix64 in 0..1: the test pictures do not depend on the standard library's generators.
struct Noise {
  std::uint64_t state;
  float operator()() {
    return corvanthel_algo::test_support::unit(
        corvanthel_algo::test_support::mix64(state += 0x9E3779B97F4A7C15ull));
  }
};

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

// Every label in 0..count − 1 is used by exactly one 4-connected piece; returns the piece sizes.
std::vector<std::size_t> expect_connected(const Superpixels& sp) {
  const std::size_t w = sp.width, h = sp.height;
  std::vector<std::size_t> sizes(sp.count, 0);
  EXPECT_EQ(sp.labels.size(), w * h);
  if (sp.labels.size() != w * h) return sizes;
  std::vector<std::uint8_t> seen(w * h, 0);
  std::set<std::uint32_t> used;
  for (std::size_t i = 0; i < w * h; ++i) {
    if (seen[i]) continue;
    const std::uint32_t l = sp.labels[i];
    EXPECT_LT(l, sp.count);
    if (l >= sp.count) return sizes;
    EXPECT_TRUE(used.insert(l).second) << "label " << l << " in two pieces";
    std::vector<std::size_t> stack{i};
    seen[i] = 1;
    while (!stack.empty()) {
      const std::size_t p = stack.back();
      stack.pop_back();
      ++sizes[l];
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
  return sizes;
}

// Orange on the left, blue on the right, the green channel varying by up to `noise`.
std::vector<Lab> two_colours(std::size_t w, std::size_t h, float noise, std::uint64_t seed) {
  Noise u{seed};
  std::vector<Lab> lab(w * h);
  for (std::size_t i = 0; i < w * h; ++i) {
    const bool left = i % w < w / 2;
    lab[i] = rgb_to_lab({left ? 0.8f : 0.1f, 0.3f + noise * u(), left ? 0.2f : 0.7f});
  }
  return lab;
}

// The peer's labels for the same Lab picture, region size round(S), compactness and rounds.
std::vector<std::uint32_t> opencv_labels(const std::vector<Lab>& lab, std::size_t w, std::size_t h,
                                         float step, float compactness, int iterations) {
  cv::Mat m(int(h), int(w), CV_32FC3);
  for (std::size_t i = 0; i < w * h; ++i)
    m.at<cv::Vec3f>(int(i / w), int(i % w)) = {lab[i][0], lab[i][1], lab[i][2]};
  auto slic = cv::ximgproc::createSuperpixelSLIC(m, cv::ximgproc::SLIC, int(std::lround(step)),
                                                 compactness);
  slic->iterate(iterations);
  slic->enforceLabelConnectivity(25);
  cv::Mat labels;
  slic->getLabels(labels);
  std::vector<std::uint32_t> out(w * h);
  for (std::size_t i = 0; i < w * h; ++i)
    out[i] = std::uint32_t(labels.at<int>(int(i / w), int(i % w)));
  return out;
}

// Share of pixels that lie on the minority side of the colour edge within their superpixel.
double leakage(const std::vector<std::uint32_t>& labels, std::size_t w) {
  std::vector<std::array<std::size_t, 2>> sides;
  for (std::size_t i = 0; i < labels.size(); ++i) {
    if (labels[i] >= sides.size()) sides.resize(labels[i] + 1, {0, 0});
    ++sides[labels[i]][i % w < w / 2];
  }
  std::size_t minority = 0;
  for (const auto& s : sides) minority += std::min(s[0], s[1]);
  return double(minority) / double(labels.size());
}

TEST(SlicTest, SuperpixelsFollowAColourEdge) {
  // Colour noise well below the position term (compactness 10): no superpixel crosses the edge,
  // as with the peer on the same picture.
  for (const auto [w, h, k] :
       {std::array<std::size_t, 3>{60, 40, 24}, {33, 17, 16}, {100, 3, 10}}) {
    SCOPED_TRACE(w);
    const std::vector<Lab> lab = two_colours(w, h, 0.02f, w);
    const Superpixels sp = slic_lab(lab, w, h, k, 8, 10);
    EXPECT_EQ(sp.step, std::sqrt(float(w * h) / float(k)));
    expect_connected(sp);
    std::vector<int> side(sp.count, -1);
    for (std::size_t i = 0; i < w * h; ++i) {
      const int s = i % w < w / 2;
      if (side[sp.labels[i]] < 0) side[sp.labels[i]] = s;
      EXPECT_EQ(side[sp.labels[i]], s) << "pixel " << i;
    }
  }
}

TEST(SlicTest, AgreesWithThePeerOnNoisyPictures) {
  // Strong colour noise fragments the clusters, and fragments below S²/4 pixels join their
  // neighbour above or to the left whatever its colour, so both implementations let a few
  // superpixels cross the edge here: ours leaks no more pixels across it than the peer and makes
  // about as many superpixels.
  for (const float noise : {0.02f, 0.2f, 0.5f}) {
    SCOPED_TRACE(noise);
    const std::size_t w = 90, h = 60;
    const std::vector<Lab> lab = two_colours(w, h, noise, 7);
    const Superpixels sp = slic_lab(lab, w, h, 54, 8, 10);
    ASSERT_EQ(sp.step, 10.0f);
    expect_connected(sp);
    const auto peer = opencv_labels(lab, w, h, sp.step, 10, 8);
    const double ours = leakage(sp.labels, w), theirs = leakage(peer, w);
    EXPECT_LE(ours, theirs + 0.01);
    const double peer_count = double(*std::max_element(peer.begin(), peer.end())) + 1;
    EXPECT_NEAR(double(sp.count), peer_count, 0.25 * peer_count);
  }
}

TEST(SlicTest, OnlyTheFirstRegionMayStaySmall) {
  // Regions below ⌊S²/4⌋ pixels join a neighbour, except the one holding pixel 0, which has none.
  bool small_first = false;
  for (std::uint64_t seed = 1; seed <= 300; ++seed) {
    Noise u{seed};
    const std::size_t w = 6 + std::size_t(u() * 20), h = 6 + std::size_t(u() * 20);
    std::vector<Lab> lab(w * h);
    for (auto& p : lab) p = rgb_to_lab({u(), u(), u()});
    const Superpixels sp = slic_lab(lab, w, h, 4 + std::size_t(u() * 12), 4, 10);
    const auto sizes = expect_connected(sp);
    const auto min_size = std::size_t(std::floor(sp.step * sp.step * 0.25f));
    for (std::size_t l = 1; l < sizes.size(); ++l) EXPECT_GE(sizes[l], min_size) << seed;
    small_first = small_first || (!sizes.empty() && sizes[0] < min_size);
    EXPECT_EQ(sp.labels[0], 0u);
  }
  EXPECT_TRUE(small_first);
}

TEST(SlicTest, SmallPiecesJoinTheSuperpixelAbove) {
  // 20 × 10 with two seeds at (5, 5) and (15, 5): orange left, blue right, and a blue blob on the
  // left, within reach of the blue centre. A 2 × 2 blob joins the superpixel above its first
  // pixel; a 3 × 10 blob (30 ≥ 25 pixels) stays a superpixel of its own.
  const Lab orange = rgb_to_lab({0.8f, 0.4f, 0.2f}), blue = rgb_to_lab({0.1f, 0.4f, 0.7f});
  struct Case {
    std::size_t x0, x1, y0, y1, count;
  };
  for (const Case c : {Case{7, 9, 6, 8, 2}, Case{6, 9, 0, 10, 3}}) {
    std::vector<Lab> lab(200);
    for (std::size_t i = 0; i < 200; ++i) {
      const std::size_t x = i % 20, y = i / 20;
      const bool blob = x >= c.x0 && x < c.x1 && y >= c.y0 && y < c.y1;
      lab[i] = x >= 10 || blob ? blue : orange;
    }
    const Superpixels sp = slic_lab(lab, 20, 10, 2, 8, 10);
    EXPECT_EQ(sp.count, c.count);
    expect_connected(sp);
    const std::uint32_t blob_label = sp.labels[c.y0 * 20 + c.x0];
    EXPECT_EQ(blob_label, c.count == 2 ? sp.labels[0] : 1u);
    EXPECT_EQ(sp.labels[19], c.count - 1);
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
  // Sizes whose product overflows: nothing is read.
  EXPECT_TRUE(
      slic_lab(column, std::size_t(1) << 40, std::size_t(1) << 40, 4, 1, 10).labels.empty());
}

}  // namespace
}  // namespace slic_test
}  // namespace corvanthel_algo::segment::slic
