// The seamless clone: identical source and target give the target back, the result keeps the
// source's detail and meets the target at the border, and on smooth images it agrees with
// OpenCV's seamlessClone (normal cloning), both measured against a fully converged solve.
#include <gtest/gtest.h>

#include <opencv2/photo.hpp>

#include <algorithm>
#include <cmath>

#include "box_mask.hpp"
#include "corvanthel_algo/poisson.hpp"
#include "thread_counts.hpp"

namespace corvanthel_algo::poisson {
namespace poisson_clone_test {
namespace {

using test_support::box_mask;

// A smooth w × h three-channel image: a gentle gradient with a slow wave of its own phase.
std::vector<float> smooth_image(std::size_t w, std::size_t h, float phase, float level) {
  std::vector<float> img(w * h * 3);
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = 0; x < w; ++x)
      for (std::size_t c = 0; c < 3; ++c)
        img[(y * w + x) * 3 + c] =
            level + 0.15f * std::sin(0.07f * float(x) + phase * float(c + 1)) +
            0.1f * std::cos(0.05f * float(y) - phase) + 0.001f * float(x + y);
  return img;
}

// Rounds to 8-bit steps, as the 8-bit peer sees the images.
std::vector<float> quantized(std::vector<float> img) {
  for (float& v : img) v = std::round(std::clamp(v, 0.0f, 1.0f) * 255.0f) / 255.0f;
  return img;
}

// The exact answer: source + the harmonic interpolation of (target − source), solved in double
// precision by over-relaxation until no value moves by 1e-10.
std::vector<double> converged_clone(std::size_t w, std::size_t h, const std::vector<float>& src,
                                    const std::vector<float>& dst,
                                    const std::vector<std::uint8_t>& mask) {
  std::vector<double> out(dst.begin(), dst.end());
  for (std::size_t c = 0; c < 3; ++c) {
    std::vector<double> p(w * h);
    for (std::size_t i = 0; i < w * h; ++i)
      p[i] = mask[i] ? 0.0 : double(dst[i * 3 + c]) - double(src[i * 3 + c]);
    for (double change = 1; change > 1e-10;) {
      change = 0;
      for (std::size_t y = 1; y + 1 < h; ++y)
        for (std::size_t x = 1; x + 1 < w; ++x) {
          const std::size_t i = y * w + x;
          if (!mask[i]) continue;
          const double a = (p[i - 1] + p[i + 1] + p[i - w] + p[i + w]) / 4;
          const double d = 1.9 * (a - p[i]);
          p[i] += d;
          change = std::max(change, std::abs(d));
        }
    }
    for (std::size_t i = 0; i < w * h; ++i)
      if (mask[i]) out[i * 3 + c] = double(src[i * 3 + c]) + p[i];
  }
  return out;
}

// OpenCV's normal cloning of the whole-image source into the target. Its mask is the box
// [x0 − 1, x1 + 2) × [y0 − 1, y1 + 2): it drops the last row and column of the mask's bounds and
// clears a one-pixel ring inside them, which leaves [x0, x1) × [y0, y1) free.
std::vector<float> opencv_clone(std::size_t w, std::size_t h, const std::vector<float>& src,
                                const std::vector<float>& dst, std::size_t x0, std::size_t y0,
                                std::size_t x1, std::size_t y1) {
  cv::Mat s(int(h), int(w), CV_8UC3), d(int(h), int(w), CV_8UC3), m(int(h), int(w), CV_8UC1);
  for (std::size_t i = 0; i < w * h * 3; ++i) {
    s.data[i] = static_cast<std::uint8_t>(std::lround(src[i] * 255.0f));
    d.data[i] = static_cast<std::uint8_t>(std::lround(dst[i] * 255.0f));
  }
  m.setTo(0);
  m(cv::Rect(int(x0) - 1, int(y0) - 1, int(x1 - x0) + 3, int(y1 - y0) + 3)).setTo(255);
  // The bounds' corner plus half their (shortened) size puts the patch back where it was.
  const int lenx = int(x1 - x0) + 2, leny = int(y1 - y0) + 2;
  cv::Mat out;
  cv::seamlessClone(s, d, m, cv::Point(int(x0) - 1 + lenx / 2, int(y0) - 1 + leny / 2), out,
                    cv::NORMAL_CLONE);
  std::vector<float> r(w * h * 3);
  for (std::size_t i = 0; i < r.size(); ++i) r[i] = float(out.data[i]) / 255.0f;
  return r;
}

template <typename A, typename B>
double mean_error(const A& a, const B& b, const std::vector<std::uint8_t>& mask) {
  double sum = 0;
  std::size_t n = 0;
  for (std::size_t i = 0; i < mask.size(); ++i)
    if (mask[i])
      for (std::size_t c = 0; c < 3; ++c, ++n) sum += std::abs(double(a[i * 3 + c]) - b[i * 3 + c]);
  return sum / double(n);
}

TEST(SeamlessCloneTest, IdenticalSourceAndTargetGiveTheTarget) {
  const auto img = smooth_image(70, 66, 0.3f, 0.5f);
  for (const auto& mask : {box_mask(70, 66, 5, 7, 60, 50), box_mask(70, 66, 0, 0, 70, 66),
                           box_mask(70, 66, 0, 0, 0, 0), box_mask(70, 66, 30, 30, 31, 31)})
    EXPECT_EQ(seamless_clone(70, 66, 3, img, img, mask), img);
}

TEST(SeamlessCloneTest, KeepsTheSourceDetailAndMeetsTheTarget) {
  // A ridged source into a flat, darker target: outside the mask the target exactly; inside,
  // the source's differences between neighbours survive, shifted towards the target's level.
  constexpr std::size_t w = 48, h = 40;
  std::vector<float> src(w * h * 3), dst(w * h * 3, 0.2f);
  for (std::size_t i = 0; i < w * h; ++i)
    for (std::size_t c = 0; c < 3; ++c) src[i * 3 + c] = (i % w) % 4 == 0 ? 0.9f : 0.7f;
  const auto mask = box_mask(w, h, 10, 8, 38, 32);
  const auto out = seamless_clone(w, h, 3, src, dst, mask);
  for (std::size_t i = 0; i < w * h; ++i) {
    if (!mask[i]) {
      for (std::size_t c = 0; c < 3; ++c) ASSERT_EQ(out[i * 3 + c], dst[i * 3 + c]);
      continue;
    }
    const std::size_t x = i % w, y = i / w;
    if (x >= 14 && x < 34 && y >= 12 && y < 28) {
      // Away from the ridged border, neighbours keep the source's step up to the smooth
      // correction's slope.
      const float step = src[(i + 1) * 3] - src[i * 3];
      EXPECT_NEAR(out[(i + 1) * 3] - out[i * 3], step, 0.03f);
    }
  }
  // The middle of the hole sits near the target's level, not the source's.
  EXPECT_LT(out[(20 * w + 21) * 3], 0.45f);
}

TEST(SeamlessCloneTest, AgreesWithOpenCvOnSmoothImagesAgainstTheConvergedSolve) {
  constexpr std::size_t w = 96, h = 80, x0 = 14, y0 = 12, x1 = 78, y1 = 66;
  const auto src = quantized(smooth_image(w, h, 1.1f, 0.45f));
  const auto dst = quantized(smooth_image(w, h, -0.4f, 0.55f));
  const auto mask = box_mask(w, h, x0, y0, x1, y1);
  const auto exact = converged_clone(w, h, src, dst, mask);
  const auto [one, eight] =
      test_support::on_one_and_eight([&] { return seamless_clone(w, h, 3, src, dst, mask); });
  EXPECT_EQ(one, eight);
  const auto peer = opencv_clone(w, h, src, dst, x0, y0, x1, y1);
  const double ours = mean_error(one, exact, mask), theirs = mean_error(peer, exact, mask);
  const double between = mean_error(one, peer, mask);
  // The cascade relaxes each fine grid 30 times (measured: 0.0008); the peer rounds to 8 bits
  // and takes its border from mixed gradients (measured: 0.0095, about 2.4 / 255).
  EXPECT_LT(ours, 2e-3);
  EXPECT_LT(theirs, 4.0 / 255.0);
  EXPECT_LT(between, 4.0 / 255.0);
  std::printf(
      "seamless clone mean error against the converged solve: ours %.6f, OpenCV %.6f, "
      "between %.6f\n",
      ours, theirs, between);
}

}  // namespace
}  // namespace poisson_clone_test
}  // namespace corvanthel_algo::poisson
