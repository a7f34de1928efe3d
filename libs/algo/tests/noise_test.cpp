#include "corvanthel_algo/noise.hpp"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <tuple>
#include <vector>

#include "core/float_order.hpp"
#include "corvanthel_base/simd_level.hpp"
#include "filters/median_levels.hpp"

namespace corvanthel_algo {
namespace noise_test {
namespace {

using corvanthel_geom::Rect;

// Pseudo-random 8-bit levels (as working values), or values off the levels when `levels` is
// false.
Image speckled(const Rect& r, std::size_t c, bool levels, std::uint32_t seed = 1) {
  Image im{{}, r, c};
  std::uint32_t s = seed;
  for (std::size_t i = 0; i < std::size_t(r.area()) * c; ++i) {
    s = s * 1664525u + 1013904223u;
    const float q = float((s >> 24) & 255);
    im.samples.push_back(levels ? q / 255.0f : q / 255.0f + 0.3f / 65535.0f);
  }
  return im;
}

// The median of the disc by a full sort, positions outside the image 0.
std::vector<float> brute_median(const Image& im, const Rect& t, std::int64_t r) {
  std::vector<float> out;
  for (std::int64_t y = t.y0; y < t.y1; ++y)
    for (std::int64_t x = t.x0; x < t.x1; ++x)
      for (std::size_t c = 0; c < im.channels; ++c) {
        std::vector<float> v;
        for (std::int64_t dy = -r; dy <= r; ++dy)
          for (std::int64_t dx = -r; dx <= r; ++dx)
            if (dx * dx + dy * dy <= r * r + r) v.push_back(im.at(x + dx, y + dy, c));
        std::sort(v.begin(), v.end(),
                  [](float a, float b) { return total_order_key(a) < total_order_key(b); });
        out.push_back(v[v.size() / 2]);
      }
  return out;
}

TEST(NoiseSelectTest, TotalOrder) {
  std::vector<float> v = {3, 1, 2};
  noise::median_sorted(v, 1);
  EXPECT_EQ(v[1], 2);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  std::vector<float> w = {nan, 5, -std::numeric_limits<float>::infinity(), 0.0f, -0.0f};
  noise::median_sorted(w, 4);
  EXPECT_TRUE(std::isnan(w[4]));
  noise::median_sorted(w, 1);
  EXPECT_TRUE(std::signbit(w[1]) && w[1] == 0.0f);
}

TEST(NoiseMedianTest, BothRoadsAgainstASortedDisc) {
  const Rect t{10, 10, 30, 26};
  for (std::int64_t r : {1, 2, 3, 5}) {
    const Rect grown{t.x0 - std::int32_t(r) - 1, t.y0 - std::int32_t(r) - 1,
                     t.x1 + std::int32_t(r) + 1, t.y1 + std::int32_t(r) + 1};
    for (bool levels : {true, false}) {
      const Image im = speckled(grown, 2, levels);
      EXPECT_EQ(noise::median(im, t, false, float(r), 0), brute_median(im, t, r))
          << r << " " << levels;
    }
  }
}

TEST(NoiseMedianTest, SquareWindowAgainstOpenCv) {
  // Radius 1 is the full 3 × 3 square: OpenCV's median of 3 inside the image.
  const Rect r{0, 0, 40, 30};
  const Image im = speckled(r, 1, true, 7);
  cv::Mat src(30, 40, CV_8U), dst;
  for (int i = 0; i < 1200; ++i) src.data[i] = std::uint8_t(std::lround(im.samples[i] * 255));
  cv::medianBlur(src, dst, 3);
  const Rect t{1, 1, 39, 29};
  const auto out = noise::median(im, t, false, 1.0f, 0.0f);
  std::size_t i = 0;
  for (int y = t.y0; y < t.y1; ++y)
    for (int x = t.x0; x < t.x1; ++x, ++i) EXPECT_EQ(out[i], dst.at<std::uint8_t>(y, x) / 255.0f);
}

TEST(NoiseMedianTest, RadiiRoadsAndDust) {
  const Rect t{8, 8, 24, 20};
  const Image im = speckled({0, 0, 32, 28}, 3, true, 3);
  EXPECT_EQ(noise::median(im, t, false, 0.4f, 0), im.crop(t));
  EXPECT_EQ(noise::median(im, t, false, std::numeric_limits<float>::quiet_NaN(), 0), im.crop(t));
  EXPECT_EQ(noise::median(im, t, false, 0.5f, 0), brute_median(im, t, 1));
  EXPECT_EQ(noise::median(im, t, false, 2.5f, 0), brute_median(im, t, 3));
  // Dust & Scratches: threshold 0 is the Median, 255 changes nothing in 0..1.
  EXPECT_EQ(noise::median(im, t, true, 3, 0), noise::median(im, t, false, 3, 0));
  EXPECT_EQ(noise::median(im, t, true, 3, 255), im.crop(t));
  // A sample off the 8-bit levels far from every window sends the run down the selection road,
  // with the same values.
  Image off = im;
  off.samples[0] += 1e-3f;
  EXPECT_EQ(noise::median(off, t, false, 3, 0), noise::median(im, t, false, 3, 0));
  EXPECT_EQ(noise::median(off, t, true, 4, 30), noise::median(im, t, true, 4, 30));
}

// Pseudo-random 16-bit codes (as working values) from `lowest` to `lowest` + `spread` − 1.
Image coded(const Rect& r, std::size_t c, std::uint32_t lowest, std::uint32_t spread,
            std::uint32_t seed) {
  Image im{{}, r, c};
  std::uint32_t s = seed;
  for (std::size_t i = 0; i < std::size_t(r.area()) * c; ++i) {
    s = s * 1664525u + 1013904223u;
    im.samples.push_back(float(lowest + (s >> 8) % spread) / 65535.0f);
  }
  return im;
}

// The 16-bit road against the sorted disc: codes over the whole range (the sought code crosses
// coarse bins) and within a few (it stays in one), windows inside the image and past its edges
// (positions outside read 0), and values off the codes, which take the selection.
TEST(NoiseMedianTest, SixteenBitCodesAgainstASortedDisc) {
  const struct {
    Rect image, tile;
    std::int64_t r;
    std::uint32_t lowest, spread;
  } cases[] = {
      {{0, 0, 40, 30}, {8, 8, 32, 22}, 3, 0, 65536},
      {{0, 0, 40, 30}, {10, 9, 30, 21}, 9, 30000, 700},
      {{0, 0, 36, 28}, {0, 0, 36, 28}, 5, 1, 65535},
      {{-5, 3, 30, 25}, {-5, 3, 30, 12}, 12, 0, 300},
  };
  for (const auto& k : cases) {
    Image im = coded(k.image, 3, k.lowest, k.spread, std::uint32_t(k.r));
    const auto want = brute_median(im, k.tile, k.r);
    EXPECT_EQ(noise::median(im, k.tile, false, float(k.r), 0), want) << k.r;
    // Dust & Scratches keeps the samples within the threshold of that median.
    const std::vector<float> dust = noise::median(im, k.tile, true, float(k.r), 20);
    const std::vector<float> own = im.crop(k.tile);
    for (std::size_t i = 0; i < want.size(); ++i)
      ASSERT_EQ(dust[i], std::abs(own[i] - want[i]) <= 20.0f / 255.0f ? own[i] : want[i]) << i;
    im.samples[7] += 1e-9f + im.samples[7] * 1e-6f;
    EXPECT_EQ(noise::median(im, k.tile, false, float(k.r), 0), brute_median(im, k.tile, k.r))
        << k.r << " off the codes";
  }
}

// A small image in a margin of its repeated edge pixels (as a tile is read grown against a clip),
// at radii whose discs hold thousands of positions, against the sorted disc: 8-bit levels, 16-bit
// codes and other values, flat rows inside the image, and Dust & Scratches.
TEST(NoiseMedianTest, WideDiscsOverRepeatedEdgesAgainstASortedDisc) {
  const Rect small{0, 0, 7, 5};
  const struct {
    std::int64_t r;
    int kind;  // 0: 8-bit levels, 1: 16-bit codes, 2: neither
    bool dust;
  } cases[] = {{37, 0, false}, {45, 1, false}, {60, 2, false}, {40, 1, true}, {52, 0, true}};
  for (const auto& k : cases) {
    Image inner = k.kind == 1 ? coded(small, 2, 0, 65536, 5) : speckled(small, 2, k.kind == 0, 5);
    // Row 3 repeats row 2: a run inside the image as well.
    std::copy_n(inner.samples.begin() + 2 * 14, 14, inner.samples.begin() + 3 * 14);
    const auto m = std::int32_t(k.r) + 1;
    const Rect grown{small.x0 - m, small.y0 - m, small.x1 + m, small.y1 + m};
    Image im{{}, grown, 2};
    for (std::int64_t y = grown.y0; y < grown.y1; ++y)
      for (std::int64_t x = grown.x0; x < grown.x1; ++x)
        for (std::size_t c = 0; c < 2; ++c)
          im.samples.push_back(
              inner.at(std::clamp<std::int64_t>(x, 0, 6), std::clamp<std::int64_t>(y, 0, 4), c));
    const auto want = brute_median(im, small, k.r);
    const std::vector<float> got = noise::median(im, small, k.dust, float(k.r), 12);
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
      const float o = inner.samples[i];
      ASSERT_EQ(got[i], k.dust && std::abs(o - want[i]) <= 12.0f / 255.0f ? o : want[i])
          << "radius " << k.r << " at " << i;
    }
  }
}

TEST(NoiseMedianTest, DiscsMostlyOutsideGiveZero) {
  // Both the computed disc (radius 10 on a 4 × 4 image) and the ones past it are mostly outside.
  const Image im = speckled({0, 0, 4, 4}, 1, true, 9);
  const std::vector<float> zeros(16, 0.0f);
  EXPECT_EQ(noise::median(im, im.rect, false, 10, 0), zeros);
  EXPECT_EQ(noise::median(im, im.rect, false, 11, 0), zeros);
  EXPECT_EQ(noise::median(im, im.rect, false, 1e30f, 0), zeros);
  EXPECT_EQ(noise::median(im, im.rect, true, std::numeric_limits<float>::infinity(), 255),
            im.samples);
}

TEST(NoiseHistogramTest, SinglePixelWindowIsIdentity) {
  const Image im = speckled({0, 0, 10, 3}, 2, true);
  std::array<float, 256> table{};
  for (std::size_t i = 0; i < 256; ++i) table[i] = float(i) / 255.0f;
  const std::int64_t half[1] = {0};
  std::vector<float> row(20);
  noise::median_histogram(im, 0, 1, 10, 0, half, 1, table, 0, false, row);
  EXPECT_EQ(row, std::vector<float>(im.samples.begin() + 20, im.samples.begin() + 40));
}

// The code road against the working values' road over the decoded codes, at every vector level
// of the processor: radii of the bit-by-bit selection (1 to 6, through both vectors and the
// samples past the last whole vector) and of the histograms (7 and up, a window past 255
// positions at 9), rows shorter than one vector, Dust & Scratches at thresholds that keep none,
// some and all.
TEST(NoiseMedianTest, CodesEqualTheWorkingValuesRoad) {
  using corvanthel_base::simd::Level;
  struct Case {
    float radius;
    std::size_t channels;
    Rect tile;
    bool dust;
    float threshold;
  };
  const Case cases[] = {
      {1, 4, {20, 15, 61, 40}, false, 0},    {2.6f, 3, {14, 12, 47, 30}, false, 0},
      {3, 4, {11, 9, 70, 36}, false, 0},     {3, 1, {30, 20, 37, 31}, false, 0},
      {3, 1, {10, 10, 29, 22}, false, 0},    {5, 2, {13, 12, 60, 33}, false, 0},
      {6, 4, {16, 16, 40, 30}, false, 0},    {7, 3, {18, 17, 45, 28}, false, 0},
      {9, 1, {20, 20, 58, 30}, false, 0},    {12, 4, {25, 25, 40, 29}, false, 0},
      {3, 4, {11, 9, 70, 36}, true, 0},      {3, 4, {11, 9, 70, 36}, true, 18},
      {8, 2, {20, 18, 54, 30}, true, 40},    {4, 3, {12, 12, 50, 33}, true, 255},
      {0.4f, 4, {10, 10, 20, 20}, false, 0},
  };
  const Rect rect{0, 0, 80, 54};
  auto& levels = noise::detail::median_simd();
  for (const Case& c : cases) {
    const Image im = speckled(rect, c.channels, true, 11);
    std::vector<std::uint8_t> codes;
    for (const float v : im.samples) codes.push_back(std::uint8_t(std::lround(v * 255)));
    std::vector<std::uint8_t> want;
    for (const float v : noise::median(im, c.tile, c.dust, c.radius, c.threshold))
      want.push_back(std::uint8_t(std::lround(v * 255)));
    for (const Level level : {Level::Base, Level::Avx2}) {
      levels.force(level);
      std::vector<std::uint8_t> got(want.size(), 7);
      ASSERT_TRUE(
          noise::median_codes(codes, rect, c.channels, c.tile, c.dust, c.radius, c.threshold, got));
      EXPECT_EQ(got, want) << "radius " << c.radius << " channels " << c.channels << " dust "
                           << c.dust << " level " << int(levels.current());
    }
    levels.force(levels.best());
  }
  // Windows past the codes, or an output of the wrong size: declined, nothing written.
  const std::vector<std::uint8_t> codes(std::size_t(rect.area()), 9);
  for (const auto& [tile, radius, size] :
       {std::tuple{Rect{2, 10, 20, 20}, 3.0f, 180}, std::tuple{Rect{10, 10, 20, 20}, 1e30f, 100},
        std::tuple{Rect{10, 10, 20, 20}, 3.0f, 99}}) {
    std::vector<std::uint8_t> untouched(std::size_t(size), 7);
    EXPECT_FALSE(noise::median_codes(codes, rect, 1, tile, false, radius, 0, untouched)) << radius;
    EXPECT_EQ(untouched, std::vector<std::uint8_t>(std::size_t(size), 7));
  }
}

struct Moments {
  double mean, sd;
};
Moments moments(const std::vector<float>& v, std::size_t c, std::size_t ch, float base) {
  double s = 0, s2 = 0;
  std::size_t n = 0;
  for (std::size_t i = ch; i < v.size(); i += c, ++n) {
    s += v[i] - base;
    s2 += double(v[i] - base) * (v[i] - base);
  }
  const double m = s / double(n);
  return {m, std::sqrt(s2 / double(n) - m * m)};
}

TEST(NoiseAddTest, MeanAndSpreadPerDistribution) {
  const Rect r{-40, 7, 120, 127};
  Image grey{std::vector<float>(std::size_t(r.area()) * 3, 0.5f), r, 3};
  for (const auto& [dist, sd] : {std::pair{Distribution::Uniform, 0.2 / std::sqrt(3.0)},
                                 std::pair{Distribution::Gaussian, 0.1}}) {
    for (bool mono : {false, true}) {
      const auto out = noise::add(grey, r, false, dist, mono, 5, 40.0f);
      for (std::size_t ch = 0; ch < 3; ++ch) {
        const Moments m = moments(out, 3, ch, 0.5f);
        EXPECT_NEAR(m.mean, 0.0, 0.004) << int(dist) << mono;
        EXPECT_NEAR(m.sd, sd, sd * 0.03) << int(dist) << mono;
      }
      if (mono)
        for (std::size_t p = 0; p < out.size(); p += 3) {
          ASSERT_EQ(out[p], out[p + 1]);
          ASSERT_EQ(out[p], out[p + 2]);
        }
    }
  }
  // Uniform noise stays within ±amount / 200.
  for (float v : noise::add(grey, r, false, Distribution::Uniform, false, 5, 40.0f))
    ASSERT_LE(std::abs(v - 0.5f), 0.2f);
}

TEST(NoiseAddTest, GrainBelongsToPositionAndSeed) {
  const Rect r{0, 0, 64, 48};
  Image grey{std::vector<float>(std::size_t(r.area()) * 2, 0.5f), r, 2};
  const auto whole = noise::add(grey, r, false, Distribution::Gaussian, false, 9, 25.0f);
  // A sub-tile gives the same grain at the same positions.
  const Rect sub{17, 5, 40, 30};
  const auto part = noise::add(grey, sub, false, Distribution::Gaussian, false, 9, 25.0f);
  Image whole_image{whole, r, 2};
  EXPECT_EQ(part, whole_image.crop(sub));
  // The next seed changes every value; amount 0 changes none.
  const auto next = noise::add(grey, r, false, Distribution::Gaussian, false, 10, 25.0f);
  for (std::size_t i = 0; i < whole.size(); ++i) ASSERT_NE(whole[i], next[i]) << i;
  EXPECT_EQ(noise::add(grey, r, false, Distribution::Uniform, false, 9, 0.0f), grey.samples);
  // With alpha: the alpha and fully transparent pixels are untouched.
  Image ga{{0.5f, 0.0f, 0.5f, 1.0f}, {0, 0, 2, 1}, 2};
  const auto a = noise::add(ga, ga.rect, true, Distribution::Uniform, false, 1, 100.0f);
  EXPECT_EQ(a[0], 0.5f);
  EXPECT_EQ(a[1], 0.0f);
  EXPECT_NE(a[2], 0.5f);
  EXPECT_EQ(a[3], 1.0f);
}

}  // namespace
}  // namespace noise_test
}  // namespace corvanthel_algo
