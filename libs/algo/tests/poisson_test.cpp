// The membrane fill against exact solutions: a constant stays constant, a linear ramp (which the
// discrete Laplace equation reproduces exactly) comes back inside a large hole through the
// coarse-to-fine cascade, single free pixels converge to the mean of their neighbours, and
// cancellation, empty masks and planes without fixed pixels; channels solved together come out
// as each would alone; sweeps over sparse holes keep index order; the windowed clone.
#include "corvanthel_algo/poisson.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <span>
#include <tuple>

#include "box_mask.hpp"
#include "thread_counts.hpp"

namespace corvanthel_algo::poisson {
namespace poisson_test {
namespace {

using test_support::box_mask;

TEST(PoissonTest, ConstantImagesStayConstant) {
  const std::vector<float> img(20 * 16 * 2, 0.375f);
  const auto mask = box_mask(20, 16, 3, 2, 17, 14);
  EXPECT_EQ(membrane_fill(20, 16, 2, img, mask), img);
}

// A linear ramp is discretely harmonic, so it is the exact solution of any hole away from the
// image border (where the average runs over fewer neighbours): the cascade (restriction,
// recursion, prolongation) must bring it back.
TEST(PoissonTest, LinearRampsComeBackInsideLargeHoles) {
  for (const auto& [w, h, x0, y0, x1, y1] : {std::tuple{64u, 48u, 8u, 6u, 56u, 42u},
                                             {7u, 30u, 1u, 1u, 6u, 29u},
                                             {90u, 90u, 5u, 30u, 85u, 60u}}) {
    SCOPED_TRACE(::testing::Message() << w << "x" << h);
    std::vector<float> img(w * h * 3);
    for (std::size_t y = 0; y < h; ++y)
      for (std::size_t x = 0; x < w; ++x)
        for (std::size_t c = 0; c < 3; ++c)
          img[(y * w + x) * 3 + c] = 0.01f * float(x) + 0.004f * float(y) * float(c) + 0.1f;
    const auto mask = box_mask(w, h, x0, y0, x1, y1);
    std::vector<float> holed = img;
    for (std::size_t i = 0; i < w * h; ++i)
      if (mask[i])
        for (std::size_t c = 0; c < 3; ++c) holed[i * 3 + c] = 7.0f;  // ignored: masked
    const auto out = membrane_fill(w, h, 3, holed, mask);
    float worst = 0;
    for (std::size_t i = 0; i < out.size(); ++i)
      worst = std::max(worst, std::fabs(out[i] - img[i]));
    EXPECT_LT(worst, 2e-3f);
    for (std::size_t i = 0; i < w * h; ++i) {
      if (mask[i]) continue;
      for (std::size_t c = 0; c < 3; ++c) EXPECT_EQ(out[i * 3 + c], img[i * 3 + c]);
    }
  }
}

TEST(PoissonTest, SingleFreePixelsConvergeToTheMeanOfTheirNeighbours) {
  // Inside: the four neighbours; in a corner: the two that exist.
  std::vector<float> img = {1, 2, 3, 4, 0, 6, 7, 8, 9};
  for (const auto& [at, mean] :
       {std::pair{4u, (2.0f + 4 + 6 + 8) / 4}, {0u, (2.0f + 4) / 2}, {8u, (6.0f + 8) / 2}}) {
    std::vector<std::uint8_t> mask(9, 0);
    mask[at] = 1;
    const auto out = membrane_fill(3, 3, 1, img, mask);
    EXPECT_NEAR(out[at], mean, 1e-4f) << at;
  }
}

TEST(PoissonTest, SorRelaxesWithItsFactorUntilChangesAreTiny) {
  // One free pixel between 0 and 1 starting at 0: each sweep multiplies the error 0.5 by
  // 1 − ω; ω = 1.85 needs sweeps until the change falls below 0.00002, at most the cap.
  std::vector<float> plane = {0.0f, 0.0f, 1.0f};
  const std::vector<std::uint8_t> mask = {0, 1, 0};
  std::size_t sweeps = 0;
  sor(
      3, 1, mask, plane, 2000,
      [&] {
        ++sweeps;
        return false;
      },
      1.85f);
  EXPECT_NEAR(plane[1], 0.5f, 1e-5f);
  // Sweep n changes it by 1.85 · 0.5 · 0.85^(n − 1), below 0.00002 first at n = 68.
  EXPECT_EQ(sweeps, 68u);
  std::vector<float> capped = {0.0f, 0.0f, 1.0f};
  sweeps = 0;
  sor(
      3, 1, mask, capped, 5,
      [&] {
        ++sweeps;
        return false;
      },
      1.85f);
  EXPECT_EQ(sweeps, 5u);
}

// Plain Gauss–Seidel in index order, the order the sweeps must reproduce value for value.
std::size_t index_order_sor(std::size_t w, std::size_t h, const std::vector<std::uint8_t>& mask,
                            std::vector<float>& p, std::size_t max_iterations, float omega) {
  std::size_t sweeps = 0;
  for (;;) {
    ++sweeps;
    float most = 0.0f;
    for (std::size_t i = 0; i < w * h; ++i) {
      if (!mask[i]) continue;
      const std::size_t x = i % w, y = i / w;
      float a;
      if (x > 0 && x + 1 < w && y > 0 && y + 1 < h) {
        a = (((p[i - 1] + p[i + 1]) + p[i - w]) + p[i + w]) / 4.0f;
      } else {
        float sum = 0.0f;
        int n = 0;
        if (x > 0) sum += p[i - 1], ++n;
        if (x + 1 < w) sum += p[i + 1], ++n;
        if (y > 0) sum += p[i - w], ++n;
        if (y + 1 < h) sum += p[i + w], ++n;
        if (n == 0) continue;
        a = sum / float(n);
      }
      const float d = omega * (a - p[i]);
      p[i] += d;
      most = std::max(most, std::fabs(d));
    }
    if (most < 0.00002f || sweeps >= max_iterations) return sweeps;
  }
}

// Sweeps skip the fixed pixels around a thin or scattered hole; the values they leave must be
// those of index order: a winding band, free pixels on the borders and in corners, isolated
// pixels, free runs that start in one row of a band and end in the next.
TEST(PoissonTest, SweepsOverSparseHolesEqualIndexOrder) {
  for (const auto& [w, h, seed] : {std::tuple{41u, 23u, 1u}, {7u, 30u, 2u}, {64u, 9u, 3u},
                                   {33u, 33u, 4u}, {5u, 5u, 5u}}) {
    SCOPED_TRACE(::testing::Message() << w << "x" << h);
    std::vector<std::uint8_t> mask(w * h, 0);
    std::vector<float> plane(w * h);
    for (std::size_t y = 0; y < h; ++y)
      for (std::size_t x = 0; x < w; ++x) {
        const double centre = 0.5 * w + 0.3 * w * std::sin(0.4 * double(y) + seed);
        const bool band = std::fabs(double(x) - centre) < 1.5 + double(seed % 3);
        const bool dot = (x * 7 + y * 13 + seed) % 17 == 0;
        const bool edge = x == 0 || y + 1 == h || (x + 1 == w && y == 0);
        mask[y * w + x] = band || dot || edge;
        plane[y * w + x] = mask[y * w + x] ? 0.0f : float((x * 31 + y * 17 * seed) % 23) / 22.0f;
      }
    for (const auto& [limit, omega] : {std::pair{2000u, 1.85f}, {3u, 1.7f}}) {
      std::vector<float> want = plane, got = plane;
      const std::size_t sweeps = index_order_sor(w, h, mask, want, limit, omega);
      std::size_t asked = 0;
      sor(
          w, h, mask, got, limit,
          [&] {
            ++asked;
            return false;
          },
          omega);
      EXPECT_EQ(asked, sweeps);
      EXPECT_EQ(got, want);
    }
  }
}

// The windowed clone inside larger images writes exactly the packed clone's masked values and
// leaves everything else of the output as it was.
TEST(PoissonTest, WindowedCloneEqualsThePackedCloneAndWritesOnlyTheHole) {
  const std::size_t W = 50, H = 40, ch = 3, x0 = 7, y0 = 5, w = 30, h = 28;
  std::vector<float> src(W * H * ch), dst(W * H * ch);
  for (std::size_t i = 0; i < src.size(); ++i) {
    src[i] = float((i * 37) % 101) / 100.0f;
    dst[i] = float((i * 53) % 97) / 96.0f;
  }
  const auto mask = box_mask(w, h, 3, 4, 26, 25);
  std::vector<float> packed_src, packed_dst;
  for (std::size_t y = 0; y < h; ++y) {
    const auto row = std::ptrdiff_t(((y0 + y) * W + x0) * ch);
    const auto len = std::ptrdiff_t(w * ch);
    packed_src.insert(packed_src.end(), src.begin() + row, src.begin() + row + len);
    packed_dst.insert(packed_dst.end(), dst.begin() + row, dst.begin() + row + len);
  }
  const std::vector<float> packed = seamless_clone(w, h, ch, packed_src, packed_dst, mask);
  const std::size_t first = (y0 * W + x0) * ch;
  std::vector<float> out = dst;
  seamless_clone_into(w, h, ch, W, std::span(src).subspan(first), std::span(dst).subspan(first),
                      mask, std::span(out).subspan(first));
  for (std::size_t y = 0; y < H; ++y)
    for (std::size_t x = 0; x < W; ++x)
      for (std::size_t c = 0; c < ch; ++c) {
        const std::size_t i = (y * W + x) * ch + c;
        const bool inside = x >= x0 && y >= y0 && x < x0 + w && y < y0 + h;
        const float want = inside ? packed[((y - y0) * w + (x - x0)) * ch + c] : dst[i];
        ASSERT_EQ(out[i], want) << x << "," << y;
      }
  // The target itself as the output: the same values.
  std::vector<float> in_place = dst;
  seamless_clone_into(w, h, ch, W, std::span(src).subspan(first),
                      std::span(in_place).subspan(first), mask, std::span(in_place).subspan(first));
  EXPECT_EQ(in_place, out);
}

TEST(PoissonTest, EmptyMasksPlanesWithoutFixedPixelsAndCancellation) {
  const std::vector<float> img = {0.2f, 0.4f, 0.6f, 0.8f};
  EXPECT_EQ(membrane_fill(2, 2, 1, img, std::vector<std::uint8_t>(4, 0)), img);
  EXPECT_EQ(membrane_fill(2, 2, 1, img, std::vector<std::uint8_t>(4, 1)),
            std::vector<float>(4, 0.0f));
  const WorkContext stop{[] { return true; }, corvanthel_base::interrupt::ignore};
  EXPECT_FALSE(membrane_fill_with(2, 2, 1, img, std::vector<std::uint8_t>{0, 1, 0, 0}, stop));
  int asked = 0;
  const WorkContext late{[&] { return ++asked > 1; }, corvanthel_base::interrupt::ignore};
  EXPECT_FALSE(membrane_fill_with(2, 2, 1, img, std::vector<std::uint8_t>{0, 1, 0, 0}, late));
  const auto done = membrane_fill_with(2, 2, 1, img, std::vector<std::uint8_t>{0, 1, 0, 0}, {});
  ASSERT_TRUE(done.has_value());
  EXPECT_NEAR((*done)[1], (0.2f + 0.8f) / 2, 1e-4f);
}

TEST(PoissonTest, ChannelsInParallelGiveTheSameResult) {
  const std::size_t w = 80, h = 70;
  std::vector<float> img(w * h * 4);
  for (std::size_t i = 0; i < img.size(); ++i) img[i] = float((i * 37) % 101) / 100.0f;
  const auto mask = box_mask(w, h, 10, 12, 60, 50);
  const auto [one, eight] =
      test_support::on_one_and_eight([&] { return membrane_fill(w, h, 4, img, mask); });
  EXPECT_EQ(one, eight);
}

// Channels are relaxed several to a sweep; each must come out exactly as when it is solved alone,
// whatever the others need (here: six channels, one constant, in two groups, on masks whose
// planes stop relaxing after different numbers of sweeps).
TEST(PoissonTest, EveryChannelEqualsItsOwnSolveAlone) {
  const std::size_t w = 90, h = 75, ch = 6;
  std::vector<float> img(w * h * ch), other(w * h * ch);
  for (std::size_t i = 0; i < img.size(); ++i) {
    const std::size_t c = i % ch;
    img[i] = c == 2 ? 0.25f : float((i * 37 + c * 11) % 101) / 100.0f;
    other[i] = float((i * 53) % 97) / 96.0f;
  }
  for (const auto& mask : {box_mask(w, h, 10, 12, 70, 60), box_mask(w, h, 1, 1, 89, 74)}) {
    const std::vector<float> filled = membrane_fill(w, h, ch, img, mask);
    const std::vector<float> cloned = seamless_clone(w, h, ch, img, other, mask);
    for (std::size_t c = 0; c < ch; ++c) {
      SCOPED_TRACE(c);
      std::vector<float> plane(w * h), plane_other(w * h);
      for (std::size_t i = 0; i < w * h; ++i) {
        plane[i] = img[i * ch + c];
        plane_other[i] = other[i * ch + c];
      }
      const std::vector<float> alone = membrane_fill(w, h, 1, plane, mask);
      const std::vector<float> alone_clone = seamless_clone(w, h, 1, plane, plane_other, mask);
      for (std::size_t i = 0; i < w * h; ++i) {
        ASSERT_EQ(filled[i * ch + c], alone[i]) << i;
        ASSERT_EQ(cloned[i * ch + c], alone_clone[i]) << i;
      }
    }
  }
}

}  // namespace
}  // namespace poisson_test
}  // namespace corvanthel_algo::poisson
