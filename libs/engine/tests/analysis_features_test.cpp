#include "analysis/features.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

#include <opencv2/imgproc.hpp>

#include "core/memory_budget.hpp"
#include "fixture.hpp"

namespace corvanthel_engine {
namespace analysis_features_test {
namespace {

using analysis_cmds::Feature;
using analysis_cmds::measure_features;
constexpr double kHalf = 0.7071067811865476;

// A mask drawn as rows of text: '#' selected, anything else not.
struct FeatureMask {
  std::uint32_t w = 0, h = 0;
  std::vector<std::uint8_t> bytes;
  explicit FeatureMask(std::initializer_list<const char*> rows) {
    for (const char* row : rows) {
      const std::string_view r(row);
      w = static_cast<std::uint32_t>(r.size());
      for (const char c : r) bytes.push_back(c == '#' ? 1 : 0);
      ++h;
    }
  }
};

std::vector<Feature> features_of(const FeatureMask& m, float gray = 0.5f, std::int32_t x0 = 0,
                                 std::int32_t y0 = 0) {
  const std::vector<float> g(m.bytes.size(), gray);
  auto out = measure_features(m.bytes, g, m.w, m.h, x0, y0, 255);
  EXPECT_TRUE(out.has_value());
  return out ? *out : std::vector<Feature>{};
}

// Regions, their order, areas, bounds and contour lengths by the 2 × 2 window rule, worked out
// by hand.
TEST(FeatureMeasureTest, RegionsAndPerimetersOfSmallShapes) {
  struct Region {
    double area;
    Rect bounds;
    double perimeter;
  };
  struct Case {
    const char* name;
    FeatureMask mask;
    std::vector<Region> regions;
  };
  const Case cases[] = {
      {"one pixel", FeatureMask{"...", ".#.", "..."}, {{1, {1, 1, 2, 2}, 4 * kHalf}}},
      // Corners touching: one region of two pixels, two diagonal windows in the middle.
      {"diagonal", FeatureMask{"#.", ".#"}, {{2, {0, 0, 2, 2}, 6 * kHalf + 1.4142135623730951}}},
      {"gap in a row",
       FeatureMask{"#.#"},
       {{1, {0, 0, 1, 1}, 4 * kHalf}, {1, {2, 0, 3, 1}, 4 * kHalf}}},
      // A filled 4 × 3 rectangle: 2(w + h) − 4 edge windows and four corners.
      {"rectangle",
       FeatureMask{"####", "####", "####"},
       {{12, {0, 0, 4, 3}, 2 * (4 + 3) - 4 + 4 * kHalf}}},
      // A U whose arms join on the last row is one region, numbered by its first pixel; the
      // pixel right of it starts the second.
      {"U",
       FeatureMask{"#.#..#", "#.#...", "###..."},
       {{7, {0, 0, 3, 3}, 0}, {1, {5, 0, 6, 1}, 4 * kHalf}}},
      {"nothing", FeatureMask{"...", "..."}, {}},
  };
  for (const Case& c : cases) {
    const auto got = features_of(c.mask, 0.5f, 10, 20);
    ASSERT_EQ(got.size(), c.regions.size()) << c.name;
    for (std::size_t i = 0; i < got.size(); ++i) {
      const Region& want = c.regions[i];
      EXPECT_EQ(got[i].area, want.area) << c.name;
      EXPECT_EQ(got[i].bounds, want.bounds.translate(10, 20)) << c.name;
      if (want.perimeter != 0) {
        EXPECT_DOUBLE_EQ(got[i].perimeter, want.perimeter) << c.name;
      }
    }
  }
}

TEST(FeatureMeasureTest, GrayStatisticsClampOnlyTheHistogramAndTheMedian) {
  const FeatureMask m{"###."};
  const std::vector<float> gray = {0.2f, 1.2f, 0.5f, 0.9f};
  const auto got = measure_features(m.bytes, gray, m.w, m.h, 0, 0, 255);
  ASSERT_TRUE(got.has_value());
  ASSERT_EQ(got->size(), 1u);
  const Feature& f = got->front();
  EXPECT_DOUBLE_EQ(f.gray_min, 255.0 * double(0.2f));
  EXPECT_DOUBLE_EQ(f.gray_max, 255.0 * double(1.2f));
  EXPECT_DOUBLE_EQ(f.gray_mean, 255.0 * (double(0.2f) + double(1.2f) + double(0.5f)) / 3);
  // Bins 51, 128 and 255; the middle of 0.2, 0.5 and 1 (clamped) is 0.5 quantised.
  std::array<std::uint64_t, 256> bins{};
  bins[51] = bins[128] = bins[255] = 1;
  EXPECT_EQ(f.histogram, bins);
  EXPECT_DOUBLE_EQ(f.gray_median, 255.0 * 32768.0 / 65535.0);
}

TEST(FeatureMeasureTest, MedianOfOddAndEvenLists) {
  struct Case {
    std::vector<std::uint16_t> values;
    double want;
  };
  const Case cases[] = {
      {{}, 0.0},
      {{7}, 7.0 / 65535},
      {{200, 100}, 150.0 / 65535},
      {{9, 1, 5}, 5.0 / 65535},
      {{4, 65535, 0, 8}, 6.0 / 65535},
      {{3, 3, 3, 3}, 3.0 / 65535},
  };
  for (Case c : cases) EXPECT_DOUBLE_EQ(analysis_cmds::median(c.values), c.want);
}

// Long lists, whose median is selected by counts, against the middle of the sorted list: odd and
// even counts, values spread over the whole range, packed into one high byte, or the two middle
// ones on either side of a high byte's edge.
TEST(FeatureMeasureTest, MedianOfLongListsIsTheMiddleOfTheSortedList) {
  std::mt19937 rng(11);
  for (const std::size_t n : {65u, 66u, 1001u, 4096u, 100000u})
    for (const std::uint16_t spread : {std::uint16_t{65535}, std::uint16_t{200}, std::uint16_t{1}}) {
      std::uniform_int_distribution<int> pick(0, spread);
      std::vector<std::uint16_t> values(n);
      for (auto& v : values) v = static_cast<std::uint16_t>(255 + pick(rng));
      std::vector<std::uint16_t> sorted = values;
      std::sort(sorted.begin(), sorted.end());
      const double want = n % 2 == 1 ? sorted[n / 2] / 65535.0
                                     : (sorted[n / 2] + double(sorted[n / 2 - 1])) * 0.5 / 65535.0;
      EXPECT_EQ(analysis_cmds::median(values), want) << n << " " << spread;
    }
}

// OpenCV's 8-connected components of random masks give the same regions (keyed by their first
// pixel in raster order), areas and bounds; the gray means are double-precision sums.
TEST(FeatureMeasureTest, RegionsAgreeWithOpenCvOnRandomMasks) {
  std::mt19937 rng(111);
  for (const double density : {0.2, 0.45, 0.6}) {
    const int w = 97, h = 61;
    cv::Mat mask(h, w, CV_8U);
    std::bernoulli_distribution on(density);
    std::uniform_real_distribution<float> level(0, 1);
    std::vector<std::uint8_t> bytes(std::size_t(w) * h);
    std::vector<float> gray(bytes.size());
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const auto i = std::size_t(y) * w + x;
        bytes[i] = on(rng) ? 1 : 0;
        gray[i] = level(rng);
        mask.at<std::uint8_t>(y, x) = bytes[i];
      }
    cv::Mat labels, stats, centroids;
    const int n = cv::connectedComponentsWithStats(mask, labels, stats, centroids, 8, CV_32S);
    struct Want {
      double area;
      Rect bounds;
      double gray_sum = 0;
    };
    std::map<std::pair<int, int>, Want> want;  // by first pixel (y, x)
    std::vector<std::pair<int, int>> first(n, {-1, -1});
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const int l = labels.at<int>(y, x);
        if (l == 0) continue;
        if (first[l].first < 0) {
          first[l] = {y, x};
          const int* s = stats.ptr<int>(l);
          want[{y, x}] = {double(s[cv::CC_STAT_AREA]),
                          {s[cv::CC_STAT_LEFT] + 3, s[cv::CC_STAT_TOP] + 4,
                           s[cv::CC_STAT_LEFT] + s[cv::CC_STAT_WIDTH] + 3,
                           s[cv::CC_STAT_TOP] + s[cv::CC_STAT_HEIGHT] + 4}};
        }
        want[first[l]].gray_sum += gray[std::size_t(y) * w + x];
      }
    const auto got = measure_features(bytes, gray, w, h, 3, 4, 1);
    ASSERT_TRUE(got.has_value());
    ASSERT_EQ(got->size(), want.size()) << density;
    // Regions are numbered by their first pixel, so the map's order is theirs.
    std::size_t i = 0;
    for (const auto& [key, region] : want) {
      const Feature& f = (*got)[i++];
      EXPECT_EQ(f.area, region.area) << density;
      EXPECT_EQ(f.bounds, region.bounds) << density;
      EXPECT_DOUBLE_EQ(f.gray_mean, region.gray_sum / region.area) << density;
    }
  }
}

TEST(FeatureMeasureTest, TheSummaryMergesTheRegions) {
  const FeatureMask m{"#.##", "....", "#..."};
  const std::vector<float> gray = {0.1f, 0, 0.3f, 0.5f, 0, 0, 0, 0, 0.9f, 0, 0, 0};
  const auto got = measure_features(m.bytes, gray, m.w, m.h, 0, 0, 1);
  ASSERT_TRUE(got.has_value());
  ASSERT_EQ(got->size(), 3u);
  std::vector<std::uint16_t> all;
  for (std::size_t i = 0; i < gray.size(); ++i)
    if (m.bytes[i] == 1) all.push_back(analysis_cmds::quantised(gray[i]));
  const Feature s = analysis_cmds::summary(*got, all, 1);
  EXPECT_EQ(s.area, 4);
  EXPECT_DOUBLE_EQ(s.perimeter, 4 * kHalf + (2 + 4 * kHalf) + 4 * kHalf);
  EXPECT_EQ(s.bounds, (Rect{0, 0, 4, 3}));
  EXPECT_DOUBLE_EQ(s.gray_min, double(0.1f));
  EXPECT_DOUBLE_EQ(s.gray_max, double(0.9f));
  EXPECT_DOUBLE_EQ(s.gray_mean, (double(0.1f) + double(0.3f) + double(0.5f) + double(0.9f)) / 4);
  // The middle two of 0.1, 0.3, 0.5 and 0.9, quantised.
  EXPECT_DOUBLE_EQ(s.gray_median,
                   (std::round(0.3f * 65535.0f) + std::round(0.5f * 65535.0f)) * 0.5 / 65535);
  std::uint64_t counted = 0;
  for (const auto bin : s.histogram) counted += bin;
  EXPECT_EQ(counted, 4u);
}

// Scattered single pixels ask for a record each: refused before any is made when the machine
// cannot hold them (here a machine of 16 MB for 16384 regions of about 2 KB).
TEST(FeatureMeasureTest, TooManyRegionsForTheMachineAreRefused) {
  const std::uint32_t side = 256;
  std::vector<std::uint8_t> bytes(std::size_t(side) * side, 0);
  for (std::uint32_t y = 0; y < side; y += 2)
    for (std::uint32_t x = 0; x < side; x += 2) bytes[std::size_t(y) * side + x] = 1;
  const std::vector<float> gray(bytes.size(), 0.5f);
  {
    const memory::ScopedLimit limit(16e6);
    const auto got = measure_features(bytes, gray, side, side, 0, 0, 255);
    ASSERT_FALSE(got.has_value());
    EXPECT_NE(to_string(got.error()).find("not enough memory: the features of the selection"),
              std::string::npos)
        << to_string(got.error());
  }
  const auto got = measure_features(bytes, gray, side, side, 0, 0, 255);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->size(), 16384u);
}

}  // namespace
}  // namespace analysis_features_test
}  // namespace corvanthel_engine
