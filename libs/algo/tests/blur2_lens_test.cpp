#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

#include "corvanthel_algo/blur2.hpp"

namespace corvanthel_algo {
namespace blur2_lens_test {
namespace {

using corvanthel_color::ColorMode;
using corvanthel_geom::Rect;

// Colours smooth with a step, alpha in four bands, for the lens tests.
Image lens_image(const Rect& r, std::size_t c, bool alpha) {
  Image im{{}, r, c};
  for (std::int32_t y = r.y0; y < r.y1; ++y)
    for (std::int32_t x = r.x0; x < r.x1; ++x)
      for (std::size_t k = 0; k < c; ++k) {
        float v = 0.5f + 0.4f * std::sin(0.37f * float(x) - 0.21f * float(y) + float(k));
        if (y > 12) v *= 0.5f;
        if (alpha && k + 1 == c) v = float((x / 5) % 4) / 3.0f;
        im.samples.push_back(v);
      }
  return im;
}

// Whether offset (dx, dy) lies in the iris of `blades` sides at radius ρ, in double precision: a
// regular polygon with a vertex up, distance to its outline measured along the ray, bowed out
// towards the circle by `cur`.
bool in_iris(double dx, double dy, double rho, int blades, double cur) {
  const double u = dx / rho, v = dy / rho, s = 2 * std::numbers::pi / blades;
  const double a = std::atan2(v, u) + std::numbers::pi / 2;
  const double w = a - s * std::floor(a / s);
  const double edge = std::cos(std::numbers::pi / blades) / std::cos(w - s / 2);
  return std::hypot(u, v) <= edge + cur * (1 - edge);
}

// The mean over the iris at ρ of the premultiplied image (0 outside), straight colour after.
std::vector<double> iris_mean(const Image& im, int x, int y, double rho, int blades, double cur,
                              bool alpha) {
  const std::size_t c = im.channels;
  std::vector<double> sum(c, 0.0);
  double area = 0;
  const int n = int(std::ceil(rho));
  for (int dy = -n; dy <= n; ++dy)
    for (int dx = -n; dx <= n; ++dx) {
      if (rho >= 0.5 && !in_iris(dx, dy, rho, blades, cur)) continue;
      if (rho < 0.5 && (dx != 0 || dy != 0)) continue;
      ++area;
      const double a = alpha ? im.at(x + dx, y + dy, c - 1) : 1.0;
      for (std::size_t j = 0; j < c; ++j)
        sum[j] += im.at(x + dx, y + dy, j) * (alpha && j + 1 < c ? a : 1.0);
    }
  for (std::size_t j = 0; j < c; ++j) sum[j] /= area;
  if (alpha)
    for (std::size_t j = 0; j + 1 < c; ++j) sum[j] = sum[c - 1] > 1e-7 ? sum[j] / sum[c - 1] : 0;
  return sum;
}

// The irises against the polygon in double precision, offsets near an outline left out.
TEST(LensBlurTest, IrisFootprints) {
  for (const auto& [blades, cur, rot] : {std::tuple{3u, 0.0f, 0.0f}, std::tuple{6u, 0.0f, 0.0f},
                                         std::tuple{5u, 0.5f, 0.0f}, std::tuple{8u, 1.0f, 0.0f}}) {
    const blur2::Spans fp = blur2::iris_spans(9, blades, cur, rot);
    std::vector<std::vector<bool>> in(19, std::vector<bool>(19, false));
    for (const auto& s : fp.spans)
      for (int x = s.x0; x <= s.x1; ++x) in[std::size_t(s.dy + 9)][std::size_t(x + 9)] = true;
    for (int dy = -9; dy <= 9; ++dy)
      for (int dx = -9; dx <= 9; ++dx) {
        const bool want = in_iris(dx, dy, 9, int(blades), cur);
        if (in_iris(dx * 1.0002, dy * 1.0002, 9, int(blades), cur) != want ||
            in_iris(dx * 0.9998, dy * 0.9998, 9, int(blades), cur) != want)
          continue;
        EXPECT_EQ(in[std::size_t(dy + 9)][std::size_t(dx + 9)], want)
            << blades << " blades at " << dx << "," << dy;
      }
  }
  // A vertex straight up at rotation 0: the triangle's top row is one pixel wide at the centre.
  EXPECT_EQ(blur2::iris_spans(9, 3, 0, 0).spans.front().x0,
            -blur2::iris_spans(9, 3, 0, 0).spans.front().x1);
  // Blade counts are cut to 3..8, curvature 1 is the circle.
  EXPECT_EQ(blur2::iris_spans(7, 2, 0.2f, 0.3f), blur2::iris_spans(7, 3, 0.2f, 0.3f));
  EXPECT_EQ(blur2::iris_spans(7, 12, 0.2f, 0.3f), blur2::iris_spans(7, 8, 0.2f, 0.3f));
  EXPECT_EQ(blur2::iris_spans(0.4f, 5, 0, 0), blur2::Spans::identity());
}

FilterParams::LensBlur lens(float radius, DepthSource depth, float focal) {
  FilterParams::LensBlur p;
  p.radius = radius;
  p.blades = 6;
  p.depth = depth;
  p.focal_distance = focal;
  return p;
}

// Without depth every pixel of an image takes the mean over the full iris, up to the image's
// edges and corners (where the iris reaches off it), with and without alpha, four channels taken
// four pixels at a time and the rows' last pixels alone.
TEST(LensBlurTest, EveryPixelTakesTheMeanOverTheIris) {
  const Rect rect{-3, 2, 22, 19};
  for (const bool alpha : {true, false}) {
    const Image im = lens_image(rect, 4, alpha);
    const auto out = blur2::lens_blur(im, rect, ColorMode::Rgb, alpha,
                                      lens(4.5f, DepthSource::None, 0), nullptr);
    std::size_t i = 0;
    for (int y = rect.y0; y < rect.y1; ++y)
      for (int x = rect.x0; x < rect.x1; ++x, i += 4) {
        const auto want = iris_mean(im, x, y, 4.5, 6, 0, alpha);
        for (std::size_t j = 0; j < 4; ++j)
          ASSERT_NEAR(out[i + j], want[j], 2e-6) << alpha << " at " << x << "," << y;
      }
  }
}

// Depth levels: none and a layer mask without a map blur at the full radius, transparency at the
// focal plane keeps a pixel sharp and half a unit away blurs it at half the radius; between
// levels the means are interpolated.
TEST(LensBlurTest, DepthChoosesTheRadius) {
  const Rect rect{0, 0, 40, 30}, target{10, 8, 30, 22};
  const Image im = lens_image(rect, 4, true);
  const float radius = 6.0f;
  const auto none = blur2::lens_blur(im, target, ColorMode::Rgb, true,
                                     lens(radius, DepthSource::None, 40), nullptr);
  EXPECT_EQ(blur2::lens_blur(im, target, ColorMode::Rgb, true,
                             lens(radius, DepthSource::LayerMask, 90), nullptr),
            none);
  const auto trans = blur2::lens_blur(im, target, ColorMode::Rgb, true,
                                      lens(radius, DepthSource::Transparency, 255), nullptr);
  // A depth map of 0.3 everywhere at focal 0: t = 2.4, between levels 2 and 3.
  auto map = std::make_shared<Image>(Image{std::vector<float>(40 * 30, 0.3f), rect, 1});
  const auto mapped = blur2::lens_blur(im, target, ColorMode::Rgb, true,
                                       lens(radius, DepthSource::LayerMask, 0), map.get());
  std::size_t i = 0;
  for (int y = target.y0; y < target.y1; ++y)
    for (int x = target.x0; x < target.x1; ++x, i += 4) {
      const auto full = iris_mean(im, x, y, radius, 6, 0, true);
      const double a = im.at(x, y, 3);
      const auto l2 = iris_mean(im, x, y, radius * 0.25, 6, 0, true);
      const auto l3 = iris_mean(im, x, y, radius * 0.375, 6, 0, true);
      for (std::size_t j = 0; j < 4; ++j) {
        ASSERT_NEAR(none[i + j], full[j], 2e-6) << x << "," << y;
        // Alpha in thirds: the opaque band is sharp, the clear one blurred at the full radius.
        if (a == 1.0) {
          ASSERT_EQ(trans[i + j], im.at(x, y, j));
        } else if (a == 0.0) {
          ASSERT_NEAR(trans[i + j], full[j], 2e-6);
        }
      }
      // The means of levels 2 and 3 interpolated (the alpha shows it without the division).
      ASSERT_NEAR(mapped[i + 3], l2[3] + 0.4 * (l3[3] - l2[3]), 2e-6);
    }
  // Radius 0: the tile unchanged.
  EXPECT_EQ(
      blur2::lens_blur(im, target, ColorMode::Rgb, true, lens(0, DepthSource::None, 0), nullptr),
      im.crop(target));
}

// A uniform image of luminance 0.5 with threshold 100 and brightness 100 is boosted five times;
// below the threshold it stays; on CMYK the boost takes ink away.
TEST(LensBlurTest, SpecularBoost) {
  const Rect rect{0, 0, 20, 20}, target{8, 8, 12, 12};
  for (const auto& [mode, value, want] :
       {std::tuple{ColorMode::Rgb, 0.5f, 2.5f}, std::tuple{ColorMode::Rgb, 0.3f, 0.3f},
        std::tuple{ColorMode::Grayscale, 0.5f, 2.5f}}) {
    const std::size_t c = mode == ColorMode::Rgb ? 3 : 1;
    const Image im{std::vector<float>(400 * c, value), rect, c};
    auto p = lens(3, DepthSource::None, 0);
    p.brightness = 100;
    p.threshold = 100;
    for (float v : blur2::lens_blur(im, target, mode, false, p, nullptr)) ASSERT_FLOAT_EQ(v, want);
  }
  // CMYK of little ink is light: 1 − (1 − 0.05) × 5 = −3.75 of each colour channel.
  const Image cmyk{std::vector<float>(400 * 4, 0.05f), rect, 4};
  auto p = lens(3, DepthSource::None, 0);
  p.brightness = 100;
  p.threshold = 0;
  for (float v : blur2::lens_blur(cmyk, target, ColorMode::Cmyk, false, p, nullptr))
    ASSERT_FLOAT_EQ(v, -3.75f);
}

// Noise: repeatable per seed and position, another seed another pattern, uniform noise 100 within
// ±0.25, monochromatic noise alike in every channel, none on transparent pixels.
TEST(LensBlurTest, SeededNoise) {
  const Rect rect{0, 0, 30, 30}, target{5, 5, 25, 25};
  const Image im{std::vector<float>(900 * 4, 0.5f), rect, 4};
  Image clear = im;
  for (std::size_t i = 3; i < clear.samples.size(); i += 8) clear.samples[i] = 0.0f;
  for (Distribution d : {Distribution::Uniform, Distribution::Gaussian}) {
    auto p = lens(2, DepthSource::None, 0);
    p.noise = 100;
    p.distribution = d;
    p.seed = 7;
    const auto a = blur2::lens_blur(im, target, ColorMode::Rgb, false, p, nullptr);
    EXPECT_EQ(a, blur2::lens_blur(im, target, ColorMode::Rgb, false, p, nullptr));
    // A tile of its own at (12, 9) gives the same pixels.
    const auto part = blur2::lens_blur(im, {12, 9, 20, 15}, ColorMode::Rgb, false, p, nullptr);
    for (int y = 9; y < 15; ++y)
      for (int x = 12; x < 20; ++x)
        for (int j = 0; j < 4; ++j)
          ASSERT_EQ(part[std::size_t(((y - 9) * 8 + x - 12) * 4 + j)],
                    a[std::size_t(((y - 5) * 20 + x - 5) * 4 + j)]);
    double spread = 0;
    for (float v : a) spread = std::max(spread, std::abs(double(v) - 0.5));
    if (d == Distribution::Uniform) {
      EXPECT_LE(spread, 0.25);
    }
    EXPECT_GT(spread, 0.05);
    p.seed = 8;
    EXPECT_NE(a, blur2::lens_blur(im, target, ColorMode::Rgb, false, p, nullptr));
    p.monochromatic = true;
    const auto mono = blur2::lens_blur(im, target, ColorMode::Rgb, false, p, nullptr);
    for (std::size_t i = 0; i < mono.size(); i += 4) {
      ASSERT_EQ(mono[i], mono[i + 1]);
      ASSERT_EQ(mono[i], mono[i + 2]);
    }
    // With alpha, a transparent pixel's colour stays 0 and alpha takes no noise.
    p.radius = 0;
    const auto noisy = blur2::lens_blur(clear, target, ColorMode::Rgb, true, p, nullptr);
    for (std::size_t i = 0; i < noisy.size(); i += 4) {
      if (noisy[i + 3] == 0.0f) {
        ASSERT_EQ(noisy[i], 0.0f);
      }
      ASSERT_TRUE(noisy[i + 3] == 0.0f || noisy[i + 3] == 0.5f);
    }
  }
}

}  // namespace
}  // namespace blur2_lens_test
}  // namespace corvanthel_algo
