#include "corvanthel_algo/video.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>
#include <vector>

#include "corvanthel_algo/other2.hpp"
#include "corvanthel_raster/pixel.hpp"

namespace corvanthel_algo {
namespace video_test {
namespace {

using corvanthel_color::ColorMode;
using corvanthel_geom::Rect;
using D3 = std::array<double, 3>;

// The hexcone models in double precision, as textbooks give them.
D3 rgb_to_hsv(const D3& c) {
  const double mx = std::max({c[0], c[1], c[2]}), mn = std::min({c[0], c[1], c[2]}), d = mx - mn;
  double h = 0;
  if (d > 0) {
    if (mx == c[0])
      h = std::fmod((c[1] - c[2]) / d + 6, 6);
    else if (mx == c[1])
      h = (c[2] - c[0]) / d + 2;
    else
      h = (c[0] - c[1]) / d + 4;
  }
  return {h / 6, mx > 0 ? d / mx : 0, mx};
}
D3 rgb_to_hsl(const D3& c) {
  const auto hsv = rgb_to_hsv(c);
  const double mx = std::max({c[0], c[1], c[2]}), mn = std::min({c[0], c[1], c[2]});
  const double l = (mx + mn) / 2, d = mx - mn;
  return {hsv[0], d > 0 ? std::min(d / (1 - std::abs(2 * l - 1)), 1.0) : 0, l};
}
D3 hsv_to_rgb(const D3& c) {
  const double h = c[0] - std::floor(c[0]), s = c[1], v = c[2];
  const int i = int(h * 6) % 6;
  const double f = h * 6 - std::floor(h * 6), p = v * (1 - s), q = v * (1 - s * f),
               t = v * (1 - s * (1 - f));
  const D3 table[6] = {{v, t, p}, {q, v, p}, {p, v, t}, {p, q, v}, {t, p, v}, {v, p, q}};
  return table[i];
}
D3 hsl_to_rgb(const D3& c) {
  // HSL to HSV: V = L + S·min(L, 1 − L), S_v = 2(1 − L / V).
  const double l = c[2], v = l + c[1] * std::min(l, 1 - l);
  return hsv_to_rgb({c[0], v > 0 ? 2 * (1 - l / v) : 0, v});
}

// Every pair of models on random RGB pixels against the textbook conversions; alpha kept.
TEST(HsbHslTest, ConversionsAgainstTheHexcone) {
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> d(0.0f, 1.0f);
  Image im{{}, {0, 0, 40, 10}, 4};
  for (int i = 0; i < 400; ++i)
    im.samples.insert(im.samples.end(), {d(rng), d(rng), d(rng), d(rng)});
  const HsbModel models[] = {HsbModel::Rgb, HsbModel::Hsb, HsbModel::Hsl};
  for (HsbModel in : models)
    for (HsbModel out : models) {
      const auto got = other2::hsb_hsl(im, im.rect, ColorMode::Rgb, true, in, out);
      for (std::size_t p = 0; p < got.size(); p += 4) {
        D3 v{im.samples[p], im.samples[p + 1], im.samples[p + 2]};
        if (in == HsbModel::Hsb) v = hsv_to_rgb(v);
        if (in == HsbModel::Hsl) v = hsl_to_rgb(v);
        if (out == HsbModel::Hsb) v = rgb_to_hsv(v);
        if (out == HsbModel::Hsl) v = rgb_to_hsl(v);
        for (std::size_t j = 0; j < 3; ++j) {
          // A hue near 0 may come out near 1 instead: the same hue.
          double diff = std::abs(got[p + j] - v[j]);
          if (j == 0 && out != HsbModel::Rgb) diff = std::min(diff, 1 - diff);
          ASSERT_LT(diff, 2e-5) << int(in) << "→" << int(out) << " pixel " << p / 4;
        }
        ASSERT_EQ(got[p + 3], im.samples[p + 3]);
      }
    }
  EXPECT_EQ(other2::hsb_hsl(im, im.rect, ColorMode::Rgb, true, HsbModel::Hsl, HsbModel::Hsl),
            im.crop(im.rect));
  // Hue 1 wraps to red; mid grey is (0, 0, 0.5) in HSL.
  const Image white{{1, 1, 1}, {0, 0, 1, 1}, 3}, grey{{0.5f, 0.5f, 0.5f}, {0, 0, 1, 1}, 3};
  EXPECT_EQ(other2::hsb_hsl(white, white.rect, ColorMode::Rgb, false, HsbModel::Hsb, HsbModel::Rgb),
            (std::vector<float>{1, 0, 0}));
  EXPECT_EQ(other2::hsb_hsl(grey, grey.rect, ColorMode::Rgb, false, HsbModel::Rgb, HsbModel::Hsl),
            (std::vector<float>{0, 0, 0.5f}));
}

// NTSC: greys, black and white unchanged; a saturated colour keeps its luma with its chroma cut
// to the signal's limit.
TEST(NtscColorsTest, LimitsChromaKeepingLuma) {
  Image im{{0.5f, 0.5f, 0.5f, 0, 0, 0, 1, 1, 1, 1, 0, 0, 0, 0, 1, 1, 1, 0, 0.3f, 0.5f, 0.4f},
           {0, 0, 7, 1},
           3};
  const TileContext ctx{im.rect, ColorMode::Rgb, false};
  const auto out = video::ntsc(im, im.rect, ctx);
  for (std::size_t i = 0; i < 9; ++i) EXPECT_EQ(out[i], im.samples[i]);
  for (std::size_t p = 9; p < 21; p += 3) {
    const double r = out[p], g = out[p + 1], b = out[p + 2];
    const double y = 0.299 * r + 0.587 * g + 0.114 * b;
    const double y0 = 0.299 * im.samples[p] + 0.587 * im.samples[p + 1] + 0.114 * im.samples[p + 2];
    EXPECT_NEAR(y, y0, 2e-3) << p;
    const double i = 0.595716 * r - 0.274453 * g - 0.321263 * b;
    const double q = 0.211456 * r - 0.522591 * g + 0.311135 * b;
    const double c = std::hypot(i, q);
    EXPECT_LE(y + c, 1.2162162 + 2e-3) << p;
    EXPECT_GE(y - c, -0.2972973 - 2e-3) << p;
  }
  // Red goes over the top: it changes; the muted last colour is legal and stays.
  EXPECT_NE(out[9], 1.0f);
  EXPECT_EQ(out[18], 0.3f);
}

// De-Interlace on rows of values 0, 1, 2, …: interpolation takes the mean of the rows around,
// duplication the row above (below on the first row); rows are counted from the bounds' top.
TEST(DeInterlaceTest, RebuildsEveryOtherRow) {
  const Rect rect{0, 0, 3, 6};
  Image im{{}, rect, 1};
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 3; ++x) im.samples.push_back(float(y));
  const TileContext ctx{rect, ColorMode::Grayscale, false};
  const auto column = [&](bool even, bool interp) {
    const auto out = video::deinterlace(im, rect, ctx, even, interp);
    std::vector<float> col;
    for (int y = 0; y < 6; ++y) col.push_back(out[std::size_t(y * 3)]);
    return col;
  };
  EXPECT_EQ(column(false, true), (std::vector<float>{1, 1, 2, 3, 4, 5}));
  EXPECT_EQ(column(true, true), (std::vector<float>{0, 1, 2, 3, 4, 4}));
  EXPECT_EQ(column(false, false), (std::vector<float>{1, 1, 1, 3, 3, 5}));
  EXPECT_EQ(column(true, false), (std::vector<float>{0, 0, 2, 2, 4, 4}));
  // A two-row canvas copies one row into the other.
  const Rect two{0, 0, 3, 2};
  const Image im2{{0, 0, 0, 1, 1, 1}, two, 1};
  const TileContext ctx2{two, ColorMode::Grayscale, false};
  EXPECT_EQ(video::deinterlace(im2, two, ctx2, false, true), (std::vector<float>(6, 1.0f)));
  EXPECT_EQ(video::deinterlace(im2, two, ctx2, true, true), (std::vector<float>(6, 0.0f)));
  // With alpha the mean is premultiplied: a transparent neighbour adds no colour.
  const Image a{{0.2f, 1, 0.9f, 0, 0.6f, 0.5f}, {0, 0, 1, 3}, 2};
  const TileContext ca{a.rect, ColorMode::Grayscale, true};
  const auto out = video::deinterlace(a, a.rect, ca, true, true);
  EXPECT_FLOAT_EQ(out[2], (0.2f * 1 * 0.5f + 0.6f * 0.5f * 0.5f) / (0.5f + 0.25f));
  EXPECT_FLOAT_EQ(out[3], 0.75f);
}

}  // namespace
}  // namespace video_test
}  // namespace corvanthel_algo
