#include <gtest/gtest.h>

#include <cmath>
#include <opencv2/imgproc.hpp>
#include <random>
#include <vector>

#include "corvanthel_algo/stylize.hpp"
#include "corvanthel_algo/stylize2.hpp"

namespace corvanthel_algo {
namespace stylize_edges_test {
namespace {

using corvanthel_color::ColorMode;
using corvanthel_geom::Rect;

Image random_values(const Rect& r, std::size_t c, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> d(0.0f, 1.0f);
  Image im{{}, r, c};
  for (std::uint64_t n = 0; n < r.area() * c; ++n) im.samples.push_back(d(rng));
  return im;
}

// Desaturate: RGB pixels become the grey of 0.299 R + 0.587 G + 0.114 B, alpha exactly kept;
// Grayscale stays as it is up to the conversions' rounding.
TEST(DesaturateTest, GreyOfTheLuminance) {
  const Image im = random_values({0, 0, 12, 9}, 4, 8);
  const auto out = stylize::desaturate(im, im.rect, ColorMode::Rgb, true);
  for (std::size_t p = 0; p < out.size(); p += 4) {
    const double l = 0.299 * im.samples[p] + 0.587 * im.samples[p + 1] + 0.114 * im.samples[p + 2];
    for (std::size_t j = 0; j < 3; ++j) ASSERT_NEAR(out[p + j], l, 1e-6);
    ASSERT_EQ(out[p + 3], im.samples[p + 3]);
  }
  const Image grey = random_values({0, 0, 12, 9}, 2, 9);
  const auto g = stylize::desaturate(grey, grey.rect, ColorMode::Grayscale, true);
  for (std::size_t i = 0; i < g.size(); ++i) ASSERT_NEAR(g[i], grey.samples[i], 1e-5);
}

// Find Edges against OpenCV's 3 × 3 Sobel with a zero border, on every colour channel; alpha
// and a flat interior.
TEST(FindEdgesTest, SobelAgainstOpenCv) {
  const int w = 30, h = 20;
  const Image im = random_values({0, 0, w, h}, 3, 4);
  const auto out = stylize::find_edges(im, im.rect, false);
  for (int ch = 0; ch < 3; ++ch) {
    cv::Mat plane(h, w, CV_32FC1), gx, gy;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) plane.at<float>(y, x) = im.at(x, y, std::size_t(ch));
    cv::Sobel(plane, gx, CV_32F, 1, 0, 3, 1, 0, cv::BORDER_CONSTANT);
    cv::Sobel(plane, gy, CV_32F, 0, 1, 3, 1, 0, cv::BORDER_CONSTANT);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const double g = std::hypot(gx.at<float>(y, x), gy.at<float>(y, x));
        ASSERT_NEAR(out[std::size_t((y * w + x) * 3 + ch)], std::clamp(1 - 0.25 * g, 0.0, 1.0),
                    1e-6);
      }
  }
  // A tile inside the image reads its neighbours from the image's own rows: the values of the
  // whole image's run at its pixels (its odd width leaves samples past the last group of four).
  // A NaN sample stays NaN in its neighbours, as the scalar clamp keeps it.
  Image holed = im;
  holed.samples[std::size_t((9 * w + 6) * 3 + 1)] = std::nanf("");
  const Rect inner{3, 2, 10, 17};
  const auto whole = stylize::find_edges(holed, holed.rect, false);
  const auto part = stylize::find_edges(holed, inner, false);
  for (int y = inner.y0; y < inner.y1; ++y)
    for (int x = inner.x0; x < inner.x1; ++x)
      for (std::size_t ch = 0; ch < 3; ++ch) {
        const float got = part[std::size_t((y - inner.y0) * inner.width() + x - inner.x0) * 3 + ch];
        const float want = whole[std::size_t(y * w + x) * 3 + ch];
        ASSERT_TRUE(got == want || (std::isnan(got) && std::isnan(want))) << x << " " << y;
        if (ch == 1 && std::abs(x - 6) <= 1 && std::abs(y - 9) <= 1 && (x != 6 || y != 9)) {
          ASSERT_TRUE(std::isnan(got)) << x << " " << y;
        }
      }
  Image flat{std::vector<float>(100 * 2, 0.3f), {0, 0, 10, 10}, 2};
  const auto f = stylize::find_edges(flat, {1, 1, 9, 9}, true);
  for (std::size_t i = 0; i < f.size(); i += 2) {
    ASSERT_EQ(f[i], 1.0f);
    ASSERT_EQ(f[i + 1], 0.3f);
  }
}

// Emboss: flat is mid grey; a step from black to white along the offset lights one side and
// darkens the other; height 0 acts as 1; alpha kept.
TEST(EmbossTest, ReliefOfSteps) {
  const auto grey = stylize::emboss(Image{std::vector<float>(100 * 3, 0.7f), {0, 0, 10, 10}, 3},
                                    {2, 2, 8, 8}, ColorMode::Rgb, false, 135, 3, 100);
  for (float v : grey) ASSERT_FLOAT_EQ(v, 0.5f);
  // Angle 0: the offset points right (dx = height). A step to white at column 5.
  Image step{{}, {0, 0, 10, 3}, 2};
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 10; ++x)
      step.samples.insert(step.samples.end(), {x >= 5 ? 1.0f : 0.0f, 0.6f});
  const auto out = stylize::emboss(step, {0, 1, 10, 2}, ColorMode::Grayscale, true, 0, 1, 100);
  const std::vector<float> want{0.5f, 0.5f, 0.5f, 0.5f, 1.0f, 1.0f, 0.5f, 0.5f, 0.5f, 0.5f};
  for (int x = 1; x < 9; ++x) {
    EXPECT_FLOAT_EQ(out[std::size_t(x) * 2], want[std::size_t(x)]) << x;
    EXPECT_EQ(out[std::size_t(x) * 2 + 1], 0.6f);
  }
  // The other way the step darkens.
  const auto back = stylize::emboss(step, {0, 1, 10, 2}, ColorMode::Grayscale, true, 180, 1, 100);
  EXPECT_FLOAT_EQ(back[4 * 2], 0.0f);
  EXPECT_EQ(stylize::emboss(step, step.rect, ColorMode::Grayscale, true, 30, 0, 80),
            stylize::emboss(step, step.rect, ColorMode::Grayscale, true, 30, 1, 80));
}

// Mosaic: cells of the grid from the bounds' corner hold their exact means (premultiplied with
// alpha, clipped cells over their clipped area); two tiles sharing a cell agree; a transparent
// cell is colour 0 and alpha 0; size 0.4 is one pixel.
TEST(MosaicTest, CellMeans) {
  const Rect bounds{3, 2, 40, 30};
  Image im = random_values({-5, -5, 50, 40}, 2, 7);
  for (int y = 2; y < 8; ++y)
    for (int x = 3; x < 9; ++x) im.samples[im.index(x, y) + 1] = 0.0f;
  const TileContext ctx{bounds, ColorMode::Grayscale, true};
  const auto out = stylize::mosaic(im, bounds, ctx, 6);
  const Image result{out, bounds, 2};
  for (int y = bounds.y0; y < bounds.y1; ++y)
    for (int x = bounds.x0; x < bounds.x1; ++x) {
      const int cx = (x - 3) / 6, cy = (y - 2) / 6;
      double sa = 0, sc = 0, n = 0;
      for (int yy = 2 + cy * 6; yy < std::min(30, 8 + cy * 6); ++yy)
        for (int xx = 3 + cx * 6; xx < std::min(40, 9 + cx * 6); ++xx) {
          sa += im.at(xx, yy, 1);
          sc += im.at(xx, yy, 0) * im.at(xx, yy, 1);
          ++n;
        }
      ASSERT_NEAR(result.at(x, y, 1), sa / n, 1e-6) << x << "," << y;
      ASSERT_NEAR(result.at(x, y, 0), sa > 0 ? sc / sa : 0.0, 1e-5) << x << "," << y;
    }
  EXPECT_EQ(result.at(4, 4, 0), 0.0f);
  EXPECT_EQ(result.at(4, 4, 1), 0.0f);
  const auto part = stylize::mosaic(im, {10, 10, 13, 12}, ctx, 6);
  EXPECT_EQ(part[0], result.at(10, 10, 0));
  const Image plain = random_values({0, 0, 8, 8}, 3, 2);
  EXPECT_EQ(stylize::mosaic(plain, plain.rect, {plain.rect, ColorMode::Rgb, false}, 0.4f),
            plain.crop(plain.rect));
}

// Trace Contour: the pixels on the inner (upper) or outer (lower) side of a level's outline
// black, the rest white; inverted in CMYK; level 255 leaves nothing above it.
TEST(TraceContourTest, Outlines) {
  const Rect r{0, 0, 9, 9};
  Image disc{{}, r, 1};
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 9; ++x)
      disc.samples.push_back((x - 4) * (x - 4) + (y - 4) * (y - 4) <= 5 ? 0.9f : 0.1f);
  const TileContext ctx{r, ColorMode::Grayscale, false};
  for (bool upper : {true, false}) {
    const auto out = stylize2::trace_contour(disc, r, ctx, 128, upper);
    for (int y = 0; y < 9; ++y)
      for (int x = 0; x < 9; ++x) {
        const bool in = disc.at(x, y, 0) > 0.5f;
        bool edge = false;
        for (auto [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
          const int nx = std::clamp(x + dx, 0, 8), ny = std::clamp(y + dy, 0, 8);
          edge |= (disc.at(nx, ny, 0) > 0.5f) != in;
        }
        ASSERT_EQ(out[std::size_t(y * 9 + x)], in == upper && edge ? 0.0f : 1.0f) << x << "," << y;
      }
  }
  for (float v : stylize2::trace_contour(disc, r, ctx, 255, true)) ASSERT_EQ(v, 1.0f);
  Image cmyk{{}, r, 4};
  for (float v : disc.samples) cmyk.samples.insert(cmyk.samples.end(), {1 - v, 1 - v, 1 - v, 0.0f});
  const auto ink = stylize2::trace_contour(cmyk, r, {r, ColorMode::Cmyk, false}, 128, true);
  const auto grey = stylize2::trace_contour(disc, r, ctx, 128, true);
  for (std::size_t i = 0; i < grey.size(); ++i) ASSERT_EQ(ink[i * 4], 1.0f - grey[i]);
}

}  // namespace
}  // namespace stylize_edges_test
}  // namespace corvanthel_algo
