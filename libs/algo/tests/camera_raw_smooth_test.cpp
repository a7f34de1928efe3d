// The smoothing primitives of a camera raw development against OpenCV's box and guided filters,
// with the pass-through cases, constant planes and thread-count invariance.
#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/ximgproc/edge_filter.hpp>

#include <cmath>
#include <cstring>
#include <random>

#include "corvanthel_algo/camera_raw.hpp"
#include "raw_develop/box_rows.hpp"
#include "thread_counts.hpp"

namespace camera_raw_smooth_test {
namespace {

using namespace corvanthel_algo::camera_raw;
using corvanthel_algo::test_support::on_one_and_eight;

std::vector<float> noisy_plane(std::size_t w, std::size_t h, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> u(0.0f, 1.0f);
  std::vector<float> v(w * h);
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = 0; x < w; ++x)
      v[y * w + x] = 0.5f * u(rng) + (x * 3 > w ? 0.4f : 0.0f) * (y * 2 > h ? 1.0f : 0.5f);
  return v;
}

std::vector<float> smooth_plane(std::size_t w, std::size_t h) {
  std::vector<float> v(w * h);
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = 0; x < w; ++x)
      v[y * w + x] = 0.5f + 0.3f * std::sin(float(x) * 0.02f) * std::cos(float(y) * 0.03f);
  return v;
}

cv::Mat as_mat(const std::vector<float>& v, std::size_t w, std::size_t h) {
  return cv::Mat(int(h), int(w), CV_32F, const_cast<float*>(v.data())).clone();
}

float worst_difference(const std::vector<float>& got, const cv::Mat& want, std::size_t w,
                       std::size_t h, std::size_t margin) {
  float worst = 0.0f;
  for (std::size_t y = margin; y + margin < h; ++y)
    for (std::size_t x = margin; x + margin < w; ++x)
      worst = std::max(worst, std::abs(got[y * w + x] - want.at<float>(int(y), int(x))));
  return worst;
}

// The guided filter in double precision with repeated edges, straight from its definition.
std::vector<double> guided_reference(const std::vector<float>& I, const std::vector<float>& p,
                                     std::size_t w, std::size_t h, std::size_t r, double eps) {
  const auto box = [&](const std::vector<double>& v) {
    std::vector<double> out(v.size());
    const auto at = [&](long x, long y) {
      x = std::clamp(x, 0L, long(w) - 1);
      y = std::clamp(y, 0L, long(h) - 1);
      return v[std::size_t(y) * w + std::size_t(x)];
    };
    const long R = long(r);
    for (long y = 0; y < long(h); ++y)
      for (long x = 0; x < long(w); ++x) {
        double s = 0;
        for (long dy = -R; dy <= R; ++dy)
          for (long dx = -R; dx <= R; ++dx) s += at(x + dx, y + dy);
        out[std::size_t(y) * w + std::size_t(x)] = s / double((2 * r + 1) * (2 * r + 1));
      }
    return out;
  };
  const std::size_t n = w * h;
  std::vector<double> i(I.begin(), I.end()), q(p.begin(), p.end()), ip(n), ii(n);
  for (std::size_t k = 0; k < n; ++k) {
    ip[k] = i[k] * q[k];
    ii[k] = i[k] * i[k];
  }
  const auto mi = box(i), mp = box(q), mip = box(ip), mii = box(ii);
  std::vector<double> a(n), b(n);
  for (std::size_t k = 0; k < n; ++k) {
    a[k] = (mip[k] - mi[k] * mp[k]) / (mii[k] - mi[k] * mi[k] + eps);
    b[k] = mp[k] - a[k] * mi[k];
  }
  const auto ma = box(a), mb = box(b);
  std::vector<double> out(n);
  for (std::size_t k = 0; k < n; ++k) out[k] = ma[k] * i[k] + mb[k];
  return out;
}

// Planes wider than a strip of columns and taller than many bands of rows, with windows smaller
// and larger than a band and than the plane.
TEST(CameraRawSmoothing, BoxMeanMatchesOpenCvWithRepeatedEdges) {
  const std::size_t sizes[][2] = {{97, 61}, {300, 233}, {5, 400}};
  for (const auto [w, h] : sizes) {
    const auto v = noisy_plane(w, h, 3);
    for (const std::size_t r : {1u, 2u, 7u, 20u, 33u, 70u, 250u}) {
      cv::Mat want;
      cv::boxFilter(as_mat(v, w, h), want, CV_32F, cv::Size(int(2 * r + 1), int(2 * r + 1)),
                    cv::Point(-1, -1), true, cv::BORDER_REPLICATE);
      EXPECT_LT(worst_difference(box_mean(v, w, h, r), want, w, h, 0), 1e-5f)
          << w << "x" << h << " r " << r;
    }
  }
}

// The caller's plane, and the input plane itself, hold the same bits as a new plane, with windows
// smaller and larger than a band of rows on planes of many bands.
TEST(CameraRawSmoothing, BoxMeanIntoTheCallersPlaneOrInPlace) {
  const std::size_t sizes[][2] = {{300, 700}, {37, 1000}};
  for (const auto [w, h] : sizes) {
    const auto v = noisy_plane(w, h, 5);
    for (const std::size_t r : {0u, 1u, 20u, 90u, 300u, 5000u}) {
      const auto want = box_mean(v, w, h, r);
      std::vector<float> into(w * h, -1.0f), in_place = v;
      box_mean(v, w, h, r, into);
      box_mean(in_place, w, h, r, in_place);
      EXPECT_EQ(into, want) << w << "x" << h << " r " << r;
      EXPECT_EQ(in_place, want) << w << "x" << h << " r " << r;
    }
  }
}

// The vector kernels give the base code's bits (−0 and values of many magnitudes included), at
// the edges of lines shorter and longer than the window and in their interiors.
TEST(CameraRawSmoothing, BoxMeanKernelsOfEveryLevelGiveTheSameBits) {
  using corvanthel_base::simd::Level;
  const std::size_t sizes[][2] = {{1, 1}, {7, 3}, {300, 5}, {41, 300}};
  auto& levels = corvanthel_algo::camera_raw::kernels::box_levels();
  for (const auto [w, h] : sizes) {
    auto v = noisy_plane(w, h, 8);
    for (std::size_t i = 0; i < v.size(); ++i)
      v[i] = i % 7 == 0 ? -0.0f : std::ldexp(v[i], int(i % 61) - 30) * (i % 3 ? 1.0f : -1.0f);
    for (const std::size_t r : {1u, 2u, 5u, 20u, 150u, 5000u}) {
      levels.force(Level::Base);
      const auto want = box_mean(v, w, h, r);
      levels.force(Level::Avx2);
      const auto got = box_mean(v, w, h, r);
      ASSERT_EQ(got.size(), want.size());
      EXPECT_EQ(std::memcmp(got.data(), want.data(), got.size() * sizeof(float)), 0)
          << w << "x" << h << " r " << r << " level " << int(levels.current());
    }
  }
  levels.force(levels.best());
}

TEST(CameraRawSmoothing, PassThroughAndConstantPlanes) {
  const auto v = noisy_plane(13, 9, 4);
  EXPECT_EQ(box_mean(v, 13, 9, 0), v);
  EXPECT_EQ(box_mean(v, 0, 9, 3), v);
  EXPECT_EQ(box_mean(v, 13, 0, 3), v);
  EXPECT_EQ(gauss(v, 13, 9, 0.29f), v);
  EXPECT_EQ(gauss(v, 13, 9, 0.3f), box_mean(v, 13, 9, 1));
  EXPECT_EQ(gauss(v, 13, 9, 0.5f), box_mean(v, 13, 9, 1));
  EXPECT_EQ(gauss(v, 13, 9, 1.0f), box_mean(v, 13, 9, 1));
  EXPECT_EQ(gauss(v, 13, 9, 2.0f), box_mean(box_mean(box_mean(v, 13, 9, 1), 13, 9, 1), 13, 9, 2));
  EXPECT_EQ(box_mean(std::vector<float>{0.3f}, 1, 1, 5), std::vector<float>{0.3f});
  const std::vector<float> flat(40 * 30, 0.625f);
  for (const auto& out :
       {box_mean(flat, 40, 30, 50), gauss(flat, 40, 30, 10.0f),
        guided(flat, flat, 40, 30, 4, 0.01f), guided_fast(flat, flat, 40, 30, 20, 0.01f)})
    for (float x : out) ASSERT_NEAR(x, 0.625f, 1e-6f);
  // Hostile sigmas blur instead of failing.
  for (const float sigma : {std::nanf(""), INFINITY, 1e30f})
    for (float x : gauss(flat, 40, 30, sigma)) ASSERT_NEAR(x, 0.625f, 1e-5f) << sigma;
}

TEST(CameraRawSmoothing, GuidedMatchesOpenCvOnInteriorPixels) {
  const std::size_t w = 120, h = 90;
  const auto guide = noisy_plane(w, h, 5), input = noisy_plane(w, h, 6);
  // The exact values on this plane and on one taller than several bands of rows, with windows
  // smaller and larger than a band.
  const auto tall_guide = noisy_plane(40, 170, 15), tall_input = noisy_plane(40, 170, 16);
  const struct {
    const std::vector<float>& guide;
    const std::vector<float>& input;
    std::size_t w, h, r;
  } exact_cases[] = {{guide, input, w, h, 2},
                     {guide, input, w, h, 8},
                     {tall_guide, tall_input, 40, 170, 8},
                     {tall_guide, tall_input, 40, 170, 37}};
  for (const auto& c : exact_cases) {
    const auto got = guided(c.guide, c.input, c.w, c.h, c.r, 0.001f);
    const auto exact = guided_reference(c.guide, c.input, c.w, c.h, c.r, double(0.001f));
    double worst = 0;
    for (std::size_t k = 0; k < got.size(); ++k)
      worst = std::max(worst, std::abs(got[k] - exact[k]));
    EXPECT_LT(worst, 1e-5) << c.w << "x" << c.h << " r " << c.r;
  }
  for (const std::size_t r : {2u, 5u, 8u})
    // (At ε = 1e-3 OpenCV's own single-precision rounding, amplified by 1 / ε in the slope,
    // reaches 1e-5 on noise, while ours stays within that of the exact values above.)
    for (const float eps : {0.01f, 0.1f}) {
      cv::Mat want;
      cv::ximgproc::guidedFilter(as_mat(guide, w, h), as_mat(input, w, h), want, int(r), eps);
      EXPECT_LT(worst_difference(guided(guide, input, w, h, r, eps), want, w, h, 2 * r), 1e-5f)
          << r << " " << eps;
    }
}

TEST(CameraRawSmoothing, FastGuidedFollowsGuided) {
  const std::size_t w = 150, h = 110;
  const auto guide = noisy_plane(w, h, 7), input = noisy_plane(w, h, 8);
  EXPECT_EQ(guided_fast(guide, input, w, h, 15, 0.01f), guided(guide, input, w, h, 15, 0.01f));
  const auto smooth = smooth_plane(w, h);
  for (const std::size_t r : {16u, 33u, 64u}) {
    const auto fast = guided_fast(smooth, smooth, w, h, r, 0.02f);
    const auto full = guided(smooth, smooth, w, h, r, 0.02f);
    float worst = 0;
    for (std::size_t i = 0; i < fast.size(); ++i)
      worst = std::max(worst, std::abs(fast[i] - full[i]));
    EXPECT_LT(worst, 0.01f) << r;
  }
}

TEST(CameraRawSmoothing, SameValuesForOneAndEightThreads) {
  const std::size_t w = 700, h = 300;
  const auto v = noisy_plane(w, h, 9);
  const auto box = on_one_and_eight([&] { return box_mean(v, w, h, 20); });
  EXPECT_EQ(box.first, box.second);
  const auto g = on_one_and_eight([&] { return gauss(v, w, h, 3.5f); });
  EXPECT_EQ(g.first, g.second);
  const auto gf = on_one_and_eight([&] { return guided_fast(v, v, w, h, 24, 0.02f); });
  EXPECT_EQ(gf.first, gf.second);
}

}  // namespace
}  // namespace camera_raw_smooth_test
