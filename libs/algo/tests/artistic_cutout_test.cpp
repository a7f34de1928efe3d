// Cutout: the settings, the levels and mode filter, the regions against OpenCV's connected
// components as partitions, the absorption rules, the traced and simplified outlines (the
// simplification against a recursive Douglas–Peucker on the same anchors) and whole pictures.
#include "corvanthel_algo/artistic_cutout.hpp"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <map>
#include <random>

#include "corvanthel_algo/artistic_fx.hpp"

namespace cutout_test {

using namespace corvanthel_algo::artistic_fx;
using corvanthel_algo::artistic::GalleryEffect;
using corvanthel_algo::artistic::GalleryFilter;

GalleryEffect cut(float levels, float simplicity, float fidelity) {
  GalleryEffect e(GalleryFilter::Cutout);
  e.values["numberOfLevels"] = levels;
  e.values["edgeSimplicity"] = simplicity;
  e.values["edgeFidelity"] = fidelity;
  return e;
}

TEST(CutoutSettings, FollowTheThreeParameters) {
  const float nan = std::nanf("");
  const struct {
    GalleryEffect effect;
    std::uint32_t levels, passes;
    double min_area;
    float tolerance;
  } cases[] = {
      {GalleryEffect(GalleryFilter::Cutout), 4, 2, 49.6608, 1.28f},
      {cut(4, 10, 1), 4, 2, (std::pow(10.0, 8) * 0.0003 + 30) * 4 * 4 / 4, 80.0f},
      {cut(2, 0, 1), 2, 0, 240, 0.0f},
      {cut(nan, nan, nan), 4, 2, 49.6608, 1.28f},
      {cut(20, 1, 3), 8, 1, 30.0003 * double((2.0f / 3) * (2.0f / 3)) * 4 / 8,
       0.02f * ((2.0f / 3) * (2.0f / 3))},
  };
  for (const auto& c : cases) {
    const auto [levels, shape] = cutout::shape_of(c.effect);
    EXPECT_EQ(levels, c.levels);
    EXPECT_EQ(shape.smooth_passes, c.passes);
    EXPECT_NEAR(shape.min_area, c.min_area, 1e-9 * c.min_area);
    EXPECT_FLOAT_EQ(shape.tolerance, c.tolerance);
  }
  EXPECT_EQ(cutout::shape_of(GalleryEffect(GalleryFilter::Cutout)).second.tolerance,
            1.2799999713897705f);
}

TEST(CutoutLevels, LevelsAndTheModeFilter) {
  // With two levels a mean below 128 is level 0, one of 128 or more level 1; 255 is level L − 1.
  const std::vector<float> rgb = {127, 128, 128, 128, 128, 128, 255, 255, 255, 0, 0, 0};
  EXPECT_EQ(cutout::brightness_levels(rgb, 4, 1, 2), (std::vector<std::uint8_t>{0, 1, 1, 0}));
  EXPECT_EQ(cutout::brightness_levels(rgb, 4, 1, 8), (std::vector<std::uint8_t>{3, 4, 7, 0}));
  // The centre keeps its level on a tie; otherwise the level met first among equal counts wins.
  const std::vector<std::uint8_t> first = {1, 1, 2, 2, 0, 3, 3, 4, 4};
  EXPECT_EQ(cutout::mode3(first, 3, 3)[4], 1);
  const std::vector<std::uint8_t> tie = {1, 1, 2, 2, 0, 0, 3, 4, 5};
  EXPECT_EQ(cutout::mode3(tie, 3, 3)[4], 0);
  const std::vector<std::uint8_t> most = {1, 1, 2, 1, 0, 3, 2, 2, 4};
  EXPECT_EQ(cutout::mode3(most, 3, 3)[4], 1);
  // A column sees at most three values; its ends see two, and keep their own on a tie.
  const std::vector<std::uint8_t> column = {5, 6, 6, 5, 5};
  EXPECT_EQ(cutout::mode3(column, 1, 5), (std::vector<std::uint8_t>{5, 6, 6, 5, 5}));
}

// Whether two labelings split the pixels the same way: each label of one meets one label of the
// other only, both ways.
bool same_partition(const std::vector<std::uint32_t>& a, const std::vector<int>& b) {
  std::map<std::uint32_t, int> ab;
  std::map<int, std::uint32_t> ba;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ab.emplace(a[i], b[i]).first->second != b[i] ||
        ba.emplace(b[i], a[i]).first->second != a[i])
      return false;
  return true;
}

TEST(CutoutRegions, PartitionEqualsOpenCvComponentsOnEveryLevel) {
  const std::size_t w = 97, h = 61;
  for (const unsigned seed : {1u, 2u, 3u}) {
    std::mt19937 gen(seed);
    std::vector<std::uint32_t> levels(w * h);
    // Blobs of few levels (seed 1 and 2) and speckle (seed 3).
    for (std::size_t y = 0; y < h; ++y)
      for (std::size_t x = 0; x < w; ++x)
        levels[y * w + x] =
            seed == 3 ? gen() % 3
                      : std::uint32_t(std::sin(double(x) * 0.2 * seed) +
                                      std::cos(double(y) * 0.15) + 2.5 + (gen() % 9 == 0 ? 1 : 0)) %
                            4;
    const cutout::Regions r = cutout::label_regions(levels, w, h);
    // Each level's components by OpenCV, numbered apart per level.
    std::vector<int> theirs(w * h, -1);
    int offset = 0;
    for (std::uint32_t level = 0; level < 4; ++level) {
      cv::Mat mask(int(h), int(w), CV_8U);
      for (std::size_t i = 0; i < w * h; ++i) mask.data[i] = levels[i] == level ? 255 : 0;
      cv::Mat labels;
      const int n = cv::connectedComponents(mask, labels, 4, CV_32S);
      for (std::size_t i = 0; i < w * h; ++i)
        if (levels[i] == level) theirs[i] = offset + labels.at<int>(int(i));
      offset += n;
    }
    EXPECT_TRUE(same_partition(r.labels, theirs)) << seed;
    // Areas are the pixel counts, ids in raster order of the regions' first pixels.
    std::vector<double> area(r.area.size(), 0);
    std::uint32_t next = 0;
    for (std::size_t i = 0; i < w * h; ++i) {
      area[r.labels[i]] += 1;
      if (r.labels[i] == next) ++next;
      EXPECT_LT(r.labels[i], next);
    }
    EXPECT_EQ(area, r.area);
  }
}

TEST(CutoutRegions, AbsorptionRules) {
  // Two regions covering a 4 × 2 image: 3 pixels and 5 pixels.
  const std::vector<std::uint32_t> two = {0, 0, 0, 1, 1, 1, 1, 1};
  const cutout::Regions r = cutout::label_regions(two, 4, 2);
  ASSERT_EQ(r.area, (std::vector<double>{3, 5}));
  // Both small: the smaller is absorbed into the other in the first round.
  EXPECT_EQ(cutout::absorb_small(r, 4, 2, 6), std::vector<std::uint32_t>(8, 0));
  // An area equal to the least area is not small; only region 0 (3 < 5) goes.
  EXPECT_EQ(cutout::absorb_small(r, 4, 2, 5), std::vector<std::uint32_t>(8, 0));
  EXPECT_EQ(cutout::absorb_small(r, 4, 2, 3), two);
  // A region with no neighbour stays, however small.
  const cutout::Regions one = cutout::label_regions(std::vector<std::uint32_t>(6, 7), 3, 2);
  EXPECT_EQ(cutout::absorb_small(one, 3, 2, 1000), std::vector<std::uint32_t>(6, 0));
  // A chain of single pixels 0 1 0 1 ...: each takes the neighbour of the lower id, so the
  // chain gathers into one segment in the first round.
  std::vector<std::uint32_t> chain(40);
  for (std::size_t i = 0; i < chain.size(); ++i) chain[i] = std::uint32_t(i % 2);
  EXPECT_EQ(cutout::absorb_small(cutout::label_regions(chain, 40, 1), 40, 1, 1e9),
            std::vector<std::uint32_t>(40, 0));
}

// Douglas–Peucker by recursion between two positions of a section: a point's distance is to the
// line through the section's ends, or to its first end when the two ends coincide.
void dp_reference(const std::vector<cutout::TracePoint>& t, std::size_t a, std::size_t lo,
                  std::size_t hi, float tol, std::vector<bool>& keep) {
  if (hi <= lo + 1) return;
  const std::size_t n = t.size();
  const auto& A = t[(a + lo) % n];
  const auto& B = t[(a + hi) % n];
  const float dx = B.x - A.x, dy = B.y - A.y, len = std::sqrt(dx * dx + dy * dy);
  float most = -1;
  std::size_t at = lo;
  for (std::size_t j = lo + 1; j < hi; ++j) {
    const auto& q = t[(a + j) % n];
    const float d = len >= 1e-6f ? std::abs(dy * (q.x - A.x) - dx * (q.y - A.y)) / len
                                 : std::hypot(q.x - A.x, q.y - A.y);
    if (d > most) most = d, at = j;
  }
  if (most <= tol) return;
  keep[(a + at) % n] = true;
  dp_reference(t, a, lo, at, tol, keep);
  dp_reference(t, a, at, hi, tol, keep);
}

TEST(CutoutOutlines, TracesAndSimplification) {
  // One pixel: its square, no junctions, simplified to two points (which paint nothing).
  const auto single = cutout::trace_outlines({0}, 1, 1);
  ASSERT_EQ(single.size(), 1u);
  ASSERT_EQ(single[0].first.size(), 4u);
  EXPECT_EQ(cutout::simplify(single[0].first, 1.28f).size(), 2u);
  // A uniform 6 × 4 image: the rectangle from (0, 0) southwards.
  const auto rect = cutout::trace_outlines(std::vector<std::uint32_t>(24, 0), 6, 4);
  ASSERT_EQ(rect.size(), 1u);
  std::vector<std::pair<float, float>> corners;
  for (const auto& p : rect[0].first) corners.emplace_back(p.x, p.y);
  EXPECT_EQ(corners, (std::vector<std::pair<float, float>>{{0, 4}, {6, 4}, {6, 0}, {0, 0}}));
  EXPECT_EQ(cutout::simplify(rect[0].first, 1.28f).size(), 4u);
  EXPECT_EQ(cutout::simplify(rect[0].first, 10.0f).size(), 2u);

  // Traces of random blobs against the recursive reference, with the same anchors.
  std::mt19937 gen(9);
  const std::size_t w = 40, h = 30;
  std::vector<std::uint32_t> values(w * h);
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = 0; x < w; ++x)
      values[y * w + x] =
          std::uint32_t(std::sin(x * 0.31) * 2 + std::cos(y * 0.23) * 2 + 4 + (gen() % 13 == 0)) %
          3;
  const cutout::Regions pieces = cutout::label_regions(values, w, h);
  const auto traces = cutout::trace_outlines(pieces.labels, w, h);
  EXPECT_GE(traces.size(), 3u);
  for (const float tol : {0.0f, 0.9f, 1.28f, 3.5f}) {
    for (const auto& [t, piece] : traces) {
      std::vector<std::size_t> anchors;
      for (std::size_t i = 0; i < t.size(); ++i)
        if (t[i].junction) anchors.push_back(i);
      if (anchors.empty()) {
        std::size_t far = 0;
        float most = -1;
        for (std::size_t i = 0; i < t.size(); ++i) {
          const float d =
              (t[i].x - t[0].x) * (t[i].x - t[0].x) + (t[i].y - t[0].y) * (t[i].y - t[0].y);
          if (d >= most) most = d, far = i;
        }
        anchors = far == 0 ? std::vector<std::size_t>{0} : std::vector<std::size_t>{0, far};
      }
      std::vector<bool> keep(t.size(), false);
      for (std::size_t k = 0; k < anchors.size(); ++k) {
        keep[anchors[k]] = true;
        const std::size_t a = anchors[k], b = anchors[(k + 1) % anchors.size()];
        const std::size_t len = (t.size() - a + b) % t.size();
        dp_reference(t, a, 0, len == 0 ? t.size() : len, tol, keep);
      }
      std::vector<std::pair<float, float>> want;
      for (std::size_t i = 0; i < t.size(); ++i)
        if (keep[i]) want.emplace_back(t[i].x, t[i].y);
      ASSERT_EQ(cutout::simplify(t, tol), want) << tol;
    }
  }
}

TEST(CutoutPictures, UniformSplitAndLongImages) {
  // A uniform picture: its mean colour everywhere.
  px8::Img flat = px8::Img::blank(23, 17);
  for (std::size_t i = 0; i < flat.pixels(); ++i) {
    flat.data[i * 4] = 200, flat.data[i * 4 + 1] = 30, flat.data[i * 4 + 2] = 90;
    flat.data[i * 4 + 3] = std::uint8_t(i);
  }
  EXPECT_EQ(cutout::cutout(GalleryEffect(GalleryFilter::Cutout), flat), flat);
  // Two halves of different brightness: each keeps its own colour, alpha stays.
  px8::Img halves = flat;
  for (std::size_t i = 0; i < halves.pixels(); ++i)
    if (i % 23 >= 11) halves.data[i * 4] = halves.data[i * 4 + 1] = halves.data[i * 4 + 2] = 250;
  EXPECT_EQ(cutout::cutout(GalleryEffect(GalleryFilter::Cutout), halves), halves);
  // One-pixel rows and columns of noise finish with their sizes.
  std::mt19937 gen(2);
  for (const auto& [w, h] : {std::pair<std::size_t, std::size_t>{20000, 1}, {1, 20000}, {1, 1}}) {
    px8::Img line = px8::Img::blank(w, h);
    for (auto& v : line.data) v = std::uint8_t(gen());
    const px8::Img out = apply(cut(8, 0, 3), line);
    EXPECT_EQ(out.data.size(), line.data.size());
    EXPECT_EQ(apply(GalleryEffect(GalleryFilter::Cutout), line).data.size(), line.data.size());
  }
  const px8::Img none = px8::Img::blank(0, 3);
  EXPECT_EQ(cutout::cutout(GalleryEffect(GalleryFilter::Cutout), none), none);
}

}  // namespace cutout_test
