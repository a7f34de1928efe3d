#include "corvanthel_algo/denoise.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <opencv2/ximgproc.hpp>
#include <random>
#include <vector>

#include "corvanthel_raster/pixel.hpp"

namespace corvanthel_algo {
namespace denoise_test {
namespace {

using corvanthel_color::ColorMode;
using corvanthel_geom::Rect;

// A noisy picture with an edge, `c` channels, every value in 0..1.
Image noisy_image(const Rect& r, std::size_t c, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> noise(-0.08f, 0.08f);
  Image im{{}, r, c};
  for (std::int32_t y = r.y0; y < r.y1; ++y)
    for (std::int32_t x = r.x0; x < r.x1; ++x)
      for (std::size_t k = 0; k < c; ++k) {
        const float base = (x + y / 2 > 40 ? 0.7f : 0.25f) + 0.05f * float(k);
        im.samples.push_back(std::clamp(base + noise(rng), 0.0f, 1.0f));
      }
  return im;
}

// The guided filter against OpenCV's, eps taken as it is by both, away from the edges where the
// box means' borders differ.
TEST(ReduceNoiseTest, GuidedFilterMatchesOpenCv) {
  const int w = 70, h = 50;
  const Image guide = noisy_image({0, 0, w, h}, 1, 1), input = noisy_image({0, 0, w, h}, 1, 2);
  cv::Mat g(h, w, CV_32FC1, const_cast<float*>(guide.samples.data()));
  cv::Mat p(h, w, CV_32FC1, const_cast<float*>(input.samples.data()));
  for (int radius : {1, 3, 9})
    for (float eps : {1e-4f, 0.0036f, 0.05f}) {
      cv::Mat want;
      cv::ximgproc::guidedFilter(g, p, want, radius, eps);
      const auto got =
          denoise::guided(guide.samples, input.samples, w, h, std::size_t(radius), eps);
      // Both take the variance from single-precision box means, a difference of squares whose
      // rounding the two do differently: it shows in the fifth decimal.
      const double tolerance = 5e-5;
      for (int y = 2 * radius; y < h - 2 * radius; ++y)
        for (int x = 2 * radius; x < w - 2 * radius; ++x)
          ASSERT_NEAR(got[std::size_t(y * w + x)], want.at<float>(y, x), tolerance)
              << radius << " " << eps << " at " << x << "," << y;
    }
}

// The steps in isolation on a Grayscale tile: strength 10 with preserveDetails 100 replaces the
// luminance by the guided filter of radius 5 and eps 0.0001458; nothing at all, or only the
// colour step that a grey image has no planes for, leaves the tile.
TEST(ReduceNoiseTest, StepsOnGrey) {
  const Rect rect{0, 0, 60, 50}, tile{10, 10, 50, 40};
  for (bool alpha : {false, true}) {
    const Image im = noisy_image(rect, alpha ? 2 : 1, 3);
    const FilterParams::ReduceNoise none{0, 60, 0, 0, false}, colour{0, 60, 100, 0, false};
    EXPECT_EQ(denoise::reduce_noise(im, tile, ColorMode::Grayscale, alpha, none), im.crop(tile));
    EXPECT_EQ(denoise::reduce_noise(im, tile, ColorMode::Grayscale, alpha, colour), im.crop(tile));
    std::vector<float> y;
    for (std::size_t i = 0; i < im.samples.size(); i += im.channels) y.push_back(im.samples[i]);
    const auto g = denoise::guided(y, y, 60, 50, 5, 0.054f * 0.054f * 0.05f);
    const auto out = denoise::reduce_noise(im, tile, ColorMode::Grayscale, alpha,
                                           FilterParams::ReduceNoise{10, 100, 0, 0, false});
    const Image result{out, tile, im.channels};
    for (int yy = tile.y0; yy < tile.y1; ++yy)
      for (int x = tile.x0; x < tile.x1; ++x) {
        ASSERT_FLOAT_EQ(result.at(x, yy, 0), g[std::size_t(yy * 60 + x)]);
        if (alpha) {
          ASSERT_EQ(result.at(x, yy, 1), im.at(x, yy, 1));
        }
      }
  }
}

// JPEG smoothing follows the document's 8-pixel grid: column 16 is smoothed, column 12 on row
// 12 is not, whatever the tile's placement.
TEST(ReduceNoiseTest, JpegBlocksFollowTheDocumentGrid) {
  for (std::int32_t origin : {0, 5}) {
    const Rect rect{origin, origin, origin + 40, origin + 40};
    const Image im = noisy_image(rect, 1, 4);
    const auto out = denoise::reduce_noise(im, rect, ColorMode::Grayscale, false,
                                           FilterParams::ReduceNoise{0, 0, 0, 0, true});
    const Image result{out, rect, 1};
    EXPECT_EQ(result.at(12, 12, 0), im.at(12, 12, 0));
    float sum = 0;
    for (int y = 11; y <= 13; ++y)
      for (int x = 15; x <= 17; ++x) sum += im.at(x, y, 0);
    EXPECT_FLOAT_EQ(result.at(16, 12, 0), 0.5f * im.at(16, 12, 0) + 0.5f * sum / 9);
  }
}

// A flat tile stays flat in every mode (up to the rounding of the colour round trip), alpha
// kept; a noisy RGB tile loses most of its noise.
TEST(ReduceNoiseTest, FlatStaysAndNoiseGoes) {
  const Rect rect{0, 0, 50, 50}, tile{15, 15, 35, 35};
  const FilterParams::ReduceNoise p{6, 60, 45, 25, true};
  for (const auto& [mode, c] :
       {std::pair{ColorMode::Rgb, 4u}, std::pair{ColorMode::Lab, 3u},
        std::pair{ColorMode::Cmyk, 5u}, std::pair{ColorMode::Grayscale, 1u}}) {
    Image flat{{}, rect, c};
    for (int n = 0; n < 2500; ++n)
      for (std::size_t k = 0; k < c; ++k) flat.samples.push_back(0.2f + 0.15f * float(k));
    const bool alpha = c == 4 || c == 5;
    const auto out = denoise::reduce_noise(flat, tile, mode, alpha, p);
    // CMYK comes back through RGB: the same colour, its inks as the conversion splits them.
    std::vector<float> px(flat.samples.begin(), flat.samples.begin() + long(c));
    if (mode == ColorMode::Cmyk) {
      const corvanthel_color::PixelFormat f{mode, corvanthel_color::SampleType::F32, alpha};
      px = corvanthel_raster::from_rgba(f, corvanthel_raster::to_rgba(f, px));
    }
    for (std::size_t i = 0; i < out.size(); ++i) ASSERT_NEAR(out[i], px[i % c], 2e-3) << int(mode);
  }
  Image noisy = noisy_image(rect, 3, 9);
  double before = 0, after = 0;
  const auto out = denoise::reduce_noise(noisy, tile, ColorMode::Rgb, false,
                                         FilterParams::ReduceNoise{10, 0, 100, 0, false});
  const Image result{out, tile, 3};
  for (int y = tile.y0 + 1; y < tile.y1 - 1; ++y)
    for (int x = tile.x0 + 1; x < tile.x1 - 1; ++x)
      for (std::size_t k = 0; k < 3; ++k) {
        before += std::abs(noisy.at(x, y, k) - noisy.at(x + 1, y, k));
        after += std::abs(result.at(x, y, k) - result.at(x + 1, y, k));
      }
  EXPECT_LT(after, 0.7 * before);
}

}  // namespace
}  // namespace denoise_test
}  // namespace corvanthel_algo
