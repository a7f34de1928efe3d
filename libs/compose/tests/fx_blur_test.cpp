#include "corvanthel_compose/fx_blur.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numeric>

#include "fixtures.hpp"
#include "fx_blur_kernels.hpp"

namespace corvanthel_compose::effects {
namespace {

Map random_map(std::uint32_t w, std::uint32_t h, std::uint32_t salt) {
  Map m = Map::filled(w, h, 0.0f);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) m.data[y * w + x] = testing::noise(int(x), int(y), salt);
  return m;
}

// Direct 2-D convolution with the tent kernel, zeros outside the map.
Map convolve(const Map& m, const TentKernel& k) {
  Map out = Map::filled(m.width, m.height, 0.0f);
  const int r = k.radius, W = int(m.width), H = int(m.height);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      double s = 0.0;
      for (int j = -r; j <= r; ++j)
        for (int i = -r; i <= r; ++i) {
          const int sx = x + i, sy = y + j;
          if (sx < 0 || sy < 0 || sx >= W || sy >= H) continue;
          s += double(k.weights[std::size_t(i + r)]) * k.weights[std::size_t(j + r)] *
               m.data[std::size_t(sy * W + sx)];
        }
      out.data[std::size_t(y * W + x)] = float(s);
    }
  return out;
}

TEST(FxBlurTest, KernelsSumToOneAndAreSymmetric) {
  for (float w : {1.0f, 1.2f, 2.0f, 2.5f, 3.0f, 4.0f, 7.3f, 20.0f, 101.0f}) {
    SCOPED_TRACE(w);
    const TentKernel k = tent_kernel(w);
    ASSERT_EQ(k.weights.size(), std::size_t(2 * k.radius + 1));
    EXPECT_NEAR(std::accumulate(k.weights.begin(), k.weights.end(), 0.0), 1.0, 1e-5);
    for (std::size_t i = 0; i < k.weights.size(); ++i)
      EXPECT_FLOAT_EQ(k.weights[i], k.weights[k.weights.size() - 1 - i]);
  }
  const TentKernel two = tent_kernel(2.0f);
  EXPECT_EQ(two.radius, 2);
  const float w2[] = {1.0f / 16, 4.0f / 16, 6.0f / 16, 4.0f / 16, 1.0f / 16};
  for (int i = 0; i < 5; ++i) EXPECT_FLOAT_EQ(two.weights[std::size_t(i)], w2[i]);
  const TentKernel three = tent_kernel(3.0f);
  const float w3[] = {1.0f / 9, 2.0f / 9, 3.0f / 9, 2.0f / 9, 1.0f / 9};
  for (int i = 0; i < 5; ++i) EXPECT_FLOAT_EQ(three.weights[std::size_t(i)], w3[i]);
  EXPECT_EQ(tent_kernel(0.5f).radius, 0);
  EXPECT_EQ(tent_kernel(std::nanf("")).radius, 0);
}

TEST(FxBlurTest, TentEqualsConvolutionWithItsKernel) {
  for (float w : {1.5f, 2.0f, 3.0f, 4.7f, 9.0f}) {
    SCOPED_TRACE(w);
    const Map m = random_map(37, 23, 5);
    Map b = m;
    tent(b, w);
    const Map want = convolve(m, tent_kernel(w));
    for (std::size_t i = 0; i < b.data.size(); ++i)
      ASSERT_NEAR(b.data[i], want.data[i], 2e-5f) << i;
  }
}

TEST(FxBlurTest, ThreadedRowsMatchTheCallingThread) {
  // 300 × 250 samples: above the threshold for threads.
  const Map m = random_map(300, 250, 8);
  for (unsigned p : {2u, 4u, 32u}) {
    Map a = m, b = m;
    tent(a, 13.5f, 1);
    tent(b, 13.5f, p);
    EXPECT_EQ(a, b) << p;
  }
}

// Rows are blurred four at a time, one in each vector lane: every row of a map, including the
// rows left over after the groups of four, equals the same row blurred alone, bit for bit.
TEST(FxBlurTest, RowsInGroupsMatchRowsAlone) {
  for (const float width : {1.0f, 2.5f, 7.0f, 31.3f}) {
    const Map m = random_map(97, 11, 5);
    std::vector<float> grouped(m.data.size());
    rows_par(m.data, grouped, m.width, width, 1);
    std::size_t differ = 0;
    for (std::uint32_t y = 0; y < m.height; ++y) {
      std::vector<float> alone(m.width);
      tent_fast(std::span<const float>(m.data).subspan(y * m.width, m.width), alone, width);
      for (std::uint32_t x = 0; x < m.width; ++x)
        differ += std::memcmp(&alone[x], &grouped[y * m.width + x], sizeof(float)) != 0;
    }
    EXPECT_EQ(differ, 0u) << "width " << width;
  }
}

// The tent of a map as rows blurred one at a time, then columns one at a time by way of
// transposition.
Map tent_by_lines(const Map& m, float width) {
  std::vector<float> rows(m.data.size()), cols(m.data.size());
  for (std::uint32_t y = 0; y < m.height; ++y)
    tent_fast(std::span<const float>(m.data).subspan(std::size_t(y) * m.width, m.width),
              std::span<float>(rows).subspan(std::size_t(y) * m.width, m.width), width);
  const std::vector<float> t = transpose_map(rows, m.width, m.height);
  for (std::uint32_t x = 0; x < m.width; ++x)
    tent_fast(std::span<const float>(t).subspan(std::size_t(x) * m.height, m.height),
              std::span<float>(cols).subspan(std::size_t(x) * m.height, m.height), width);
  return Map{transpose_map(cols, m.height, m.width), m.width, m.height};
}

struct LevelGuard {
  ~LevelGuard() { blur_kernels::force_level(99); }
};

// Every kernel set (each one this processor runs) gives the bits of lines blurred alone: maps
// whose sides are and are not multiples of the vector widths, below and above the threshold
// for threads, and widths whose box is wider than the map.
TEST(FxBlurTest, EveryKernelSetMatchesLinesAlone) {
  LevelGuard guard;
  const struct {
    std::uint32_t w, h;
    float width;
    unsigned processors;
  } cases[] = {{37, 23, 5.0f, 1},    {64, 16, 2.5f, 1}, {300, 250, 13.5f, 4},
               {301, 251, 50.0f, 3}, {9, 70, 31.3f, 1}, {259, 257, 600.0f, 16},
               {1, 5, 3.0f, 1},      {17, 1, 4.0f, 1}};
  for (int level = 0; level <= 2; ++level) {
    blur_kernels::force_level(level);
    for (const auto& c : cases) {
      const Map m = random_map(c.w, c.h, c.w + c.h);
      Map b = m;
      tent(b, c.width, c.processors);
      const Map want = tent_by_lines(m, c.width);
      std::size_t differ = 0;
      for (std::size_t i = 0; i < b.data.size(); ++i)
        differ += std::memcmp(&b.data[i], &want.data[i], sizeof(float)) != 0;
      EXPECT_EQ(differ, 0u) << blur_kernels::level_name() << " " << c.w << "x" << c.h << " width "
                            << c.width;
    }
  }
}

TEST(FxBlurTest, TentEdgeCases) {
  const Map m = random_map(12, 9, 2);
  for (float w : {1.0f, 0.3f, -4.0f, std::nanf("")}) {
    Map b = m;
    tent(b, w);
    EXPECT_EQ(b, m) << w;
  }
  // A lone pixel keeps its total in the middle and loses the spill at the border.
  Map dot = Map::filled(41, 41, 0.0f);
  dot.data[20 * 41 + 20] = 1.0f;
  tent(dot, 6.0f);
  EXPECT_NEAR(std::accumulate(dot.data.begin(), dot.data.end(), 0.0), 1.0, 1e-5);
  Map edge = Map::filled(41, 41, 0.0f);
  edge.data[20 * 41] = 1.0f;
  tent(edge, 6.0f);
  EXPECT_LT(std::accumulate(edge.data.begin(), edge.data.end(), 0.0), 0.9);
}

// Beyond the tent's reach of every value that is not 0 the blur is exactly 0 (by the direct
// convolution as well): the running sums that have passed a block of noise keep no residue of
// their rounding there, with every kernel set.
TEST(FxBlurTest, NothingIsLeftBeyondTheReachOfTheValues) {
  LevelGuard guard;
  for (int level = 0; level < 3; ++level) {
    blur_kernels::force_level(level);
    for (const float width : {3.3f, 6.0f, 12.7f}) {
      Map m = Map::filled(70, 40, 0.0f);
      for (std::uint32_t y = 0; y < 40; ++y)
        for (std::uint32_t x = 0; x < 20; ++x)
          m.data[y * 70 + x] = testing::noise(int(x), int(y), 9);
      const int reach = tent_kernel(width).radius;
      Map b = m;
      tent(b, width);
      std::size_t left = 0;
      for (std::uint32_t y = 0; y < 40; ++y)
        for (std::uint32_t x = std::uint32_t(20 + reach); x < 70; ++x)
          left += b.data[y * 70 + x] != 0.0f;
      EXPECT_EQ(left, 0u) << blur_kernels::level_name() << ", width " << width;
    }
  }
}

TEST(FxBlurTest, BoxLineOfFractionalWidth) {
  // Width 2: (0.5, 1, 0.5) / 2 over a unit impulse.
  const std::vector<double> line = {0, 0, 1, 0, 0};
  std::vector<double> out(5);
  box_line(line, 0, out, 2.0f);
  const double want[] = {0, 0.25, 0.5, 0.25, 0};
  for (int i = 0; i < 5; ++i) EXPECT_DOUBLE_EQ(out[std::size_t(i)], want[i]);
  std::vector<double> shifted(3);
  box_line(line, -1, shifted, 1.0f);  // width 1 copies from the start index
  EXPECT_EQ(shifted, (std::vector<double>{0, 0, 0}));
}

TEST(FxBlurTest, DilationGrowsByTheRadius) {
  Map m = Map::filled(7, 3, 0.0f);
  m.data[1 * 7 + 2] = 1.0f;
  m.data[1 * 7 + 3] = 0.5f;
  EXPECT_EQ(dilate(m, 0.0f), m);
  EXPECT_EQ(dilate(m, -1.0f), m);
  const Map d = dilate(m, 0.4f);
  EXPECT_FLOAT_EQ(d.data[1 * 7 + 3], 0.9f);  // covered edge pixel gains r
  EXPECT_FLOAT_EQ(d.data[1 * 7 + 1], 0.4f);  // empty neighbour of a full pixel: d = 0.5
  EXPECT_FLOAT_EQ(d.data[1 * 7 + 2], 1.0f);
  // Far away nothing changes, and nothing loses coverage.
  EXPECT_EQ(d.data[1 * 7 + 6], 0.0f);
  for (std::size_t i = 0; i < m.data.size(); ++i) EXPECT_GE(d.data[i], m.data[i]);
}

TEST(FxBlurTest, ShiftedMapsAndTransposition) {
  Map m = Map::filled(3, 2, 0.0f);
  m.data = {1, 2, 3, 4, 5, 6};
  EXPECT_EQ(m.shifted(1, 0, 9).data, (std::vector<float>{9, 1, 2, 9, 4, 5}));
  EXPECT_EQ(m.shifted(-1, 1, 0).data, (std::vector<float>{0, 0, 0, 2, 3, 0}));
  EXPECT_EQ(m.shifted(0.5f, 0, 0).data, (std::vector<float>{0.5f, 1.5f, 2.5f, 2.0f, 4.5f, 5.5f}));
  EXPECT_EQ(transpose_map(m.data, 3, 2), (std::vector<float>{1, 4, 2, 5, 3, 6}));
  const Map big = random_map(70, 45, 1);
  EXPECT_EQ(transpose_map(transpose_map(big.data, 70, 45), 45, 70), big.data);
}

}  // namespace
}  // namespace corvanthel_compose::effects
